#pragma once
// The program's own error type: it records the stack trace where it is raised,
// so that error records show where a failure came from, not where it was caught.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/stacktrace.hpp>

class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(const std::string& what);

    const boost::stacktrace::stacktrace& trace() const noexcept { return trace_; }

private:
    boost::stacktrace::stacktrace trace_;
};

// The error's own text, then its stack trace, one frame a line. Every line but
// the last ends with line_end, also the lines of a text that holds line breaks
// of its own. Errors of other types get the trace of the caller. The default
// suits a stream in text mode, which makes the platform's line end itself.
std::string describe_with_trace(const std::exception& error, std::string_view line_end = "\n");

// The same for the exception being handled; call it only inside a catch block.
std::string describe_current_exception(std::string_view line_end = "\n");

// The text's lines, each line break ("\n" or "\r\n") replaced by line_end.
std::string with_line_ends(std::string_view text, std::string_view line_end);
