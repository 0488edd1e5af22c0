// The first half of a click on "Next": is the dock there? The tool's "-v" run
// leaves the chip's version as the first word of its log.

#include <chrono>
#include <thread>

#include <wx/msgdlg.h>

#include "frame_main.h"
#include "logging.h"
#include "tool_run.h"
#include "update_log.h"
#include "values.h"

namespace {

// The fallback: a log in the folder the program was started from, read and
// deleted through its hold, never through its path: that folder belongs to
// the unelevated user, who may put a link to any folder in its place while
// the tool runs. It counts only when it gives a word and can then be deleted.
std::optional<wxString> take_fallback_token(const platform::FolderHold& start_folder)
{
    const auto text = platform::read_text_file(start_folder, tool_run::log_name);
    const auto token = text ? update_log::version_token(*text) : std::nullopt;
    if (!token)
        return std::nullopt;
    try {
        platform::remove_file(start_folder, tool_run::log_name);
    } catch (...) {
        return std::nullopt;
    }
    return token;
}

}  // namespace

void FrameMain::process_update()
{
    process_btn->Disable();
    wait = std::make_unique<wxBusyCursor>();  // made before the old one goes
    // Held while it is still the current folder, so that the program comes
    // back to this very folder, whatever its path names by then.
    const platform::FolderHold start_folder = platform::FolderHold::current_folder();
    tool_run::step("start folder held");
    root_log().info("process_update");
    state_machine = State::checking_vmm5210;
    static_text->SetLabelText(Tolvane::_message_text_checking_vmm5210);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Held from here until the flashing step has read its log: both runs and
    // both logs are in this one folder, whatever happens to its path.
    std::optional<platform::FolderHold> folder;
    bool tool_ran = false;
    try {
        folder.emplace(tool_run::hold_firmware_folder(firmware_folder->get()));
        tool_run::run_in_firmware_folder(*folder, {Tolvane::_exe_file.ToStdWstring(), {"-v"}});
        tool_ran = true;
    } catch (...) {
        // Treated as a dock that was not found; the dialog below says so.
    }
    start_folder.enter();
    tool_run::step("back in the start folder");

    wxString token = update_log::no_version_marker;
    if (tool_ran) {
        const auto text = tool_run::read_log(*folder);
        if (const auto found = text ? update_log::version_token(*text) : std::nullopt)
            token = *found;
        if (token == update_log::no_version_marker) {
            if (const auto fallback = take_fallback_token(start_folder))
                token = *fallback;
        }
    }

    if (token == update_log::no_version_marker) {
        report_dock_not_found();
        return;
    }
    state_machine = State::flashing_device;
    run_flashing_step(start_folder, *folder);
}

void FrameMain::report_dock_not_found()
{
    {
        wxMessageDialog dialog(this,
                               "Checking dock connection fail! Please check connections between Dock,\n"
                               "PC and Monitor again. Then press 'Next' again when everything's ready.",
                               "Connecting dock failed", wxOK | wxICON_ERROR);
        dialog.ShowModal();
    }
    static_text->SetLabelText(Tolvane::_message_text);
    process_btn->Enable();
    // Queued, so the busy cursor ends after this click has returned.
    post_message(EVT_GUI_WAIT_CURSOR_DISABLE);
}
