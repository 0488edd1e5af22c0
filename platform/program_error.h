#pragma once
// The program's own error type: it records the stack trace where it is raised,
// so that error records show where a failure came from, not where it was caught.

#include <exception>
#include <stdexcept>
#include <string>

#include <boost/stacktrace.hpp>

class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(const std::string& what);

    const boost::stacktrace::stacktrace& trace() const noexcept { return trace_; }

private:
    boost::stacktrace::stacktrace trace_;
};

// The error's own text, a line break, then its stack trace (one frame a line, no
// line break after the last). Errors of other types get the trace of the caller.
std::string describe_with_trace(const std::exception& error);

// The same for the exception being handled; call it only inside a catch block.
std::string describe_current_exception();
