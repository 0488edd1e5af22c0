/*
 * Checks the record layout that make_record_formatter produces, mostly by comparing whole lines
 * against literal text. format_at builds an spdlog message at one fixed local second plus an
 * offset and formats it, so the expected time is always the same. The tests fix several rules:
 * milliseconds are cut off rather than rounded, the level is never printed, and the logger name
 * appears in parentheses before the text. An error built by describe_with_trace keeps its text on
 * the first line and its trace on the lines below. Records written through log_error and
 * with_line_ends end every line with the chosen line end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <spdlog/details/log_msg.h>

#include "log_capture.h"
#include "logging.h"
#include "program_error.h"

namespace {

// Formats a record made at a fixed local time plus the given microseconds.
std::string format_at(std::chrono::microseconds after_second, spdlog::level::level_enum level, const std::string& text)
{
    // tm_year counts from 1900 and tm_mon from zero. tm_isdst -1 lets mktime decide daylight
    // saving, so the local-time round trip gives back 13:45:07 on any machine, as the expected
    // strings need.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 1;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    const auto second = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // The offset is added before the cast to the logger clock's duration, which is the time point
    // type that log_msg takes.
    const auto time = std::chrono::time_point_cast<spdlog::log_clock::duration>(second + after_second);
    spdlog::details::log_msg message(time, spdlog::source_loc{}, "root", level, text);
    spdlog::memory_buf_t formatted;
    make_record_formatter()->format(message, formatted);
    return std::string(formatted.data(), formatted.size());
}

}  // namespace

TEST(LogFormat, MillisecondsAreCutOffNotRounded)
{
    struct Case {
        std::chrono::microseconds after_second;
        const char* expected;
    };
    // 999900 µs is 999.9 ms and must print as 999, not carry into the next second. 42700 µs shows
    // both the cut at 042 and the zero padding to three digits.
    for (const Case& c : {Case{std::chrono::microseconds(999900), "2024-05-01 13:45:07,999 (root): x\n"},
                          Case{std::chrono::microseconds(42700), "2024-05-01 13:45:07,042 (root): x\n"},
                          Case{std::chrono::microseconds(0), "2024-05-01 13:45:07,000 (root): x\n"}})
        EXPECT_EQ(format_at(c.after_second, spdlog::level::info, "x"), c.expected);
}

TEST(LogFormat, LevelIsNotWritten)
{
    // The three levels give the same line, so no level tag appears anywhere in the record.
    for (auto level : {spdlog::level::debug, spdlog::level::info, spdlog::level::err})
        EXPECT_EQ(format_at({}, level, "process_update"), "2024-05-01 13:45:07,000 (root): process_update\n");
}

TEST(LogFormat, ErrorRecordCarriesTextThenTraceOnFollowingLines)
{
    const std::string record = format_at({}, spdlog::level::err, describe_with_trace(ProgramError("disk full")));
    // The first '\n' ends the message line; everything after it is the trace.
    const auto first_line_end = record.find('\n');
    EXPECT_EQ(record.substr(0, first_line_end), "2024-05-01 13:45:07,000 (root): disk full");
    // At least one character must follow the first line end, or the trace is absent.
    EXPECT_GT(record.size(), first_line_end + 1) << "no trace after the first line";
    EXPECT_EQ(record.back(), '\n');
}

TEST(LogFormat, ErrorWithoutTextEndsTheFirstLineAfterTheColonAndBlank)
{
    // With empty error text, the first line still keeps the colon and its trailing blank.
    const std::string record = format_at({}, spdlog::level::err, describe_with_trace(ProgramError("")));
    EXPECT_EQ(record.substr(0, record.find('\n')), "2024-05-01 13:45:07,000 (root): ");
    // If the only '\n' were the last character, the record would hold the first line alone and no
    // trace.
    EXPECT_NE(record.find('\n'), record.size() - 1) << "the trace is missing";
}

TEST(LogFormat, TraceOfTheProgramsOwnErrorNamesWhereItWasRaised)
{
    // The trace must name this source file, because the ProgramError is constructed here.
    const std::string description = describe_with_trace(ProgramError("raised here"));
    EXPECT_NE(description.find("log_format_test.cpp"), std::string::npos) << description;
}

TEST(LogFormat, EveryLineOfAnErrorRecordEndsWithTheRecordsLineEnd)
{
    LogCapture log;
    // The text carries its own CRLF. It goes through the real logger, and LogCapture collects the
    // output.
    log_error(ProgramError("disk full\r\nretry later"));
    const std::string record = log.text();

    ASSERT_GE(record.size(), record_line_end.size());
    EXPECT_EQ(record.substr(record.size() - record_line_end.size()), record_line_end);
    std::vector<std::string> lines;
    // Splits the record on record_line_end. A tail without that ending fails the assertion inside
    // the loop.
    for (std::size_t start = 0; start < record.size();) {
        const std::size_t end = record.find(record_line_end, start);
        ASSERT_NE(end, std::string::npos) << "unended line in " << record;
        lines.push_back(record.substr(start, end - start));
        start = end + record_line_end.size();
    }
    // Two lines come from the text, so a trace adds at least a third.
    ASSERT_GE(lines.size(), 3u) << "the text's two lines and the trace: " << record;
    EXPECT_TRUE(lines[0].ends_with(" (root): disk full")) << lines[0];
    EXPECT_EQ(lines[1], "retry later");
    // No '\r' or '\n' may be left inside a line, so the embedded CRLF must be replaced, not kept
    // beside the new ending.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a line ends otherwise: " << line;
}

TEST(LogFormat, LinesAreJoinedWithTheGivenLineEndWhateverTheyEndedWith)
{
    struct Case {
        const char* text;
        const char* line_end;
        const char* joined;
    };
    // LF and CRLF both count as line ends, and a lone '\r' does not ("a\rb" is unchanged).
    // "a\r\n\nb" holds two line ends, so it gains an empty line. Empty text stays empty, and a
    // trailing end is kept.
    for (const Case& c :
         {Case{"a\nb\n", "\r\n", "a\r\nb\r\n"}, Case{"a\r\nb", "\n", "a\nb"}, Case{"a\r\n\nb", "\r\n", "a\r\n\r\nb"},
          Case{"a\rb", "\n", "a\rb"}, Case{"", "\r\n", ""}, Case{"\n", "\r\n", "\r\n"}})
        EXPECT_EQ(with_line_ends(c.text, c.line_end), c.joined) << testing::PrintToString(c.text);
}
