#pragma once
// Fixture for tests of the real main window: a clean temporary folder, the
// window opened and shown, and everything closed again afterwards.

#include <gtest/gtest.h>

#include <wx/weakref.h>

#include "frame_main.h"

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and shows the window; with wait_for_unpacking, returns once the
    // worker's reports have been handled.
    FrameMain* open_window(bool wait_for_unpacking = true);

    // Waits until the toolkit has deleted the window.
    bool wait_until_window_gone();

    wxWeakRef<FrameMain> window;
};
