#include "startup.h"

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>

#include <iostream>

#include "font_loading.h"
#include "frame_main.h"
#include "logging.h"
#include "program_error.h"
#include "startup_trace.h"
#include "updater_app.h"

void set_up()
{
    configure_log();
    startup_mark("log configured");
    FrameMain::define_class_members();
    startup_mark("event types and worker pool");
}

namespace {

// Ends the toolkit when the sequence is over, however it ended.
class ToolkitSession {
public:
    ~ToolkitSession()
    {
        if (started_)
            wxEntryCleanup();
    }

    // Creates the application object and runs its initialisation, which parses
    // the command line. False when the toolkit could not start or showed its usage text.
    bool start(int& argc, char** argv)
    {
        // The fonts load in the background while the toolkit starts, instead of
        // holding up the window's first text.
        platform::start_loading_fonts();
        wxApp::SetInstance(new UpdaterApp);
        started_ = wxEntryStart(argc, argv);  // cleans up after itself when it fails
        startup_mark("toolkit started");
        if (!started_ || !wxTheApp->CallOnInit())
            return false;
        startup_mark("command line handled");
        // The embedded pictures are PNG data decoded from memory.
        wxImage::AddHandler(new wxPNGHandler);
        return true;
    }

private:
    bool started_ = false;
};

}  // namespace

int run_guarded_start_up(int argc, char** argv, const std::function<wxFrame*()>& make_window)
{
    int exit_code = 0;
    ToolkitSession toolkit;
    try {
        root_log().debug("ready to run FrameMain.FrameMain()");
        startup_mark("first record");
        if (!toolkit.start(argc, argv)) {
            exit_code = 1;
        } else {
            wxFrame* frame = make_window();
            startup_mark("window built");
            frame->Centre();
            frame->Show(true);
            startup_mark("window shown");
            wxTheApp->OnRun();
            wxTheApp->OnExit();
        }
    } catch (...) {
        log_current_exception();
    }
    // The unpacking may still run if the window was closed early; let it end.
    FrameMain::executor->wait_until_idle();
    return exit_code;
}

int run_program(int argc, char** argv, const std::function<void()>& set_up_program,
                const std::function<wxFrame*()>& make_window)
{
    try {
        set_up_program();
    } catch (...) {
        std::cerr << describe_current_exception() << std::endl;
        return 1;
    }
    return run_guarded_start_up(argc, argv, make_window);
}
