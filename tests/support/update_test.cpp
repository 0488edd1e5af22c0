/*
 * Supplies the fixture used by the update tests. SetUp clears the simulator's environment knobs
 * and moves the working folder into click_folder, and TearDown moves it back. Helpers press the
 * process button or point the tool at an empty dock file. call_records builds the exact text
 * expected in the simulator's argument record.
 */
#include "files.h"
#include "update_test.h"

#include <fstream>
#include <iterator>

#include <wx/button.h>

namespace fs = std::filesystem;

std::string call_records(const fs::path& folder, const std::vector<std::vector<std::string>>& calls)
{
    // Each call becomes the folder line, one line per argument, then a "--" line. For example,
    // {{"-v"}} run in /p gives "/p\n-v\n--\n".
    std::string text;
    for (const auto& arguments : calls) {
        text += folder.string() + "\n";
        for (const auto& argument : arguments)
            text += argument + "\n";
        text += "--\n";
    }
    return text;
}

void UpdateTest::SetUp()
{
    MainWindowTest::SetUp();
    for (const char* name : {"CORVEXA_DOCK_FILE", "CORVEXA_DOCK_SIM_NO_LOG", "CORVEXA_DOCK_SIM_ARGS_FILE",
                             "CORVEXA_DOCK_SIM_PROGRAM_FILE"})
        env.set(name, std::nullopt);
    // The folder is saved before the change so that TearDown can restore it after the base fixture
    // has torn down.
    saved_dir_ = fs::current_path();
    fs::current_path(click_folder.path());
}

void UpdateTest::TearDown()
{
    MainWindowTest::TearDown();
    fs::current_path(saved_dir_);
}

void UpdateTest::click_next()
{
    wxCommandEvent click(wxEVT_BUTTON, window->process_btn->GetId());
    click.SetEventObject(window->process_btn);
    window->process_btn->HandleWindowEvent(click);
}

void UpdateTest::connect_dock()
{
    write_file(dock_file(), "");
    env.set("CORVEXA_DOCK_FILE", dock_file().string());
}
