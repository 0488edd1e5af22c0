// The second half of a click on "Next", with the dock found: the real dock
// simulator writes the image into the simulated chip (or fails to), the user
// gets one result dialog, and the window closes without a question.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <wx/msgdlg.h>

#include "frame_main.h"
#include "log_capture.h"
#include "main_window_test.h"
#include "update_test.h"
#include "process_temp.h"
#include "syscall_filter.h"
#include "test_dialog.h"
#include "tool_run.h"
#include "values.h"

namespace fs = std::filesystem;

namespace {

const std::string rom_file = Tolvane::_rom_file.ToStdString();

// While set, no program can be started from the GUI thread (nor from what it
// starts). Read by the system-call watcher, which lives as long as the process.
std::atomic<bool> program_starts_fail{false};

}  // namespace

class FlashingStep : public UpdateTest {
public:
    void SetUp() override
    {
        UpdateTest::SetUp();
        connect_dock();  // the dock is there
    }
    void TearDown() override
    {
        tool_run::at_step_for_tests = nullptr;
        program_starts_fail = false;
        UpdateTest::TearDown();
    }

    // Calls act once, on the GUI thread, as the flashing step's run begins:
    // the device check's run is over and its log read.
    void as_the_flash_begins(std::function<void()> act)
    {
        tool_run::at_step_for_tests = [this, act = std::move(act), done = false](std::string_view) mutable {
            if (done || window->state_machine != FrameMain::State::flashing_device)
                return;
            done = true;
            act();
        };
    }

    // The command interpreter cannot be started for the flashing step's run,
    // as when it cannot be executed; the device check's run goes through.
    void interpreter_fails_to_start_for_the_flash()
    {
        // Installed once per process: a thread can have only one watcher.
        static const bool installed = decide_each_program_start([] { return program_starts_fail ? EACCES : 0; });
        ASSERT_TRUE(installed) << "the system-call filter cannot be installed";
        as_the_flash_begins([] { program_starts_fail = true; });
    }
};

namespace {

struct FlashCase {
    const char* name;
    std::function<void(FlashingStep&)> prepare;  // after the unpacking, before the click
    bool success;
    std::string log_start;                 // what the firmware folder's log begins with afterwards, when it matters
    std::vector<std::string> records;      // "<firmware folder>" stands for its path
    bool check_recorded_in_image = false;  // the image took the "-v" run's call record, and no other
};

void PrintTo(const FlashCase& c, std::ostream* out)
{
    *out << c.name;
}

const FlashCase flash_cases[] = {
    {"ChipWritten", [](FlashingStep&) {}, true, "Update result: 0\n", {"(root): process_update"}},
    {"ChipWriteFails",
     [](FlashingStep& test) {
         // The simulator writes beside the chip first; a folder in the way makes that fail.
         fs::create_directory(test.dock_file().string() + ".writing");
     },
     false,
     "Update result: 4\n",
     {"(root): process_update"}},
    {"ImageChangedSinceTheCheckIsRefused",
     [](FlashingStep& test) {
         // The "-v" run appends its call record to the image, so the image no
         // longer matches its digest when the flash is about to start.
         test.env.set("CORVEXA_DOCK_SIM_ARGS_FILE", (test.firmware_folder() / rom_file).string());
     },
     false,
     "Ver1.00.000\n",
     {"(root): process_update", "(root): the flashing tool or the firmware image is not the one the package carries"},
     true},
    {"InterpreterCannotBeStarted",
     [](FlashingStep& test) { test.interpreter_fails_to_start_for_the_flash(); },
     false,
     "",
     {"(root): process_update", "(root): cannot start the command interpreter: Permission denied"}},
    {"FolderNamedUpdateLogRefusesTheFlash",
     [](FlashingStep& test) {
         // Appears after the device check: the old log cannot be removed and
         // could be taken for this run's.
         test.as_the_flash_begins([&test] {
             const fs::path log = test.firmware_folder() / "update.log";
             fs::remove(log);
             fs::create_directory(log);
             write_file(log / "Update result: 0", "Update result: 0\n");
         });
     },
     false,
     "",
     {"(root): process_update", "(root): cannot remove <firmware folder>/update.log: Is a directory"}},
};

}  // namespace

class FlashingOutcome : public FlashingStep, public testing::WithParamInterface<FlashCase> {};

TEST_P(FlashingOutcome, OneResultDialogWhileTheWindowWaitsThenTheWindowCloses)
{
    const FlashCase& c = GetParam();
    open_window();
    const fs::path folder = firmware_folder();
    const std::string image = read_file(folder / rom_file);
    c.prepare(*this);
    if (HasFatalFailure())
        return;
    LogCapture log;

    int dialogs = 0;
    const auto while_shown = [&](wxDialog& dialog) {
        ++dialogs;
        EXPECT_EQ(dialog.GetParent(), window.get());
        EXPECT_EQ(window->static_text->GetLabelText(), Tolvane::_message_text_flashing);
        EXPECT_FALSE(window->process_btn->IsEnabled());
        EXPECT_FALSE(window->exit_btn->IsEnabled());
        EXPECT_TRUE(window->firmware_flashed);
        EXPECT_EQ(window->state_machine, FrameMain::State::flashing_device);
        EXPECT_TRUE(window->wait);
        EXPECT_EQ(fs::current_path(), click_folder.path());
        if (c.success) {
            EXPECT_NE(dynamic_cast<TestDialog*>(&dialog), nullptr);
            return;
        }
        const auto* message = dynamic_cast<wxMessageDialog*>(&dialog);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetTitle(), "Firmware Update Failed!");
        EXPECT_EQ(message->GetMessage(),
                  "Flashing firmware failed, please re-connect Corvexa to PC\n"
                  "then run program again.");
        EXPECT_EQ(message->GetMessageDialogStyle(), wxOK | wxICON_ERROR);
    };
    // Any other dialog, the exit question for one, fails the hook.
    wxTEST_DIALOG(click_next(), ExpectInspected<wxDialog>(while_shown));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(fs::current_path(), click_folder.path());
    EXPECT_TRUE(wait_until_window_gone());

    EXPECT_EQ(read_file(dock_file()), c.success ? image : "");
    if (!c.log_start.empty())
        EXPECT_EQ(read_file(folder / "update.log").rfind(c.log_start, 0), 0u) << read_file(folder / "update.log");
    std::vector<std::string> records = c.records;
    for (std::string& record : records) {
        if (const auto at = record.find("<firmware folder>"); at != std::string::npos)
            record.replace(at, std::string("<firmware folder>").size(), folder.string());
    }
    EXPECT_EQ(log.first_lines(), records);
    std::vector<std::string> levels{"info"};
    levels.resize(c.records.size(), "error");  // any record after the click's own is an error
    EXPECT_EQ(log.levels(), levels);
    const std::string check_record = folder.string() + "\n-v\n--\n";
    EXPECT_EQ(read_file(folder / rom_file), c.check_recorded_in_image ? image + check_record : image);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashingOutcome, testing::ValuesIn(flash_cases),
                         [](const testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

TEST_F(FlashingStep, AnEarlierRunsSuccessLogIsGoneBeforeTheToolRuns)
{
    open_window();
    const fs::path folder = firmware_folder();
    env.set("CORVEXA_DOCK_SIM_NO_LOG", "1");  // this run leaves no log of its own
    write_file(folder / "update.log", "Update result: 0\n");

    const platform::FolderHold held = tool_run::hold_firmware_folder(folder);
    tool_run::run_in_firmware_folder(held, {Tolvane::_exe_file.ToStdWstring(), {"-u", rom_file}});
    EXPECT_EQ(fs::current_path(), folder);  // the caller goes back
    EXPECT_FALSE(fs::exists(folder / "update.log"));
    EXPECT_EQ(read_file(dock_file()), read_file(folder / rom_file)) << "the tool did run";
}
