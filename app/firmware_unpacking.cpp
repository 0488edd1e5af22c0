// The worker's one task: make the firmware folder ready, then let the window go on.

#include "frame_main.h"
#include "logging.h"
#include "package_extraction.h"
#include "platform.h"
#include "values.h"

void FrameMain::extract_fw_file(const WorkerShare& share)
{
    const auto temp_folder = platform::temp_directory();
    if (!temp_folder)
        return;  // nothing to unpack into; the window keeps its start-up state
    share.firmware_folder->set(*temp_folder / Tolvane::zip_folder.ToStdWstring());

    try {
        // Into the temporary folder as held once for the whole process: the
        // device check and the flashing step reach the firmware folder through
        // the same hold.
        package_extraction::unpack_firmware(platform::temp_folder());
    } catch (...) {
        // Not shown to the user: the device check works with whatever is there.
        log_current_exception();
    }

    share.sending_end->post(EVT_GUI_WAIT_CURSOR_DISABLE.GetValue());
    share.sending_end->post(EVT_GUI_PROCESS_BTN_ENABLE.GetValue());
    share.sending_end->post(EVT_GUI_STATIC_TEXT_UPDATE.GetValue(), Tolvane::_message_text);
}
