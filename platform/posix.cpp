// POSIX side of the platform layer: /bin/sh stands in for cmd.exe.

#include "platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <wx/strconv.h>

#include "program_error.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform {

std::optional<fs::path> temp_directory()
{
    static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
        std::error_code error;
        fs::path path = fs::temp_directory_path(error);
        if (error)
            return std::nullopt;
        return path;
    }();
    return folder;
}

bool is_regular_file(const fs::path& path) noexcept
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_directory(const fs::path& path) noexcept
{
    std::error_code error;
    return fs::is_directory(path, error);
}

void remove_tree(const fs::path& path)
{
    // remove_all never follows a symbolic link: a link is removed as a link.
    fs::remove_all(path);
}

std::optional<wxString> read_text_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // read() turns a read error (a folder, an I/O error) into badbit; reading
    // through stream iterators would throw it out of here instead.
    std::string bytes;
    char buffer[4096];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
    if (file.bad())
        return std::nullopt;
    if (bytes.empty())
        return wxString();
    const wxString text(bytes.data(), wxConvLibc, bytes.size());
    if (text.empty())
        return std::nullopt;  // not valid in the locale's encoding
    return text;
}

namespace {

// Single quotes make sh take every character literally; a quote inside is
// closed, escaped and reopened.
std::string quoted_for_sh(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// cmd.exe looks for a bare program name in the current folder before the
// PATH; sh does not, so do it here.
std::string program_for_sh(const fs::path& program)
{
    if (!program.has_parent_path() && platform::is_regular_file(fs::current_path() / program))
        return "./" + program.string();
    return program.string();
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

[[noreturn]] void fail(const std::string& what, int error_number)
{
    throw ProgramError(what + ": " + std::strerror(error_number));
}

}  // namespace

void run_through_interpreter(const InterpreterCommand& command)
{
    std::string line = quoted_for_sh(program_for_sh(command.program));
    for (const std::string& argument : command.arguments)
        line += " " + quoted_for_sh(argument);

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        fail("cannot create a pipe for the command interpreter", errno);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], STDOUT_FILENO);

    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/bin/sh", actions.get(), nullptr, const_cast<char* const*>(argv), environ);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        fail("cannot start the command interpreter", spawned);
    }

    // Read the output to its end so the tool never blocks on a full pipe.
    char buffer[4096];
    int read_error = 0;
    for (;;) {
        const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            read_error = errno;
        break;
    }
    close(pipe_ends[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (read_error != 0)
        fail("cannot read the output of the command interpreter", read_error);
}

}  // namespace platform
