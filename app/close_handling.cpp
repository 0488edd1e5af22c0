// Every request to close the main window ends here: the close box, "Exit",
// and the close that follows the flashing step.

#include <wx/msgdlg.h>

#include "frame_main.h"

void FrameMain::on_close_window(wxCloseEvent&)
{
    // The event is consumed, never skipped or vetoed: the window goes only
    // through Destroy() below, which deletes it once pending events are handled.
    if (firmware_flashed) {
        Destroy();
        return;
    }

    process_btn->Disable();
    exit_btn->Disable();

    int answer = wxID_NO;
    {
        wxMessageDialog question(this, "Firmware flashing did not finish.\nDo you really want to exit?",
                                 "Exit confirmation", wxYES_NO | wxICON_WARNING);
        question.SetYesNoLabels("&Quit", "&Don't quit");
        answer = question.ShowModal();
    }
    if (answer == wxID_YES)
        Destroy();

    process_btn->Enable();
    exit_btn->Enable();
}
