// The baseline for the start-up benchmark: the smallest wxWidgets program that
// shows a frame of the updater's size.
#include <wx/app.h>
#include <wx/frame.h>

#include "startup_trace.h"

#ifdef TOLVANE_STARTUP_TRACE
__attribute__((constructor(101))) static void mark_libraries_loaded()
{
    startup_mark("libraries loaded");
}
#endif

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        startup_mark("toolkit started");
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Minimal frame", wxDefaultPosition, wxSize(645, 500));
        startup_mark("window built");
        frame->Centre();
        frame->Show(true);
        startup_mark("window shown");
        return true;
    }
};

wxIMPLEMENT_APP(MinimalApp);
