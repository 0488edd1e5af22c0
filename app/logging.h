#pragma once
// The program's one log: the root logger, every level from DEBUG up, written
// whole and flushed at once to the standard error stream, laid out as
//   2024-05-01 13:45:07,042 (root): text

#include <exception>
#include <memory>
#include <string_view>

#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>

// How every line of a record ends, the lines of an error's trace included:
// "\r\n" on Windows, "\n" elsewhere. Records are written as they are, with
// no text-mode translation.
inline constexpr std::string_view record_line_end = SPDLOG_EOL;

// Configures the log; call once, before anything is logged.
void configure_log();

spdlog::logger& root_log();

// The formatter that lays out every record.
std::unique_ptr<spdlog::formatter> make_record_formatter();

// An ERROR record: the error's text, then its stack trace on the next lines.
void log_error(const std::exception& error);
// The same for the exception being handled; call it only inside a catch block.
void log_current_exception();
