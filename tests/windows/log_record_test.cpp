// The bytes the log writes on Windows: every line of a record, the lines of an
// error's trace included, ends with CRLF.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "logging.h"
#include "program_error.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;

TEST(LogRecord, EveryLineOfAnErrorRecordEndsWithCrLf)
{
    windows_test::TempFolder folder;
    const fs::path file = folder.path() / "standard error.txt";
    // The log writes to the standard error stream as it is when the log is configured.
    ASSERT_NE(_wfreopen(file.c_str(), L"wb", stderr), nullptr);
    configure_log();
    log_error(ProgramError("disk full\nretry later"));
    const std::string record = windows_test::read_bytes(file);
    std::freopen("NUL", "wb", stderr);  // lets the folder go

    ASSERT_TRUE(record.ends_with("\r\n")) << record;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < record.size();) {
        const std::size_t end = record.find("\r\n", start);
        lines.push_back(record.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_GE(lines.size(), 3u) << "the text's two lines and the trace: " << record;
    EXPECT_TRUE(lines[0].ends_with(" (root): disk full")) << lines[0];
    EXPECT_EQ(lines[1], "retry later");
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a line ends otherwise: " << line;
}
