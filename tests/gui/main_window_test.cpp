// The main window as built, before anything has happened to it.

#include <gtest/gtest.h>

#include <wx/utils.h>

#include "frame_main.h"
#include "main_window_test.h"
#include "wait_for.h"
#include "values.h"

using MainWindowConstruction = MainWindowTest;

TEST_F(MainWindowConstruction, RightAfterConstructionTheWindowIsHiddenBusyAndWaiting)
{
    // The frame is built directly rather than through open_window, so these checks see it before
    // it is ever shown.
    window = new FrameMain();
    EXPECT_FALSE(window->IsShown());
    EXPECT_FALSE(window->process_btn->IsEnabled());
    EXPECT_TRUE(window->exit_btn->IsEnabled());
    // The busy cursor is already on at this point, matching wait being set and Next being
    // disabled.
    EXPECT_TRUE(wxIsBusy());
    EXPECT_TRUE(window->wait);
    EXPECT_EQ(window->static_text->GetLabel(), "Checking update program integrity...");
    EXPECT_EQ(window->state_machine, FrameMain::State::wait_device_connect);
    EXPECT_FALSE(window->firmware_flashed);
    EXPECT_EQ(window->GetTitle(), Tolvane::APP_NAME);
}

TEST_F(MainWindowConstruction, FixedSizeFrameThatCanBeMinimisedAndClosedOnly)
{
    open_window();
    // The flags must match exactly, so any extra style bit such as a resize border or maximise box
    // makes this fail.
    EXPECT_EQ(window->GetWindowStyleFlag(), wxMINIMIZE_BOX | wxSYSTEM_MENU | wxCAPTION | wxCLOSE_BOX);
    EXPECT_EQ(window->GetSize(), wxSize(645, 500));
    EXPECT_EQ(window->GetMinSize(), wxSize(645, 500));
    // No maximum size is set; the frame stays at 645×500 through its style and minimum size
    // instead.
    EXPECT_EQ(window->GetMaxSize(), wxDefaultSize);
    EXPECT_TRUE(window->GetIcon().IsOk());
    EXPECT_EQ(window->GetIcon().GetWidth(), 32);
}

TEST_F(MainWindowConstruction, ControlsStandWhereTheFixedLayoutPutsThem)
{
    open_window();
    EXPECT_EQ(window->static_text->GetPosition(), wxPoint(30, 20));
    const wxFont font = window->static_text->GetFont();
    EXPECT_EQ(font.GetPointSize(), 10);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_FALSE(font.GetUnderlined());

    EXPECT_EQ(window->bitmap_sop->GetPosition(), wxPoint(30, 90));
    EXPECT_EQ(window->bitmap_sop->GetSize(), wxSize(570, 300));
    EXPECT_TRUE(window->bitmap_sop->HasFlag(wxSUNKEN_BORDER));
    EXPECT_EQ(window->bitmap_sop->GetBackgroundColour(), *wxWHITE);

    // The buttons follow from the frame's outer size, not the client area.
    EXPECT_EQ(window->process_btn->GetPosition(), wxPoint(395, 410));
    EXPECT_EQ(window->exit_btn->GetPosition(), wxPoint(495, 410));
    EXPECT_EQ(window->process_btn->GetLabel(), "Next");
    EXPECT_EQ(window->exit_btn->GetLabel(), "Exit");
}

TEST_F(MainWindowConstruction, ControlsAreInReadingOrderForKeyboardNavigation)
{
    open_window();
    // The panel's child order is the order the controls were created in, which the toolkit uses
    // for Tab navigation, so Exit comes before Next.
    const wxWindowList& children = window->m_panel->GetChildren();
    ASSERT_EQ(children.size(), 4u);
    auto child = children.begin();
    EXPECT_EQ(*child++, window->static_text);
    EXPECT_EQ(*child++, window->bitmap_sop);
    EXPECT_EQ(*child++, window->exit_btn);
    EXPECT_EQ(*child++, window->process_btn);
}

TEST_F(MainWindowConstruction, EventTypesAreDistinct)
{
    // These are the eight custom event types the window uses for its GUI updates; two of them
    // sharing a value would route one kind of update to another's handler.
    const std::vector<int> types{
        FrameMain::EVT_GUI_PROCESS_BTN_DISABLE.GetValue(), FrameMain::EVT_GUI_PROCESS_BTN_ENABLE.GetValue(),
        FrameMain::EVT_GUI_EXIT_BTN_DISABLE.GetValue(),    FrameMain::EVT_GUI_EXIT_BTN_ENABLE.GetValue(),
        FrameMain::EVT_GUI_WAIT_CURSOR_DISABLE.GetValue(), FrameMain::EVT_GUI_WAIT_CURSOR_ENABLE.GetValue(),
        FrameMain::EVT_GUI_STATIC_TEXT_UPDATE.GetValue(),  FrameMain::EVT_GUI_SOP_BMP_UPDATE.GetValue()};
    // Starting j at i + 1 compares each pair once: 8 types give 28 comparisons.
    for (std::size_t i = 0; i < types.size(); ++i) {
        for (std::size_t j = i + 1; j < types.size(); ++j)
            EXPECT_NE(types[i], types[j]);
    }
}

TEST_F(MainWindowConstruction, StatusLineShowsItsWholeTextInTheBoldFontOnceShown)
{
    open_window(false);
    // Pending events are handled first so the label has been laid out in its final font before it
    // is measured.
    test_support::process_pending_events();
    const wxString text = window->static_text->GetLabelText();
    // Only the text up to the first newline is measured; the label must be at least that wide, or
    // part of the line is cut off.
    EXPECT_GE(window->static_text->GetSize().x, window->static_text->GetTextExtent(text.BeforeFirst('\n')).x) << text;
}
