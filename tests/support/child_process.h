#pragma once
// Runs a program as a child process, as a user would start it, with its
// standard output and error collected into files.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

class ChildProcess {
public:
    // Starts program with the arguments; environment entries are added to (or
    // replace) this process's own. Output goes to files in output_folder.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::filesystem::path& output_folder);
    ~ChildProcess();  // kills a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit code once the child has ended; nothing when the timeout ran out
    // first. A child ended by a signal gives 128 + the signal's number.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool running();

    std::string standard_output() const;
    std::string standard_error() const;
    // For a failure message: whether the child still runs or how it ended,
    // and what it wrote.
    std::string report();

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    std::filesystem::path stdout_path_;
    std::filesystem::path stderr_path_;
};

// Runs a shell command line and returns its standard output (for xdotool).
std::string shell_output(const std::string& command);

}  // namespace test_support
