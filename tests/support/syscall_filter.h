#pragma once
// System-call filters that a test installs in a forked child of its own
// (seccomp with a hand-written BPF program), to show how the program copes
// with a kernel that lacks a call, or to act at the very moment it makes one.

#include <functional>
#include <string>

// From here on, in this thread and the processes it starts, pidfd_open fails
// with ENOSYS as on a kernel that does not have it. False when the filter
// cannot be installed.
bool make_pidfd_open_unavailable();

// Holds each openat of this thread, from here on, until a watcher thread has
// called act with the name being opened; then the call goes on as it was.
// act runs unfiltered, on the watcher's thread, while this thread waits in
// the call. False when the filter cannot be installed. The watcher lives
// until the process ends.
bool act_at_each_openat(std::function<void(const std::string& name)> act);

// Asks refuse at each program start (execve, execveat) of this thread and of
// the processes it starts, from here on: an error number makes the call fail
// with it, as when the file cannot be run; 0 lets it go on. refuse runs on a
// watcher thread while the starting thread waits in the call. False when the
// filter cannot be installed. The watcher lives until the process ends.
bool decide_each_program_start(std::function<int()> refuse);
