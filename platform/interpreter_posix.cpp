// Running the tool through the command interpreter on POSIX: /bin/sh stands
// in for cmd.exe. The child starts in the held folder through its descriptor
// and names the tool relative to it, with the system's own search path.

#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "posix_support.h"
#include "program_error.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform {

using posix::Descriptor;
using posix::fail;

namespace {

constexpr char system_search_path[] = "PATH=/usr/bin:/bin";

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

// This process's environment with the system's own search path in place of
// whatever PATH it has, or added when it has none.
std::vector<const char*> environment_for_runs()
{
    std::vector<const char*> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "PATH=", 5) != 0)
            variables.push_back(*variable);
    }
    variables.push_back(system_search_path);
    variables.push_back(nullptr);
    return variables;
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

void reap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Where the kernel cannot give a descriptor for the child (no pidfd_open:
// older kernels, some sandboxes), a thread waits for it and then closes its
// end of a pipe, whose other end becomes readable exactly when the child has
// ended. The child is reaped by that thread.
class ChildWaiter {
public:
    explicit ChildWaiter(pid_t child)
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        ended_.reset(ends[0]);
        const int signal_end = ends[1];
        try {
            thread_ = std::thread([child, signal_end] {
                reap(child);
                close(signal_end);
            });
        } catch (const std::system_error&) {
            close(signal_end);
            ended_.reset();
        }
    }
    ~ChildWaiter()
    {
        if (thread_.joinable())
            thread_.join();
    }
    ChildWaiter(const ChildWaiter&) = delete;
    ChildWaiter& operator=(const ChildWaiter&) = delete;

    // Readable once the child has ended and been reaped; -1 when the waiting
    // thread could not be started.
    int ended() const { return ended_.get(); }
    // Blocks until the child has been reaped.
    void wait()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    Descriptor ended_;
    std::thread thread_;
};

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

// Reads and drops the output until ended becomes readable (the interpreter
// has ended), then drains what is already there. The end of the output is
// not the end of the run: a background program that inherited the pipe would
// hold it open. Returns the error number of a failed read, 0 when all went
// well.
int drop_output_until_exit(int output, int ended)
{
    char buffer[64 * 1024];
    bool output_open = true;
    for (;;) {
        pollfd watched[] = {{ended, POLLIN, 0}, {output, POLLIN, 0}};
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

// The last resort when the child can be watched in no way at all: its output
// is read to the end before it is waited for, so that it is never cut off by
// a closed pipe, though a background program holding the pipe then holds up
// the run.
int drop_output_until_closed(int output)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = read(output, buffer, sizeof buffer);
        if (count == 0)
            return 0;
        if (count < 0 && errno != EINTR)
            return errno;
    }
}

// Waits for the child while its output is read and dropped; the child is
// reaped when this returns. Returns the error number of a failed read.
int watch_until_exit(pid_t child, Descriptor& output)
{
    // Becomes readable when the interpreter ends; the child is not reaped
    // before, so the process id cannot name another process meanwhile.
    // (Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.)
    const Descriptor interpreter(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    if (interpreter.valid()) {
        const int error = drop_output_until_exit(output.get(), interpreter.get());
        // With our end closed, whatever still writes to the pipe fails instead of blocking.
        output.reset();
        reap(child);
        return error;
    }
    ChildWaiter waiter(child);
    if (waiter.ended() < 0) {
        const int error = drop_output_until_closed(output.get());
        output.reset();
        reap(child);  // no thread is waiting for it
        return error;
    }
    const int error = drop_output_until_exit(output.get(), waiter.ended());
    output.reset();
    waiter.wait();
    return error;
}

}  // namespace

void run_through_interpreter(const FolderHold& folder, const InterpreterCommand& command)
{
    if (!posix::is_plain_name(command.program))
        throw ProgramError("the command interpreter runs only a program in the held folder, named plainly, not '" +
                           command.program.string() + "'");
    // "./" keeps the shell from searching PATH for the name.
    std::string line = "./" + quoted_for_sh(command.program.string());
    for (const std::string& argument : command.arguments)
        line += " " + quoted_for_sh(argument);

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        fail("cannot create a pipe for the command interpreter", errno);
    Descriptor output(pipe_ends[0]);
    Descriptor child_output(pipe_ends[1]);

    SpawnActions actions;
    // The held folder itself, through its descriptor: neither its path nor
    // this process's current folder decides where the interpreter starts.
    int prepared = posix_spawn_file_actions_addfchdir_np(actions.get(), posix::fd_of(folder));
    if (prepared == 0)
        prepared = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (prepared == 0)
        prepared = posix_spawn_file_actions_adddup2(actions.get(), child_output.get(), STDOUT_FILENO);
    if (prepared != 0)
        fail("cannot prepare the command interpreter", prepared);

    std::vector<const char*> environment = environment_for_runs();
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/bin/sh", actions.get(), nullptr, const_cast<char* const*>(argv),
                                    const_cast<char* const*>(environment.data()));
    child_output.reset();  // only the child's side holds the write end now
    if (spawned != 0)
        fail("cannot start the command interpreter", spawned);

    const int read_error = watch_until_exit(child, output);
    if (read_error != 0)
        fail("cannot read the output of the command interpreter", read_error);
}

}  // namespace platform
