/*
 * Starts a program with posix_spawn, with standard input from /dev/null and standard output and
 * error sent to two files in the output folder, which are truncated at each start. Its environment
 * is this process's own, with the given entries replacing or adding names. The exit status is
 * collected by polling waitpid and kept in exit_code_, so later calls to wait, running and report
 * answer from that kept value. The destructor kills and collects a child that still runs, and
 * shell_output runs xdotool command lines through popen.
 */
#include "child_process.h"

#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// POSIX defines this variable but need not declare it in any header, so it is declared here.
extern char** environ;

namespace test_support {

namespace {

// Drops every inherited entry whose name is also among the additions, then appends the additions
// in the map's key order; an addition with an empty value, such as DISPLAY set to "", leaves the
// name set but empty rather than unset.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& additions)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An entry without '=' makes find return npos, so the whole text is taken as its name.
        const std::string name = text.substr(0, text.find('='));
        if (additions.find(name) == additions.end())
            merged.push_back(text);
    }
    for (const auto& [name, value] : additions)
        merged.push_back(name + "=" + value);
    return merged;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& output_folder)
    : stdout_path_(output_folder / "stdout.txt"), stderr_path_(output_folder / "stderr.txt")
{
    // The program path is passed as argv[0] as well as being the file to run.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers point into argv_text and env_text, which must stay alive until posix_spawn
    // has returned; both vectors live until the end of the constructor.
    for (auto& text : argv_text)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = merged_environment(environment);
    std::vector<char*> env;
    for (auto& text : env_text)
        env.push_back(text.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_TRUNC empties files left by an earlier child in the same folder, so the output read later
    // is only this child's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn, unlike posix_spawnp, does not search PATH, so program must be a path to the
    // file. A failure throws from the constructor, so the destructor never runs for that object.
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess()
{
    // SIGKILL cannot be caught, and the following wait collects the child so that it is not left
    // as a zombie.
    if (running()) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(10));
    }
}

bool ChildProcess::running()
{
    // A zero timeout makes wait poll waitpid exactly once.
    return !wait(std::chrono::milliseconds(0)) && pid_ > 0;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    // Answers from the kept code, because once waitpid has collected a child, its pid can no
    // longer be waited for.
    if (exit_code_)
        return exit_code_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            // For example, a child ended by SIGKILL (signal 9) gives 128 + 9 = 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code_;
        }
        // Checked after each poll, so a zero timeout still polls once before giving up.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ChildProcess::standard_output() const
{
    return read_file(stdout_path_);
}

std::string ChildProcess::standard_error() const
{
    return read_file(stderr_path_);
}

std::string ChildProcess::report()
{
    const std::optional<int> ended = wait(std::chrono::milliseconds(0));
    // Uses a zero timeout, so building the message never blocks on a child that still runs.
    const std::string state =
        ended ? "the program ended with exit status " + std::to_string(*ended) : "the program still runs";
    return state + "\n--- its standard output:\n" + standard_output() + "--- its standard error:\n" + standard_error();
}

std::string shell_output(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, the result is an empty string, the same as a command that printed nothing.
    if (pipe == nullptr)
        return output;
    std::array<char, 4096> buffer;
    // Reads until fread returns 0; the command's exit status from pclose is ignored.
    while (const std::size_t count = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), count);
    pclose(pipe);
    return output;
}

}  // namespace test_support
