#include "updater_app.h"

#include <wx/log.h>

#include <iostream>

#include "program_error.h"

namespace {

// The toolkit's usual target keeps its messages for a dialog, which never
// comes when the toolkit cannot start (no display, or one it cannot reach):
// while it starts they go straight to the standard error stream, so the user
// sees why the program ended.
class StartMessages : public wxLog {
protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        std::cerr << message.utf8_str().data() << std::endl;
    }
};

}  // namespace

bool UpdaterApp::Initialize(int& argc, wxChar** argv)
{
    wxLog* const usual = wxLog::SetActiveTarget(new StartMessages);
    const bool started = wxApp::Initialize(argc, argv);
    delete wxLog::SetActiveTarget(usual);
    return started;
}

bool UpdaterApp::OnExceptionInMainLoop()
{
    // Called inside wxWidgets' catch block, so the exception can be rethrown.
    std::cerr << "Error in an event handler: " << describe_current_exception() << std::endl;
    return true;
}
