/*
 * Gives each main-window test a cleared temporary folder and opens the window on request; teardown
 * closes it, waits for the worker and pending events, and ends busy cursors.
 */
#include "main_window_test.h"

#include <wx/utils.h>

#include "process_temp.h"
#include "wait_for.h"

void MainWindowTest::SetUp()
{
    test_support::clear_process_temp_folder();
}

FrameMain* MainWindowTest::open_window(bool wait_for_unpacking)
{
    window = new FrameMain();
    window->Centre();
    window->Show(true);
    if (wait_for_unpacking) {
        // Waits for the worker first, then until the window is ready again: process button enabled
        // and wait cleared.
        FrameMain::executor->wait_until_idle();
        EXPECT_TRUE(
            test_support::wait_for([this] { return window && window->process_btn->IsEnabled() && !window->wait; }));
    }
    return window.get();
}

bool MainWindowTest::wait_until_window_gone()
{
    return test_support::wait_for([this] { return window.get() == nullptr; });
}

void MainWindowTest::TearDown()
{
    if (window) {
        window->firmware_flashed = true;  // close without the exit question
        window->Close();
        EXPECT_TRUE(wait_until_window_gone());
    }
    FrameMain::executor->wait_until_idle();
    test_support::process_pending_events();
    // Ends a busy cursor however many times a test began it.
    while (wxIsBusy())
        wxEndBusyCursor();
}
