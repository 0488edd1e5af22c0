// The second half of a click on "Next": write the firmware image into the
// dock's chip, report the outcome, and close.

#include <chrono>
#include <thread>

#include <wx/msgdlg.h>

#include "frame_main.h"
#include "logging.h"
#include "tool_run.h"
#include "update_log.h"
#include "values.h"

void FrameMain::run_flashing_step(const platform::FolderHold& start_folder, const platform::FolderHold& folder)
{
    process_btn->Disable();
    exit_btn->Disable();
    static_text->SetLabelText(Tolvane::_message_text_flashing);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    bool tool_ran = false;
    try {
        // The folder the device check held and ran in: the tool is named
        // through that hold, so no search decides what runs; the image by its
        // bare name, which the tool finds in its current folder.
        tool_run::run_in_firmware_folder(folder,
                                         {Tolvane::_exe_file.ToStdWstring(), {"-u", Tolvane::_rom_file.ToStdString()}});
        tool_ran = true;
    } catch (...) {
        // A flash that could not start is a failed flash: say so and close.
        log_current_exception();
    }
    firmware_flashed = true;  // from here on the window closes without a question
    start_folder.enter();
    tool_run::step("back in the start folder");

    const auto text = tool_ran ? tool_run::read_log(folder) : std::nullopt;
    if (text && update_log::reports_success(*text)) {
        show_finished_msgbox();
    } else {
        wxMessageDialog dialog(
            this,
            "Flashing firmware failed, please re-connect " + Tolvane::PRODUCT_NAME + " to PC\nthen run program again.",
            "Firmware Update Failed!", wxOK | wxICON_ERROR);
        dialog.ShowModal();
    }
    firmware_flashed = true;
    Close();
}
