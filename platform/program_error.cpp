/*
 * Turns an exception into text: its message, then a stack trace, with every line break rewritten
 * to a chosen line end. A ProgramError supplies the trace taken where it was made; any other
 * exception gets the trace of the describing call. describe_current_exception rethrows the
 * exception in flight, so it works only inside a catch block.
 */
#include "program_error.h"

#include <sstream>

ProgramError::ProgramError(const std::string& what) : std::runtime_error(what) {}

namespace {

std::string format_trace(const boost::stacktrace::stacktrace& trace)
{
    std::ostringstream out;
    out << trace;
    std::string text = out.str();
    // Trailing breaks go so the described text ends on the last frame, not an empty line.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace

std::string with_line_ends(std::string_view text, std::string_view line_end)
{
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The piece after the last '\n' gets no line end: "a\nb" with "\r\n" becomes "a\r\nb".
        if (end == std::string_view::npos) {
            joined += line;
            return joined;
        }
        // A '\r' only counts as part of a "\r\n" break; elsewhere it stays in the line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        joined += line;
        joined += line_end;
        start = end + 1;
    }
}

std::string describe_with_trace(const std::exception& error, std::string_view line_end)
{
    const auto* own = dynamic_cast<const ProgramError*>(&error);
    const std::string trace = own ? format_trace(own->trace()) : format_trace(boost::stacktrace::stacktrace());
    return with_line_ends(std::string(error.what()) + "\n" + trace, line_end);
}

std::string describe_current_exception(std::string_view line_end)
{
    try {
        throw;
    } catch (const std::exception& error) {
        return describe_with_trace(error, line_end);
    } catch (...) {
        // Anything not derived from std::exception has no text of its own.
        return with_line_ends("unknown error\n" + format_trace(boost::stacktrace::stacktrace()), line_end);
    }
}
