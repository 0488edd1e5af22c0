/*
 * Builds the success dialog from fixed pixel offsets around its vertical centre, with no sizer;
 * FrameMain::show_finished_msgbox makes one and shows it window-modally with the version in its
 * message.
 */
#include "test_dialog.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "common_img.h"
#include "frame_main.h"
#include "label_fit.h"
#include "values.h"

TestDialog::TestDialog(wxWindow* parent, wxWindowID id, const wxString& text, const wxString& title, const wxPoint& pos,
                       long style, const wxString& name)
{
    width = 350;
    height = 310;
    Create(parent, id, title, pos, wxSize(width, height), style, name);

    // Every position follows from the dialog's size; no sizer is used.
    const int base_line = height / 2 - 20;
    // With height 310, base_line is 135: the picture sits at (80, 15), the title at y 135, the
    // message at y 165 and the button at y 210, ending at 250.
    new wxStaticBitmap(this, wxID_ANY, common_img::DIALOG_ICON.GetBitmap(),
                       wxPoint((width - 190) / 2, height / 2 - 140), wxSize(180, 100));

    auto* label1 =
        new wxStaticText(this, wxID_ANY, title, wxPoint(-5, base_line), wxSize(width, -1), wxALIGN_CENTER_HORIZONTAL);
    label1->SetFont(wxFont(13, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));

    auto* label2 = new wxStaticText(this, wxID_ANY, text, wxPoint(0, base_line + 30), wxSize(width, -1),
                                    wxALIGN_CENTER_HORIZONTAL);
    label2->SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));

    refit_labels_when_shown(this, {label1, label2}, true);

    // wxID_OK lets the dialog's standard handling end its modal run when the button is clicked.
    auto* btn = new wxButton(this, wxID_OK, wxEmptyString, wxPoint(10, base_line + 75), wxSize(width - 40, 40));
    btn->SetHelpText("Click this button to exit flashing program.");
    btn->SetLabelText("Confirm & Exit");
    // Default and focused, so pressing Enter confirms at once.
    btn->SetDefault();
    btn->SetFocus();
}

void FrameMain::show_finished_msgbox()
{
    // The message embeds Tolvane::VERSION, the same version that APP_NAME carries.
    const wxString message =
        "New version Firmware (" + Tolvane::VERSION + ") will be\napplied after replug the power cable for dock.";
    auto* dialog = new TestDialog(this, wxID_ANY, message, "Firmware update successful!");
    dialog->CenterOnScreen();
    // Blocks until the dialog ends; it stays, hidden, as our child until we go.
    dialog->ShowWindowModal();
}
