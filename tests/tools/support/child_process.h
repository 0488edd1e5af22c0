// Runs a real program to its end: program and arguments passed separately
// (no shell), in a chosen folder, with a controlled environment.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tools_test {

struct ChildRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_folder;
    // Added to the test's own environment, from which every CORVEXA_* variable
    // is dropped first so a developer's shell cannot leak into a test.
    std::map<std::string, std::string> environment;
};

struct ChildResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string standard_output;
    std::string standard_error;
};

// Throws std::runtime_error if the program cannot be started.
ChildResult run_child(const ChildRequest& request);

}  // namespace tools_test
