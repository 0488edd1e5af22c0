// The built program started as a user would start it: its command line, its
// exit codes and the records it writes.

#include <gtest/gtest.h>

#include <regex>

#include "child_process.h"
#include "log_records.h"
#include "desktop.h"
#include "process_temp.h"

using test_support::ChildProcess;
using test_support::TempFolder;

namespace {

// Every run writes this record first, even one that is refused for its arguments or cannot reach a
// display, so each test compares against it.
const std::string first_record = "(root): ready to run FrameMain.FrameMain()";

}  // namespace

TEST(Program, HelpSwitchOrRefusedArgumentShowsUsageOpensNoWindowAndExitsWithOne)
{
    // Each argument list gets its own folder and its own process, so output and files from one run
    // cannot be mixed up with another's.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--no-such-option"}, {"stray-argument"}}) {
        TempFolder folder;
        ChildProcess program(TOLVANE_EXE, arguments, {{"TMPDIR", folder.path().string()}}, folder.path());
        EXPECT_EQ(program.wait(), 1) << arguments[0];
        const std::string output = program.standard_output() + program.standard_error();
        EXPECT_NE(output.find("Usage"), std::string::npos) << arguments[0] << ": " << output;
        // Only the first record may be present: a refused command line writes nothing more.
        EXPECT_EQ(record_first_lines(program.standard_error()), std::vector<std::string>{first_record}) << arguments[0];
        // This is the firmware folder that the unpacking creates inside TMPDIR; its absence shows
        // the unpacking never started.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "vov5210_5_05_214"))
            << "the unpacking starts only with the window";
    }
}

TEST(Program, AnErrorWhileTheWindowIsBuiltIsLoggedOnceAndEndsWithZero)
{
    TempFolder folder;
    // STARTUP_PROBE with "window" throws from the step that makes the window, after set-up has
    // finished.
    ChildProcess probe(STARTUP_PROBE, {}, {{"STARTUP_PROBE_FAILURE", "window"}, {"TMPDIR", folder.path().string()}},
                       folder.path());
    EXPECT_EQ(probe.wait(), 0);
    // The error is logged once, as the second record, and the program still ends with exit code 0.
    EXPECT_EQ(record_first_lines(probe.standard_error()),
              (std::vector<std::string>{first_record, "(root): window failed on purpose"}));
    // The record carries a trace that names the probe's source file.
    EXPECT_NE(probe.standard_error().find("startup_probe.cpp"), std::string::npos) << "the record lacks its trace";
}

TEST(Program, AnErrorBeforeTheGuardedSequenceWritesItsTraceAndEndsWithOne)
{
    TempFolder folder;
    // "set-up" throws inside the first step, before any record has been written.
    ChildProcess probe(STARTUP_PROBE, {}, {{"STARTUP_PROBE_FAILURE", "set-up"}, {"TMPDIR", folder.path().string()}},
                       folder.path());
    EXPECT_EQ(probe.wait(), 1);
    const std::string error = probe.standard_error();
    EXPECT_TRUE(record_first_lines(error).empty()) << error;
    // rfind with a start position of 0 checks only at the very start, so this passes only when the
    // standard error begins with the message.
    EXPECT_EQ(error.rfind("set-up failed on purpose\n", 0), 0u) << error;
    EXPECT_NE(error.find("startup_probe.cpp"), std::string::npos) << error;
}

// ":65000" is beyond the numbers a test's own server takes (-displayfd stops
// at 59535), so no server answers there.
TEST(Program, ToolkitThatCannotReachADisplayTellsWhyLogsNothingMoreAndExitsWithOne)
{
    // An empty DISPLAY and a display number that no server answers must both end the same way.
    for (const std::string display : {"", ":65000"}) {
        TempFolder folder;
        ChildProcess program(TOLVANE_EXE, {}, {{"DISPLAY", display}, {"TMPDIR", folder.path().string()}},
                             folder.path());
        // Exit code 1 here, unlike the 0 that follows an error while the window is built.
        EXPECT_EQ(program.wait(), 1) << "DISPLAY=" << display;
        const std::string error = program.standard_error();
        EXPECT_EQ(record_first_lines(error), std::vector<std::string>{first_record}) << "DISPLAY=" << display;
        // The toolkit's own reason, after the first record.
        EXPECT_NE(error.find("DISPLAY", error.find('\n')), std::string::npos) << "DISPLAY=" << display << ": " << error;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "vov5210_5_05_214"));
    }
}

// The switch must not stop the window from opening, and closing it normally must still end with
// exit code 0.
TEST(Program, VerboseSwitchStillOpensTheWindowAndClosingItEndsWithZero)
{
    TempFolder folder;
    ChildProcess program(TOLVANE_EXE, {"--verbose"}, {{"TMPDIR", folder.path().string()}}, folder.path());
    const std::string window = test_support::find_window("Corvexa Firmware Updater Ver.VMM_5.05.214", program);
    ASSERT_FALSE(window.empty()) << program.report();
    // The same client coordinates that the other tests use, 100 pixels to the right of "Next".
    test_support::click(window, 495 + 20, 410 + 10);  // "Exit"
    const std::string question = test_support::find_window("Exit confirmation", program);
    ASSERT_FALSE(question.empty()) << program.report();
    test_support::press_key(question, "Return");  // "&Quit" is the default answer
    EXPECT_EQ(program.wait(), 0);
    // Only the first record is compared, so any further records the switch adds do not affect the
    // result.
    EXPECT_EQ(record_first_lines(program.standard_error()).front(), first_record);
}
