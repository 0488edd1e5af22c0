/*
 * Sets up the single root logger that every record goes through and offers helpers that log an
 * exception with its trace. root_log dereferences the stored pointer, so configure_log must have
 * run first.
 */
#include "logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "program_error.h"

namespace {

// Milliseconds (%e) are cut off, never rounded; the level is not written.
constexpr const char* record_pattern = "%Y-%m-%d %H:%M:%S,%e (%n): %v";

std::shared_ptr<spdlog::logger>& root_logger()
{
    // A function-local static is created on first use, so it exists whichever static code calls
    // first.
    static std::shared_ptr<spdlog::logger> logger;
    return logger;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_record_formatter()
{
    // Uses local time. record_line_end is passed as the formatter's line end, so records and trace
    // lines end alike.
    return std::make_unique<spdlog::pattern_formatter>(record_pattern, spdlog::pattern_time_type::local,
                                                       std::string(record_line_end));
}

void configure_log()
{
    // The _mt sink writes each record whole under its own lock.
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(make_record_formatter());
    auto logger = std::make_shared<spdlog::logger>("root", std::move(sink));
    logger->set_level(spdlog::level::debug);
    // Debug is the lowest level enabled, so every record is flushed as soon as it is written.
    logger->flush_on(spdlog::level::debug);
    root_logger() = std::move(logger);
}

spdlog::logger& root_log()
{
    return *root_logger();
}

void log_error(const std::exception& error)
{
    // The same line end is passed to the trace, so its lines match the record's own.
    root_log().error(describe_with_trace(error, record_line_end));
}

void log_current_exception()
{
    root_log().error(describe_current_exception(record_line_end));
}
