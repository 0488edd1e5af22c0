// Test entry point. Every test process gets an X server and a fresh temporary
// folder of its own (the program determines its temporary folder once per
// process), the program's log and class members, and, for GUI tests, a
// running toolkit.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "own_display.h"
#include "process_temp.h"
#include "startup.h"
#include "updater_app.h"

namespace {

void report_wx_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                         const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wxWidgets assertion in " << function << ": " << condition << " " << message;
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))  // test discovery at build time has no display
        return RUN_ALL_TESTS();

    // Tests that show windows, click or press keys would otherwise meet each
    // other's windows, focus and pointer; programs they start inherit DISPLAY.
    std::optional<test_support::OwnDisplay> display;
    try {
        display.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    test_support::make_process_temp_folder();
    set_up();

#ifdef TOLVANE_GUI_TEST
    wxApp::SetInstance(new UpdaterApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit on display %s\n", std::getenv("DISPLAY"));
        return 2;
    }
    wxTheApp->CallOnInit();
    wxImage::AddHandler(new wxPNGHandler);
    wxSetAssertHandler(report_wx_assertion);
#endif

    const int result = RUN_ALL_TESTS();

#ifdef TOLVANE_GUI_TEST
    wxEntryCleanup();
#endif
    test_support::remove_process_temp_folder();
    return result;
}
