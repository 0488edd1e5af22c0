#include "own_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "files.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string random_cookie()
{
    std::string cookie(16, '\0');
    if (getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size()))
        throw std::runtime_error("cannot make a cookie for Xvfb");
    return cookie;
}

// One record of an X authority file: the family, then address, display
// number, scheme and cookie, each after its length as two big-endian bytes.
// The family is "any host": the server takes only local connections.
std::string authority_record(const std::string& display_number, const std::string& cookie)
{
    std::string record = "\xff\xff";
    for (const std::string& field : {std::string(), display_number, std::string("MIT-MAGIC-COOKIE-1"), cookie}) {
        record += static_cast<char>(field.size() >> 8);
        record += static_cast<char>(field.size() & 0xff);
        record += field;
    }
    return record;
}

// Between fork and exec only async-signal-safe calls: the argument list is
// made before the fork.
[[noreturn]] void become_server(char* const* argv, int number_fd, pid_t test_process)
{
    // The server goes with the test process, however that ends (a crash, a
    // timeout's kill). The signal follows the thread that forked, which is
    // the main thread: it lives as long as the process.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != test_process)  // died before the line above took hold
        _exit(127);
    fcntl(number_fd, F_SETFD, 0);  // the one descriptor the server keeps
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0)
        dup2(null, STDIN_FILENO);
    execvp(argv[0], argv);
    _exit(127);
}

// Reads the line in which the server reports its display number once it
// takes connections; "" when it ended or did not report in time.
std::string read_display_number(int fd, Clock::time_point deadline)
{
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return "";
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            continue;  // interrupted or timed out: the deadline decides
        char buffer[32];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return "";
        text.append(buffer, static_cast<std::size_t>(count));
    }
    text.erase(text.find('\n'));
    return text.find_first_not_of("0123456789") == std::string::npos ? text : "";
}

// Ends the server, with a kill when it does not end in time.
void end_server(pid_t server)
{
    kill(server, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(server, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(server, SIGKILL);
            waitpid(server, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

OwnDisplay::OwnDisplay()
{
    // Without a cookie any local user could connect and type into the tests'
    // windows. The server takes every cookie in its file, whatever the number.
    const std::string cookie = random_cookie();
    const fs::path server_authority = authority_folder_.path() / "server";
    write_file(server_authority, authority_record("", cookie));

    int number_pipe[2];
    if (pipe2(number_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for Xvfb");
    std::string fd_text = std::to_string(number_pipe[1]);
    // Without GLX, whose GL driver is half of the server's start: nothing
    // under test draws with OpenGL. Without -noreset the server resets each
    // time its last client leaves, and drops every connection still in its
    // set-up: a program starting while a window search (an xdotool that
    // comes and goes) ends would find its display closed and end.
    std::string arguments[] = {"Xvfb",       "-displayfd", fd_text,        "-auth",     server_authority.string(),
                               "-screen",    "0",          "1600x1200x24", "-nolisten", "tcp",
                               "-extension", "GLX",        "-noreset"};
    char* argv[std::size(arguments) + 1] = {};
    for (std::size_t i = 0; i < std::size(arguments); ++i)
        argv[i] = arguments[i].data();

    const pid_t test_process = getpid();
    server_ = fork();
    if (server_ == 0)
        become_server(argv, number_pipe[1], test_process);
    close(number_pipe[1]);
    if (server_ < 0) {
        close(number_pipe[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    const std::string number = read_display_number(number_pipe[0], Clock::now() + std::chrono::seconds(30));
    close(number_pipe[0]);
    if (number.empty()) {
        end_server(server_);
        throw std::runtime_error("Xvfb did not come up (is the xvfb package installed?)");
    }
    const fs::path client_authority = authority_folder_.path() / "client";
    write_file(client_authority, authority_record(number, cookie));
    setenv("XAUTHORITY", client_authority.c_str(), 1);
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

OwnDisplay::~OwnDisplay()
{
    end_server(server_);
}

}  // namespace test_support
