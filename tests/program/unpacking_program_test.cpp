// The built program's unpacking at start as a user meets it: closing the
// window while the package is still being unpacked, and a temporary folder
// that does not exist.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fifo.h"
#include "log_records.h"
#include "desktop.h"
#include "process_temp.h"

namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::TempFolder;

namespace {

const std::string title = "Corvexa Firmware Updater Ver.VMM_5.05.214";
const std::string first_record = "(root): ready to run FrameMain.FrameMain()";
const std::string failed_post = "(root): cannot post to the main window: it no longer exists";

bool window_gone_within(std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (test_support::window_exists(title)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// "Exit", then "&Quit", the exit question's default answer. A click that
// reaches a window not yet taking input is lost, so it is made again until the
// question shows; once it shows, the window beneath takes no click.
void exit_through_the_question(const std::string& window, ChildProcess& program)
{
    std::string question;
    for (int attempt = 0; attempt < 6 && question.empty() && program.running(); ++attempt) {
        test_support::click(window, 495 + 20, 410 + 10);
        question = test_support::find_window("Exit confirmation", program, std::chrono::seconds(5));
    }
    ASSERT_FALSE(question.empty()) << "no exit question; " << program.report();
    test_support::press_key(question, "Return");
}

}  // namespace

TEST(UnpackingProgram, ClosedWhileUnpackingTheProgramEndsOnlyAfterTheTaskAndLogsEachFailedPost)
{
    TempFolder temp;
    TempFolder output;
    // A FIFO in place of the tool holds the worker in its integrity check until the test lets it go.
    const fs::path firmware_folder = temp.path() / "vov5210_5_05_214";
    fs::create_directory(firmware_folder);
    fs::permissions(firmware_folder, fs::perms::owner_all);
    const fs::path fifo = firmware_folder / "VmmDPTool64.exe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess program(TOLVANE_EXE, {}, {{"TMPDIR", temp.path().string()}}, output.path());

    const std::string window = test_support::find_window(title, program);
    ASSERT_FALSE(window.empty()) << program.report();
    ASSERT_NO_FATAL_FAILURE(exit_through_the_question(window, program));
    EXPECT_TRUE(window_gone_within(std::chrono::seconds(20)));
    EXPECT_TRUE(program.running()) << "ended before its unpacking did";

    EXPECT_TRUE(release_fifo_reader(fifo, std::chrono::seconds(60))) << "the worker never reached the tool";
    EXPECT_EQ(program.wait(), 0);
    const auto lines = record_first_lines(program.standard_error());
    ASSERT_GE(lines.size(), 4u) << program.standard_error();
    EXPECT_EQ(lines.front(), first_record);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), std::vector<std::string>(3, failed_post));
}

TEST(UnpackingProgram, WithoutATemporaryFolderTheWindowWaitsLogsNothingAndStillCloses)
{
    TempFolder output;
    ChildProcess program(TOLVANE_EXE, {}, {{"TMPDIR", (output.path() / "missing").string()}}, output.path());

    const std::string window = test_support::find_window(title, program);
    ASSERT_FALSE(window.empty()) << program.report();
    // "Next" stays disabled: a click would otherwise log "process_update".
    test_support::click(window, 395 + 20, 410 + 10);
    ASSERT_NO_FATAL_FAILURE(exit_through_the_question(window, program));
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(record_first_lines(program.standard_error()), std::vector<std::string>{first_record});
    EXPECT_FALSE(fs::exists(output.path() / "missing"));
}
