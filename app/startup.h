#pragma once
// How the program starts and ends: set-up, then the guarded start-up
// sequence, then shutdown.

#include <functional>

class wxFrame;

// Configures the log and creates the event types and the worker pool. An error
// here is not caught: main() reports it and ends with exit code 1.
void set_up();

// Logs the first record, creates the application object (which applies the
// toolkit's command-line handling), builds, centres and shows the window made
// by make_window and runs the main loop; then waits for the worker's task.
// Returns the exit code: 1 when the toolkit ended the program after its usage
// text or could not start (its reason goes to the standard error stream, not
// to the log), 0 otherwise, also when an error was caught and logged.
int run_guarded_start_up(int argc, char** argv, const std::function<wxFrame*()>& make_window);

// The whole program: set-up, then the guarded sequence. An error in set-up is
// written with its trace to the standard error stream and gives exit code 1.
int run_program(int argc, char** argv, const std::function<void()>& set_up_program,
                const std::function<wxFrame*()>& make_window);
