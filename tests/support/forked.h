#pragma once
// Runs part of a test in a forked child process, whose static state (the held
// temporary folder, say) and system-call filters are its own.

#include <functional>

// The child's exit code: body's result, 255 when it threw, 128 + the signal's
// number when a signal ended it.
int in_child_process(const std::function<int()>& body);
