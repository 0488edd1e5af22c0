// The first half of a click on "Next": is the dock there? The tool's "-v" run
// leaves the chip's version as the first word of its log.

#include <chrono>
#include <system_error>
#include <thread>

#include <wx/msgdlg.h>

#include "frame_main.h"
#include "logging.h"
#include "tool_run.h"
#include "update_log.h"
#include "values.h"

namespace fs = std::filesystem;

namespace {

// The fallback: a log in the folder the program was started from. It counts
// only when it gives a word and can then be deleted.
std::optional<wxString> take_fallback_token()
{
    const fs::path fallback = tool_run::log_in(fs::current_path());
    const auto text = platform::read_text_file(fallback);
    const auto token = text ? update_log::version_token(*text) : std::nullopt;
    if (!token)
        return std::nullopt;
    std::error_code error;
    if (!fs::remove(fallback, error) || error)
        return std::nullopt;
    return token;
}

}  // namespace

void FrameMain::process_update()
{
    process_btn->Disable();
    wait = std::make_unique<wxBusyCursor>();  // made before the old one goes
    const fs::path current_dir = fs::current_path();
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
    fs::current_path(current_dir);

    wxString token = update_log::no_version_marker;
    if (tool_ran) {
        const auto text = tool_run::read_log(*folder);
        if (const auto found = text ? update_log::version_token(*text) : std::nullopt)
            token = *found;
        if (token == update_log::no_version_marker) {
            if (const auto fallback = take_fallback_token())
                token = *fallback;
        }
    }

    if (token == update_log::no_version_marker) {
        report_dock_not_found();
        return;
    }
    state_machine = State::flashing_device;
    run_flashing_step(current_dir, *folder);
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
