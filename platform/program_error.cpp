#include "program_error.h"

#include <sstream>

ProgramError::ProgramError(const std::string& what) : std::runtime_error(what) {}

namespace {

std::string format_trace(const boost::stacktrace::stacktrace& trace)
{
    std::ostringstream out;
    out << trace;
    std::string text = out.str();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace

std::string describe_with_trace(const std::exception& error)
{
    const auto* own = dynamic_cast<const ProgramError*>(&error);
    const std::string trace = own ? format_trace(own->trace()) : format_trace(boost::stacktrace::stacktrace());
    return std::string(error.what()) + "\n" + trace;
}

std::string describe_current_exception()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return describe_with_trace(error);
    } catch (...) {
        return "unknown error\n" + format_trace(boost::stacktrace::stacktrace());
    }
}
