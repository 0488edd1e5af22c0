// POSIX side of the platform layer: /bin/sh stands in for cmd.exe.

#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <wx/strconv.h>

#include "program_error.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform {

namespace {

// Closes a file descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    void reset(int descriptor = -1)
    {
        if (valid())
            close(descriptor_);
        descriptor_ = descriptor;
    }

private:
    int descriptor_;
};

}  // namespace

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

FileHold::FileHold(const fs::path&) {}

FileHold::~FileHold() = default;

void restore_permissions(const fs::path& path, unsigned mode)
{
    fs::permissions(path, static_cast<fs::perms>(mode & 07777));
}

std::optional<wxString> read_text_file(const fs::path& path) noexcept
{
    try {
        // O_NOFOLLOW refuses a link at the path; O_NONBLOCK keeps a FIFO planted
        // there from holding up the open until somebody writes to it.
        const Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        std::string bytes;
        char buffer[64 * 1024];
        while (bytes.size() < text_file_read_limit) {
            const std::size_t wanted = std::min(sizeof buffer, text_file_read_limit - bytes.size());
            const ssize_t count = read(file.get(), buffer, wanted);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        if (bytes.empty())
            return wxString();
        wxString text(bytes.data(), wxConvLibc, bytes.size());
        if (text.empty())
            return std::nullopt;  // not valid in the locale's encoding
        return text;
    } catch (...) {
        return std::nullopt;  // out of memory, say: the file counts as unreadable
    }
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

void reap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Takes what the pipe holds right now, without waiting: a program the
// interpreter left behind may keep writing for as long as it likes.
int drain(int output)
{
    int available = 0;
    if (ioctl(output, FIONREAD, &available) != 0)
        return errno;
    char buffer[64 * 1024];
    while (available > 0) {
        const ssize_t count = read(output, buffer, std::min(sizeof buffer, static_cast<std::size_t>(available)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : 0;
        available -= static_cast<int>(count);
    }
    return 0;
}

// Reads and drops the output until the interpreter has ended, then drains
// what is already there. The end of the output is not the end of the run:
// a background program that inherited the pipe would hold it open. Returns
// the error number of a failed read, 0 when all went well.
int drop_output_until_exit(int output, int interpreter)
{
    char buffer[64 * 1024];
    bool output_open = true;
    for (;;) {
        pollfd watched[] = {{interpreter, POLLIN, 0}, {output, POLLIN, 0}};
        if (poll(watched, output_open ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (watched[0].revents != 0)
            return drain(output);
        if (watched[1].revents == 0)
            continue;
        const ssize_t count = read(output, buffer, sizeof buffer);
        if (count == 0)
            output_open = false;  // every writer has closed it: only the interpreter's end is left
        else if (count < 0 && errno != EINTR)
            return errno;
    }
}

}  // namespace

void run_through_interpreter(const InterpreterCommand& command)
{
    if (!command.program.is_absolute())
        throw ProgramError("the command interpreter runs programs by their full path only, not " +
                           command.program.string());
    std::string line = quoted_for_sh(command.program.string());
    for (const std::string& argument : command.arguments)
        line += " " + quoted_for_sh(argument);

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        fail("cannot create a pipe for the command interpreter", errno);
    Descriptor output(pipe_ends[0]);
    Descriptor child_output(pipe_ends[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), child_output.get(), STDOUT_FILENO);

    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/bin/sh", actions.get(), nullptr, const_cast<char* const*>(argv), environ);
    child_output.reset();  // only the child's side holds the write end now
    if (spawned != 0)
        fail("cannot start the command interpreter", spawned);

    // Becomes readable when the interpreter ends; the child is not reaped
    // before, so the process id cannot name another process meanwhile.
    // (Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.)
    const Descriptor interpreter(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    const int watch_error = interpreter.valid() ? 0 : errno;
    const int read_error = interpreter.valid() ? drop_output_until_exit(output.get(), interpreter.get()) : 0;
    // With our end closed, whatever still writes to the pipe fails instead of blocking.
    output.reset();
    reap(child);
    if (watch_error != 0)
        fail("cannot watch the command interpreter", watch_error);
    if (read_error != 0)
        fail("cannot read the output of the command interpreter", read_error);
}

}  // namespace platform
