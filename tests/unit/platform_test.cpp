// The POSIX platform layer by path: the temporary folder, existence tests and
// reading text files. Held folders and runs of the tool have tests of their own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "files.h"
#include "forked.h"
#include "platform.h"
#include "process_temp.h"
#include "program_error.h"

namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

std::string describe(const std::optional<fs::path>& path)
{
    return path ? path->string() : "<none>";
}

}  // namespace

// --- the temporary folder ---

// Each case runs in a child process of its own: the folder is determined on
// the first call only, and a later change of TMPDIR makes no difference.
TEST(PlatformTemporaryFolder, FollowsTmpdirOnceOrIsNothingWhenItIsNoFolder)
{
    TempFolder base;
    fs::create_directory(base.path() / "given");
    fs::create_directory(base.path() / "later");
    write_file(base.path() / "a file", "");
    const struct {
        fs::path tmpdir;
        std::optional<fs::path> expected;
    } cases[] = {
        {base.path() / "given", base.path() / "given"},
        {base.path() / "missing", std::nullopt},
        {base.path() / "a file", std::nullopt},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.tmpdir);
        const fs::path answers = base.path() / "answers.txt";
        const int exit_code = in_child_process([&] {
            setenv("TMPDIR", sample.tmpdir.c_str(), 1);
            const std::string first = describe(platform::temp_directory());
            setenv("TMPDIR", (base.path() / "later").c_str(), 1);
            write_file(answers, first + "\n" + describe(platform::temp_directory()) + "\n");
            return 0;
        });
        ASSERT_EQ(exit_code, 0);
        const std::string expected = describe(sample.expected);
        EXPECT_EQ(read_file(answers), expected + "\n" + expected + "\n");
    }
}

// --- existence tests and reading files ---

TEST(PlatformFiles, ExistenceTestsAnswerNoOnMissingPathsAndErrors)
{
    TempFolder base;
    const fs::path& b = base.path();
    write_file(b / "file", "x");
    fs::create_directory(b / "folder");
    fs::create_symlink(b / "loop a", b / "loop b");
    fs::create_symlink(b / "loop b", b / "loop a");
    std::error_code loop_error;
    (void)fs::status(b / "loop a", loop_error);
    ASSERT_TRUE(loop_error) << "a link loop is an error to examine, not a missing path";

    const struct {
        fs::path path;
        bool regular_file;
        bool directory;
    } cases[] = {
        {b / "file", true, false},
        {b / "folder", false, true},
        {b / "missing", false, false},
        {b / "file" / "below a file", false, false},
        {b / "loop a", false, false},
        {b / "loop a" / "below a loop", false, false},
        {"", false, false},
    };
    for (const auto& sample : cases) {
        EXPECT_EQ(platform::is_regular_file(sample.path), sample.regular_file) << sample.path;
        EXPECT_EQ(platform::is_directory(sample.path), sample.directory) << sample.path;
    }
}

TEST(PlatformFiles, ExistenceTestsAnswerNoWithoutPermissionToLook)
{
    TempFolder base;
    const fs::path locked = base.path() / "locked";
    fs::create_directories(locked / "folder");
    write_file(locked / "file", "x");
    fs::permissions(locked, fs::perms::owner_all);
    // Root may look anywhere; a child that has given up root may not.
    const int exit_code = in_child_process([&] {
        if (geteuid() != 0)
            fs::permissions(locked, fs::perms::none);
        else if (setgid(65534) != 0 || setuid(65534) != 0)
            return 10;
        std::error_code error;
        (void)fs::status(locked / "file", error);
        if (!error)
            return 11;  // the folder is not locked after all
        return (platform::is_regular_file(locked / "file") ? 1 : 0) |
               (platform::is_directory(locked / "folder") ? 2 : 0);
    });
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(exit_code, 0) << "1: regular file seen, 2: folder seen, 10/11: cannot set up";
}

TEST(PlatformFiles, ReadTextFileGivesTheWholeTextOrNothing)
{
    TempFolder base;
    const std::string text = "Ver5.05.214\r\nVMM5210 found\n\tlast line without break";
    write_file(base.path() / "text.log", text);
    write_file(base.path() / "empty.log", "");
    write_file(base.path() / "undecodable.log", std::string("Ver\xFF\xFE", 5));
    fs::create_directory(base.path() / "folder.log");
    // A link to a real log elsewhere is not followed; a FIFO does not hold up the read.
    fs::create_symlink(base.path() / "text.log", base.path() / "link.log");
    ASSERT_EQ(mkfifo((base.path() / "fifo.log").c_str(), 0600), 0);

    const struct {
        const char* name;
        std::optional<wxString> expected;
    } cases[] = {
        {"text.log", wxString(text)},      {"empty.log", wxString()},    {"missing.log", std::nullopt},
        {"undecodable.log", std::nullopt}, {"folder.log", std::nullopt}, {"link.log", std::nullopt},
        {"fifo.log", std::nullopt},
    };
    for (const auto& sample : cases) {
        const auto read = platform::read_text_file(base.path() / sample.name);
        EXPECT_EQ(read.has_value(), sample.expected.has_value()) << sample.name;
        if (read && sample.expected)
            EXPECT_EQ(read->utf8_string(), sample.expected->utf8_string()) << sample.name;
    }
}

namespace {

// The peak of this process's resident memory since the last reset, in KiB.
long peak_resident_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Starts the peak over from the memory resident now.
bool reset_peak_resident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_resident_kib() > 0;
}

}  // namespace

TEST(PlatformFiles, ReadTextFileReadsAGiantFileOnlyUpToItsLimit)
{
    TempFolder base;
    const fs::path giant = base.path() / "update.log";
    const std::size_t size = 100 * 1024 * 1024;
    {
        // Sparse: the hole costs no disk space and reads as NUL bytes.
        std::ofstream file(giant, std::ios::binary);
        file << "Ver5.05.214\n";
        file.seekp(static_cast<std::streamoff>(size - 17));
        file << "Update result: 0\n";
    }
    ASSERT_EQ(fs::file_size(giant), size);
    ASSERT_TRUE(reset_peak_resident());
    const long before = peak_resident_kib();

    const auto text = platform::read_text_file(giant);

    const long grown_mib = (peak_resident_kib() - before) / 1024;
    ASSERT_TRUE(text);
    EXPECT_EQ(text->length(), platform::text_file_read_limit);
    EXPECT_TRUE(text->StartsWith("Ver5.05.214\n"));
    EXPECT_FALSE(text->Contains("Update result: 0")) << "what lies beyond the limit is not read";
    // Wide characters of the limit's bytes and a copy in between; the whole
    // file would take hundreds of MiB.
    EXPECT_LT(grown_mib, 64) << "peak memory grew by " << grown_mib << " MiB";
}
