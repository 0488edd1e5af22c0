#pragma once
// Shared ground for tests of a click on "Next" against the real dock
// simulator: dialogs looked at while "shown", environment variables that the
// tool inherits, and a fixture that starts the click from a folder of its own.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialog_hook.h"
#include "files.h"
#include "main_window_test.h"
#include "process_temp.h"
#include "scoped_environment.h"

// What the simulator appends to its call record for each run in folder.
std::string call_records(const std::filesystem::path& folder, const std::vector<std::vector<std::string>>& calls);

// The main window with the simulator's knobs cleared and the current folder
// set to a folder of the test's own (the folder the program was started from).
class UpdateTest : public MainWindowTest {
public:  // the table-driven cases prepare the test through these
    void SetUp() override;
    void TearDown() override;

    void click_next();
    void connect_dock();  // a blank chip in a dock file the tool is told about

    std::filesystem::path firmware_folder() const { return window->firmware_folder->get(); }
    std::filesystem::path dock_file() const { return dock_folder.path() / "dock.bin"; }
    std::filesystem::path calls_file() const { return dock_folder.path() / "calls.txt"; }
    std::filesystem::path fallback_log() const { return click_folder.path() / "update.log"; }

    ScopedEnvironment env;
    test_support::TempFolder click_folder{"tolvane-click"};
    test_support::TempFolder dock_folder{"tolvane-dock"};

private:
    std::filesystem::path saved_dir_;
};
