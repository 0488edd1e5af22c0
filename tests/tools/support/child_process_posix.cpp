/*
 * Runs a child on POSIX with posix_spawn. Stdin comes from /dev/null, stdout and stderr go to
 * files in a temporary folder, and a file action changes to the working folder. The environment is
 * rebuilt without CORVEXA_ variables, with the request's additions appended. run_child blocks
 * until the child ends, then reads both capture files.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "file_bytes.h"
#include "temp_folder.h"

extern char** environ;

namespace tools_test {
namespace {

// Every entry starting with CORVEXA_ is dropped. An addition whose name already exists elsewhere
// is appended, not replaced.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& additions)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("CORVEXA_"))
            entries.emplace_back(*entry);
    for (const auto& [name, value] : additions)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into strings, so strings must stay alive and unresized while the result is
// used. The trailing nullptr ends the array as exec requires.
std::vector<char*> as_argv(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildResult run_child(const ChildRequest& request)
{
    // Output goes to files rather than pipes: nothing to drain while waiting.
    TempFolder capture;
    const auto out_path = (capture.path() / "stdout").string();
    const auto err_path = (capture.path() / "stderr").string();
    const auto folder = request.working_folder.string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The chdir runs in the child before exec, so a relative program path would resolve against
    // the new folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<std::string> argv_strings{request.program.string()};
    argv_strings.insert(argv_strings.end(), request.arguments.begin(), request.arguments.end());
    auto env_strings = child_environment(request.environment);
    auto argv = as_argv(argv_strings);
    auto envp = as_argv(env_strings);

    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so program must be a path.
    const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0)
        throw std::runtime_error("cannot start " + argv_strings[0] + ": " + std::strerror(spawn_error));

    int status = 0;
    // Retries when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed: " + std::string(std::strerror(errno)));
    }

    ChildResult result;
    // A child ended by a signal reports -1 instead of an exit status.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.standard_output = read_text(out_path);
    result.standard_error = read_text(err_path);
    return result;
}

}  // namespace tools_test
