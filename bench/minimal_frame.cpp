// The baseline for the start-up benchmark: the smallest wxWidgets program that
// shows a frame of the updater's size.
#include <wx/app.h>
#include <wx/frame.h>

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Minimal frame", wxDefaultPosition, wxSize(645, 500));
        frame->Centre();
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(MinimalApp);
