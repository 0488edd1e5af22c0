#pragma once
// The success dialog: the success picture, a bold title, a two-line message
// and one button, "Confirm & Exit", in a fixed 350 x 310 window.

#include <wx/dialog.h>

class TestDialog : public wxDialog {
public:
    TestDialog(wxWindow* parent, wxWindowID id, const wxString& text, const wxString& title,
               const wxPoint& pos = wxDefaultPosition, long style = wxDEFAULT_DIALOG_STYLE,
               const wxString& name = wxASCII_STR(wxDialogNameStr));

    int width = 0;
    int height = 0;
};
