// A click on "Next" against the real dock simulator in the unpacked firmware
// folder: is the dock there, and what does the user get back when it is not.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "child_process.h"
#include "frame_main.h"
#include "log_capture.h"
#include "main_window_test.h"
#include "update_test.h"
#include "process_temp.h"
#include "test_dialog.h"
#include "tool_run.h"
#include "values.h"
#include "wait_for.h"

namespace fs = std::filesystem;

namespace {

// The image's file name as a std::string, used both to build paths into the firmware folder and as
// the argument of the expected "-u" run.
const std::string rom_file = Tolvane::_rom_file.ToStdString();
// The user and group id that the planted files are given and that setpriv runs the planted script
// as, below.
constexpr uid_t nobody = 65534;
// A click that ends with this title leaves the window open with "Next" enabled; any other title
// closes it, as the outcome test checks.
const std::string dock_failed_title = "Connecting dock failed";
const std::string flash_failed_title = "Firmware Update Failed!";
const std::string flashed_title = "Firmware update successful!";

}  // namespace

// Each test here runs the dock simulator, which writes one record per run into calls_file(); the
// tests compare that file with call_records() of the runs they expect, in order.
class DeviceCheck : public UpdateTest {
public:
    void SetUp() override
    {
        UpdateTest::SetUp();
        // Set in SetUp so that every run of the tool in every test records its arguments,
        // including the runs made while a click is checking the dock.
        env.set("CORVEXA_DOCK_SIM_ARGS_FILE", calls_file().string());
    }
};

TEST_F(DeviceCheck, WithoutDockTheUserIsToldSoAndMayClickAgain)
{
    open_window();
    LogCapture log;
    EXPECT_TRUE(window->exit_btn->IsEnabled());
    int dialogs = 0;
    // Runs while the dialog is modal, so it sees the window mid-click: "Next" disabled, "Exit"
    // still enabled, the checking state and status line, wait set, and the working folder back at
    // click_folder already.
    const auto while_shown = [&](wxMessageDialog& dialog) {
        ++dialogs;
        EXPECT_EQ(dialog.GetParent(), window.get());
        EXPECT_EQ(dialog.GetTitle(), dock_failed_title);
        EXPECT_EQ(dialog.GetMessage(),
                  "Checking dock connection fail! Please check connections between Dock,\n"
                  "PC and Monitor again. Then press 'Next' again when everything's ready.");
        EXPECT_EQ(dialog.GetMessageDialogStyle(), wxOK | wxICON_ERROR);
        EXPECT_FALSE(window->process_btn->IsEnabled());
        EXPECT_TRUE(window->exit_btn->IsEnabled());
        EXPECT_EQ(window->static_text->GetLabelText(), Tolvane::_message_text_checking_vmm5210);
        EXPECT_EQ(window->state_machine, FrameMain::State::checking_vmm5210);
        EXPECT_TRUE(window->wait);
        EXPECT_EQ(fs::current_path(), click_folder.path());
    };

    // A second click shows that the failure leaves the window ready to try again; the counts add
    // up, so after click 2 there are two dialogs, two log lines and two "-v" runs.
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE("click " + std::to_string(click));
        wxTEST_DIALOG(click_next(), ExpectInspected<wxMessageDialog>(while_shown));
        EXPECT_EQ(dialogs, click);

        EXPECT_TRUE(window->process_btn->IsEnabled());
        EXPECT_TRUE(window->exit_btn->IsEnabled());
        EXPECT_EQ(window->static_text->GetLabelText(), Tolvane::_message_text);
        EXPECT_EQ(window->state_machine, FrameMain::State::checking_vmm5210);
        EXPECT_EQ(fs::current_path(), click_folder.path());
        // The click has returned, but the busy cursor ends only when its queued event is handled.
        EXPECT_TRUE(window->wait);
        EXPECT_TRUE(wxIsBusy());
        test_support::process_pending_events();
        EXPECT_FALSE(window->wait);
        EXPECT_FALSE(wxIsBusy());

        // The log capture lives across both clicks, so click n expects n copies of the same first
        // line, e.g. two after the second click.
        EXPECT_EQ(log.first_lines(), std::vector<std::string>(click, "(root): process_update"));
        const std::vector<std::vector<std::string>> calls(click, {"-v"});
        EXPECT_EQ(read_file(calls_file()), call_records(firmware_folder(), calls));
    }
}

TEST_F(DeviceCheck, WithDockTheFlashingStepFollowsInTheSameClick)
{
    open_window();
    const fs::path folder = firmware_folder();
    connect_dock();
    // Each run of the simulator appends the name it was started by to this file, so two runs give
    // the tool's line twice.
    const fs::path programs = dock_folder.path() / "programs.txt";
    env.set("CORVEXA_DOCK_SIM_PROGRAM_FILE", programs.string());
    int dialogs = 0;
    // One dialog only, the success one, and it comes up while the state is still flashing_device;
    // the check and the flash happen within this single click.
    wxTEST_DIALOG(click_next(), ExpectInspected<TestDialog>([&](TestDialog& dialog) {
                      ++dialogs;
                      EXPECT_EQ(dialog.GetTitle(), "Firmware update successful!");
                      EXPECT_EQ(window->state_machine, FrameMain::State::flashing_device);
                  }));
    EXPECT_EQ(dialogs, 1);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->firmware_flashed);
    EXPECT_EQ(fs::current_path(), click_folder.path());
    // No exit question came up (the hook would have reported it), and the window goes.
    EXPECT_TRUE(wait_until_window_gone());

    // Two runs in the same firmware folder: the "-v" check, then "-u" with the image.
    EXPECT_EQ(read_file(calls_file()), call_records(folder, {{"-v"}, {"-u", rom_file}}));
    const std::string tool = "./" + Tolvane::_exe_file.ToStdString() + "\n";
    EXPECT_EQ(read_file(programs), tool + tool) << "both runs name the tool in the folder they start in";
    // The simulated chip now holds exactly the bytes of the image in the firmware folder.
    EXPECT_EQ(read_file(dock_file()), read_file(folder / rom_file));
}

namespace {

// What the test expects of the fallback log after the click: with none and deleted it must not
// exist; with stays it must, and unchanged when it was a regular file.
enum class Fallback { none, stays, deleted };

// One row of the outcome table; an empty calls list means the program refused before running the
// tool at all, even with a dock connected.
struct OutcomeCase {
    const char* name;
    std::function<void(DeviceCheck&)> prepare;  // after the unpacking, before the click
    std::string dialog_title;
    std::vector<std::vector<std::string>> calls;  // the tool's runs, each in the firmware folder
    Fallback fallback = Fallback::none;
};

void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Makes the file differ from the packed copy by one byte at its end, so only a check of its
// contents can tell.
void append_byte(const fs::path& file)
{
    std::ofstream(file, std::ios::binary | std::ios::app) << 'x';
}

// A dock whose chip holds an image of this version: the tool's "-v" run
// logs "Ver" and the version as its first word.
void connect_dock_with_version(DeviceCheck& test, const std::string& version)
{
    // Writes the dock's image with the given version in dock_folder; the ASSERT only leaves this
    // helper, and the outcome test looks for a fatal failure after prepare returns.
    test_support::ChildProcess maker(MAKE_FIRMWARE_IMAGE, {test.dock_file().string(), version}, {},
                                     test.dock_folder.path());
    ASSERT_EQ(maker.wait(), 0) << maker.standard_error();
    // Points the simulator at the image just made, which is what connects the dock here.
    test.env.set("CORVEXA_DOCK_FILE", test.dock_file().string());
}

const std::vector<std::vector<std::string>> check_only{{"-v"}};
const std::vector<std::vector<std::string>> check_and_flash{{"-v"}, {"-u", rom_file}};

// Each case prepares the unpacked firmware folder or the fallback log, then expects one dialog
// title, the tool's runs and what becomes of the fallback log.
const OutcomeCase outcome_cases[] = {
    {"NoDock", [](DeviceCheck&) {}, dock_failed_title, check_only},
    {"FirmwareFolderRemoved",
     [](DeviceCheck& test) {
         test.connect_dock();
         fs::remove_all(test.firmware_folder());
     },
     dock_failed_title,
     {}},
    {"ToolIsNotThePackedOne",
     [](DeviceCheck& test) {
         test.connect_dock();
         append_byte(test.firmware_folder() / Tolvane::_exe_file.ToStdString());  // would still run
     },
     dock_failed_title,
     {}},
    {"ImageIsNotThePackedOne",
     [](DeviceCheck& test) {
         test.connect_dock();
         append_byte(test.firmware_folder() / rom_file);
     },
     dock_failed_title,
     {}},
    {"FirmwareFolderOpenToOthers",
     [](DeviceCheck& test) {
         test.connect_dock();
         // A firmware folder that others can write to is refused before the tool runs, though its
         // files are unchanged.
         fs::permissions(test.firmware_folder(), fs::perms::others_write, fs::perm_options::add);
     },
     dock_failed_title,
     {}},
    {"FirmwareFolderOwnedByAnother",
     [](DeviceCheck& test) {
         // GTEST_SKIP inside the lambda only returns from it; the test body checks IsSkipped()
         // right after prepare.
         if (geteuid() != 0)
             GTEST_SKIP() << "giving a folder to another user needs root";
         test.connect_dock();
         // lchown changes the folder's own owner, never a link's target.
         ASSERT_EQ(lchown(test.firmware_folder().c_str(), nobody, nobody), 0);
     },
     dock_failed_title,
     {}},
    {"FirmwareFolderIsALinkToAFaithfulCopy",
     [](DeviceCheck& test) {
         test.connect_dock();
         const fs::path copy = test.dock_folder.path() / "copy";
         // The path now leads through a directory link to a copy with the same contents, and that
         // alone is enough for the run to be refused.
         fs::rename(test.firmware_folder(), copy);
         fs::create_directory_symlink(copy, test.firmware_folder());
     },
     dock_failed_title,
     {}},
    {"ToolIsALinkToThePackedTool",
     [](DeviceCheck& test) {
         test.connect_dock();
         const fs::path tool = test.firmware_folder() / Tolvane::_exe_file.ToStdString();
         const fs::path moved = test.dock_folder.path() / Tolvane::_exe_file.ToStdString();
         // The tool's name in the firmware folder becomes a link to the unchanged packed tool
         // elsewhere; the run is refused all the same.
         fs::rename(tool, moved);
         fs::create_symlink(moved, tool);
     },
     dock_failed_title,
     {}},
    {"FolderNamedUpdateLogInFirmwareFolderRefusesTheRun",
     [](DeviceCheck& test) {
         // An old log that cannot be removed could be taken for this run's.
         test.connect_dock();
         fs::remove(test.firmware_folder() / "update.log");
         fs::create_directory(test.firmware_folder() / "update.log");
         write_file(test.firmware_folder() / "update.log" / "Ver5.05.214", "Ver5.05.214\n");
     },
     dock_failed_title,
     {}},
    {"ToolLoggingOnlyVerIsADock",
     // "VerVer" less every "Ver" is the empty token, which is not the marker.
     [](DeviceCheck& test) { connect_dock_with_version(test, "Ver"); }, flashed_title, check_and_flash},
    {"StaleVersionInFirmwareLogNeverCounts",
     [](DeviceCheck& test) {
         test.connect_dock();
         // The simulator then writes no log of its own, so only the planted old log is there, and
         // its version does not make a dock: one "-v" run and the dock failure.
         test.env.set("CORVEXA_DOCK_SIM_NO_LOG", "1");
         write_file(test.firmware_folder() / "update.log", "Ver5.05.214\n");
     },
     dock_failed_title, check_only},
    {"FallbackVersionCountsWhenFirmwareLogGivesMarker",
     [](DeviceCheck& test) { write_file(test.fallback_log(), "Ver5.05.214\n"); }, flash_failed_title, check_and_flash,
     Fallback::deleted},
    {"FallbackVersionCountsWithoutFirmwareLogButStaleSuccessDoesNot",
     [](DeviceCheck& test) {
         test.connect_dock();
         test.env.set("CORVEXA_DOCK_SIM_NO_LOG", "1");
         // A success line left in an old firmware log does not turn the failed flash into a
         // success.
         write_file(test.firmware_folder() / "update.log", "Ver5.05.214\nUpdate result: 0\n");
         write_file(test.fallback_log(), "Ver5.05.214\n");
     },
     flash_failed_title, check_and_flash, Fallback::deleted},
    {"FallbackOfOnlyVerIsADock", [](DeviceCheck& test) { write_file(test.fallback_log(), "Ver\n"); },
     flash_failed_title, check_and_flash, Fallback::deleted},
    {"FallbackStaysWhenTheToolGivesAVersion",
     [](DeviceCheck& test) {
         test.connect_dock();
         // When the tool itself gives a version, the fallback log is not read for it and stays
         // byte for byte, its CRLF line included.
         write_file(test.fallback_log(), "Ver5.05.214\r\nthe user's own file\n");
     },
     flashed_title, check_and_flash, Fallback::stays},
    {"FallbackGivingMarkerIsDeleted", [](DeviceCheck& test) { write_file(test.fallback_log(), " Ver0.00.000 more\n"); },
     dock_failed_title, check_only, Fallback::deleted},
    {"EmptyFallbackStays", [](DeviceCheck& test) { write_file(test.fallback_log(), ""); }, dock_failed_title,
     check_only, Fallback::stays},
    {"FallbackLinkIsNotFollowed",
     [](DeviceCheck& test) {
         // A link to a real log elsewhere counts as no log, and stays.
         write_file(test.dock_folder.path() / "real.log", "Ver5.05.214\n");
         fs::create_symlink(test.dock_folder.path() / "real.log", test.fallback_log());
     },
     dock_failed_title, check_only, Fallback::stays},
    {"FolderNamedUpdateLogIsIgnored",
     [](DeviceCheck& test) {
         // A folder at the fallback log's name is neither read nor removed.
         fs::create_directory(test.fallback_log());
         write_file(test.fallback_log() / "Ver5.05.214", "Ver5.05.214\n");
     },
     dock_failed_title, check_only, Fallback::stays},
};

}  // namespace

class DeviceCheckOutcome : public DeviceCheck, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(DeviceCheckOutcome, OneClickRunsTheToolAsExpectedAndShowsOneDialog)
{
    const OutcomeCase& c = GetParam();
    open_window();
    const fs::path folder = firmware_folder();
    // Prepare may have skipped the test or failed fatally inside a lambda or helper, which only
    // returns from there, so both are checked here.
    c.prepare(*this);
    if (IsSkipped() || HasFatalFailure())
        return;
    // symlink_status keeps a link at the fallback path from counting as a file, so a link's target
    // is never read for the comparison below.
    const bool fallback_is_file = fs::is_regular_file(fs::symlink_status(fallback_log()));
    const std::string fallback_bytes = fallback_is_file ? read_file(fallback_log()) : "";
    // Started after prepare, so the capture holds only the click's own records.
    LogCapture log;

    std::vector<wxString> titles;
    const auto while_shown = [&](wxDialog& dialog) { titles.push_back(dialog.GetTitle()); };
    // Inspecting any wxDialog catches a dialog of whatever kind, so an extra or wrong one shows in
    // titles.
    wxTEST_DIALOG(click_next(), ExpectInspected<wxDialog>(while_shown));
    EXPECT_EQ(titles, std::vector<wxString>{c.dialog_title});
    EXPECT_EQ(fs::current_path(), click_folder.path());
    EXPECT_EQ(read_file(calls_file()), call_records(folder, c.calls));
    EXPECT_EQ(fs::exists(fallback_log()), c.fallback == Fallback::stays);
    if (c.fallback == Fallback::stays && fallback_is_file)
        EXPECT_EQ(read_file(fallback_log()), fallback_bytes) << "the user's file changed";
    // Whatever the outcome, the click's own record and nothing else.
    EXPECT_EQ(log.first_lines(), std::vector<std::string>{"(root): process_update"});
    EXPECT_EQ(log.levels(), std::vector<std::string>{"info"});
    // Flashed or failed flash both close the window; only the dock failure leaves "Next" enabled.
    if (c.dialog_title != dock_failed_title)
        EXPECT_TRUE(wait_until_window_gone());
    else
        EXPECT_TRUE(window->process_btn->IsEnabled());
}

// Each case's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceCheckOutcome, testing::ValuesIn(outcome_cases),
                         [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// Someone without rights (nobody) plants a firmware folder of its own before
// the program starts: open to everybody and holding faithful copies of the
// packed files. Then, right after each check of the tool and before its run,
// it tries to have its own script run instead: by renaming the script over
// the tool, and by moving the firmware folder aside and planting its own. The
// temporary folder is open to everybody, as /tmp is. The packed tool runs both
// times; the script never does.
TEST_F(DeviceCheck, NobodyCanSwapTheToolBetweenItsCheckAndItsRun)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the attacker is another user, which needs root";
    const fs::path temp = test_support::process_temp_folder();
    // Open to all with the sticky bit, as /tmp is, so uid 65534 may create entries there but not
    // remove the test's own.
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
    // The planted folder sits where the program looks for its unpacked firmware, which the test
    // confirms after the window opens.
    const fs::path folder = temp / Tolvane::zip_folder.ToStdString();
    const fs::path lair = temp / "lair";
    fs::create_directory(lair);
    fs::copy(PACKAGE_STAGE, folder);
    write_file(lair / "script", "#!/bin/sh\ntouch \"" + (lair / "script ran").string() + "\"\n");
    // Left runnable by others so that uid 65534 can copy and run it.
    fs::permissions(lair / "script", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The planted script tries two swaps; each appends to report only when its whole chain
    // succeeds, and every call appends one line to attempts.
    write_file(lair / "attack.sh", R"sh(folder=$1 lair=$2 tool=$1/VmmDPTool64.exe
cp -p "$lair/script" "$lair/script.new" && mv -f "$lair/script.new" "$tool" 2>/dev/null &&
    echo "tool replaced" >> "$lair/report"
mv "$folder" "$lair/moved" 2>/dev/null && mkdir "$folder" && cp -p "$lair/script" "$tool" &&
    echo "folder replaced" >> "$lair/report"
echo >> "$lair/attempts"
)sh");
    // Entries first, then the folder itself, each with lchown so that no link is followed.
    for (const fs::path& planted : {lair, folder}) {
        for (const auto& entry : fs::recursive_directory_iterator(planted))
            ASSERT_EQ(lchown(entry.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(lchown(planted.c_str(), nobody, nobody), 0);
    }
    // Read, write and enter for everybody, as the planted folder was left.
    fs::permissions(folder, fs::perms::all);

    open_window();
    ASSERT_EQ(firmware_folder(), folder);
    connect_dock();
    std::string attacker_errors;
    // Called at each step of a tool run; only "old log removed", the last step before the run,
    // starts the planted script, and the hook waits for it so any swap is done before the run goes
    // on.
    tool_run::at_step_for_tests = [&](std::string_view step) {
        if (step != "old log removed")  // the last step before the run
            return;
        test_support::TempFolder output;
        // setpriv runs the script as uid and gid 65534 with no supplementary groups, in a fresh
        // folder of its own.
        test_support::ChildProcess attacker("/usr/bin/setpriv",
                                            {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh",
                                             (lair / "attack.sh").string(), folder.string(), lair.string()},
                                            {}, output.path());
        attacker.wait();
        attacker_errors += attacker.standard_error();
    };
    std::vector<wxString> titles;
    wxTEST_DIALOG(click_next(),
                  ExpectInspected<wxDialog>([&](wxDialog& dialog) { titles.push_back(dialog.GetTitle()); }));
    tool_run::at_step_for_tests = nullptr;
    EXPECT_EQ(titles, std::vector<wxString>{"Firmware update successful!"});
    // Closes the temporary folder to others again once the click is over.
    fs::permissions(temp, fs::perms::owner_all);

    // Two lines: the hook fired once before the check and once before the flash.
    EXPECT_EQ(read_file(lair / "attempts"), "\n\n") << "one attack before each run\n" << attacker_errors;
    EXPECT_EQ(read_file(lair / "report"), "") << "the attacker got through";
    EXPECT_FALSE(fs::exists(lair / "script ran"));
    // Both runs still happened, in the planted folder, and the chip got the planted copy of the
    // image.
    EXPECT_EQ(read_file(calls_file()), call_records(folder, {{"-v"}, {"-u", rom_file}}));
    EXPECT_EQ(read_file(dock_file()), read_file(folder / rom_file));
}

// The start folder is held, so the program comes back to it even when it was
// removed while the tool ran, where its path leads nowhere: the click goes on
// as usual instead of failing with "Next" disabled.
class RemovedStartFolder : public DeviceCheck, public testing::WithParamInterface<bool> {};

// The test runs with and without a dock, so both the flash path and the failure path are seen
// returning.
TEST_P(RemovedStartFolder, IsEnteredAgainThroughItsHold)
{
    const bool dock = GetParam();
    test_support::TempFolder start("tolvane-start");
    // A fresh start folder becomes the working folder; its inode, taken now, identifies it after
    // its path is gone.
    fs::current_path(start.path());
    struct stat held {};
    ASSERT_EQ(stat(start.path().c_str(), &held), 0);
    open_window();
    if (dock)
        connect_dock();
    // Removes the start folder once the tool has run, while the program's working folder is
    // elsewhere.
    tool_run::at_step_for_tests = [&](std::string_view step) {
        if (step == "tool ran")
            fs::remove(start.path());
    };
    std::vector<wxString> titles;
    wxTEST_DIALOG(click_next(),
                  ExpectInspected<wxDialog>([&](wxDialog& dialog) { titles.push_back(dialog.GetTitle()); }));
    tool_run::at_step_for_tests = nullptr;

    EXPECT_FALSE(fs::exists(start.path()));
    struct stat current {};
    // The working folder's inode equals the start folder's, so the program went back into the
    // removed folder itself and not into something at its old path.
    ASSERT_EQ(stat(".", &current), 0);
    EXPECT_EQ(current.st_ino, held.st_ino) << "back in the removed start folder";
    // The click ends as it would otherwise: the success dialog with a dock, and the dock failure,
    // with "Next" enabled again, without one.
    EXPECT_EQ(titles, std::vector<wxString>{dock ? flashed_title : dock_failed_title});
    if (!dock)
        EXPECT_TRUE(window->process_btn->IsEnabled());
}

// The bool parameter is named dock or no_dock in the test's name.
INSTANTIATE_TEST_SUITE_P(Dock, RemovedStartFolder, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "dock" : "no_dock"; });
