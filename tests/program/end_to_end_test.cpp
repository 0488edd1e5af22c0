// One whole update with the built program, driven from outside as a user
// would: "Next" without a dock, the dock connected, "Next" again, and the
// simulated chip holding the packed image at the end.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "child_process.h"
#include "log_records.h"
#include "desktop.h"
#include "process_temp.h"

namespace fs = std::filesystem;
using test_support::ChildProcess;

namespace {

const std::string app_title = "Corvexa Firmware Updater Ver.VMM_5.05.214";
const std::string firmware_folder_name = "vov5210_5_05_214";
const std::string tool_file = "VmmDPTool64.exe";
const std::string rom_file = "Trevalon_fw_vostrana_rxlnmpswp_lnpol_0x1D_Ver5_05_214.fullrom";
constexpr int next_x = 395 + 20;
constexpr int next_y = 410 + 10;

std::string call_record(const fs::path& folder, const std::vector<std::string>& arguments)
{
    std::string text = folder.string() + "\n";
    for (const auto& argument : arguments)
        text += argument + "\n";
    return text + "--\n";
}

bool poll_until(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Clicks "Next" until the window titled `expected` comes up. "Next" is enabled
// by a queued report shortly after the unpacking; a click before that does
// nothing, and a click while a dialog is open does not reach the window.
std::string click_next_until(const std::string& window, const std::string& expected, ChildProcess& program)
{
    for (int attempt = 0; attempt < 10 && program.running(); ++attempt) {
        // click() waits for the pointer to move, which it never does when it is there already.
        test_support::shell_output("xdotool mousemove 0 0");
        test_support::click(window, next_x, next_y);
        const std::string found = test_support::find_window(expected, program, std::chrono::seconds(3));
        if (!found.empty())
            return found;
    }
    return "";
}

// On failure, a picture of the screen in a folder that outlives the test
// process (its own temporary folder goes when it ends).
class ScreenshotOnFailure {
public:
    explicit ScreenshotOnFailure(std::string name) : name_(std::move(name)) {}
    ~ScreenshotOnFailure()
    {
        if (!testing::Test::HasFailure())
            return;
        const fs::path kept = test_support::process_temp_folder().parent_path();
        std::string pattern = (kept / "tolvane-end-to-end-failure-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        const fs::path picture = fs::path(pattern) / (name_ + ".png");
        test_support::screenshot(picture.string());
        std::cerr << "screenshot: " << picture << std::endl;
    }

private:
    std::string name_;
};

struct TemporaryFolderCase {
    const char* name;
    std::string folder_name;  // the temporary folder the program is given, inside a fresh one
};

void PrintTo(const TemporaryFolderCase& c, std::ostream* out)
{
    *out << c.name;
}

const TemporaryFolderCase temporary_folder_cases[] = {
    {"PlainTemporaryFolder", "temp"},
    // Blanks and what a command interpreter would split at, expand or run.
    {"HostileTemporaryFolder", "my temp 'q' \"dq\" & %TEMP% ^ ! ( ) ; $HOME `false` \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
};

}  // namespace

class EndToEnd : public testing::TestWithParam<TemporaryFolderCase> {};

TEST_P(EndToEnd, DockNotFoundThenConnectedThenFlashedAndTheProgramEnds)
{
    test_support::TempFolder root("tolvane-end-to-end");
    const fs::path temp = root.path() / GetParam().folder_name;
    fs::create_directories(temp);
    const fs::path firmware = temp / firmware_folder_name;
    const fs::path dock = root.path() / "dock.bin";  // not connected yet
    const fs::path calls = root.path() / "calls.txt";
    const fs::path programs = root.path() / "programs.txt";

    ChildProcess program(TOLVANE_EXE, {},
                         {{"TMPDIR", temp.string()},
                          {"CORVEXA_DOCK_FILE", dock.string()},
                          {"CORVEXA_DOCK_SIM_ARGS_FILE", calls.string()},
                          {"CORVEXA_DOCK_SIM_PROGRAM_FILE", programs.string()},
                          {"CORVEXA_DOCK_SIM_NO_LOG", ""}},
                         root.path());
    ScreenshotOnFailure screenshot(GetParam().name);

    const std::string window = test_support::find_window(app_title, program);
    ASSERT_FALSE(window.empty()) << program.report();
    ASSERT_TRUE(poll_until(
        [&] {
            return fs::exists(firmware / tool_file) && fs::exists(firmware / rom_file) &&
                   fs::exists(firmware / "update.log");
        },
        std::chrono::seconds(30)))
        << "the firmware folder was not unpacked";

    const std::string dock_failed = click_next_until(window, "Connecting dock failed", program);
    ASSERT_FALSE(dock_failed.empty()) << program.report();
    test_support::press_key(dock_failed, "Return");
    ASSERT_TRUE(
        poll_until([] { return !test_support::window_exists("Connecting dock failed"); }, std::chrono::seconds(10)));

    std::ofstream(dock, std::ios::binary).close();  // the dock is connected now
    const std::string success = click_next_until(window, "Firmware update successful!", program);
    ASSERT_FALSE(success.empty()) << program.report();
    test_support::press_key(success, "Return");

    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(read_file(dock), read_file(fs::path(PACKAGE_STAGE) / rom_file));
    EXPECT_EQ(record_first_lines(program.standard_error()),
              (std::vector<std::string>{"(root): ready to run FrameMain.FrameMain()", "(root): process_update",
                                        "(root): process_update"}))
        << program.standard_error();
    // Each run got exactly its arguments and ran in the firmware folder, whatever the path holds.
    EXPECT_EQ(read_file(calls),
              call_record(firmware, {"-v"}) + call_record(firmware, {"-v"}) + call_record(firmware, {"-u", rom_file}));
    // And each named the tool in the folder it started in, so no search could find another.
    const std::string tool = "./" + tool_file + "\n";
    EXPECT_EQ(read_file(programs), tool + tool + tool);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(temporary_folder_cases),
                         [](const testing::TestParamInfo<TemporaryFolderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EndToEndFailure, AFailedFlashShowsTheFailureDialogAndThenTheProgramEndsWithExitCodeZero)
{
    test_support::TempFolder root("tolvane-end-to-end");
    const fs::path temp = root.path() / "temp";
    fs::create_directories(temp);
    const fs::path firmware = temp / firmware_folder_name;
    const fs::path dock = root.path() / "dock.bin";
    std::ofstream(dock, std::ios::binary).close();           // connected, but its chip cannot be written:
    fs::create_directory(root.path() / "dock.bin.writing");  // the simulator stages the new image here

    ChildProcess program(TOLVANE_EXE, {}, {{"TMPDIR", temp.string()}, {"CORVEXA_DOCK_FILE", dock.string()}},
                         root.path());
    ScreenshotOnFailure screenshot("FailedFlash");

    const std::string window = test_support::find_window(app_title, program);
    ASSERT_FALSE(window.empty()) << program.report();
    ASSERT_TRUE(poll_until([&] { return fs::exists(firmware / "update.log"); }, std::chrono::seconds(30)))
        << "the firmware folder was not unpacked";

    const std::string failed = click_next_until(window, "Firmware Update Failed!", program);
    ASSERT_FALSE(failed.empty()) << program.report();
    EXPECT_NE(read_file(firmware / "update.log").find("Update result: 4"), std::string::npos)
        << "the flash did not fail as arranged: " << read_file(firmware / "update.log");
    test_support::press_key(failed, "Return");

    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(read_file(dock), "") << "the chip was written";
    EXPECT_EQ(record_first_lines(program.standard_error()),
              (std::vector<std::string>{"(root): ready to run FrameMain.FrameMain()", "(root): process_update"}))
        << program.standard_error();
}
