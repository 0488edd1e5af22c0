// The success dialog that ends a good update: its fixed layout, and every way
// of dismissing it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/cshelp.h>
#include <wx/display.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "child_process.h"
#include "desktop.h"
#include "dialog_hook.h"
#include "frame_main.h"
#include "main_window_test.h"
#include "test_dialog.h"
#include "wait_for.h"

namespace {

// The dialogs among the main window's children.
std::vector<TestDialog*> success_dialogs(wxWindow* window)
{
    std::vector<TestDialog*> dialogs;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* dialog = dynamic_cast<TestDialog*>(child))
            dialogs.push_back(dialog);
    }
    return dialogs;
}

const wxString title = "Firmware update successful!";

// The X window of this process's visible dialog with that title ("" if none):
// the display may show other programs' windows too.
std::string own_window(const wxString& window_title)
{
    const std::string ids =
        test_support::shell_output("xdotool search --all --onlyvisible --pid " + std::to_string(getpid()) +
                                   " --name '^" + window_title.utf8_string() + "$' 2>/dev/null");
    return ids.substr(0, ids.find('\n'));
}
const wxString message = "New version Firmware (5.05.214) will be\napplied after replug the power cable for dock.";

}  // namespace

using SuccessDialog = MainWindowTest;

TEST_F(SuccessDialog, ShowsPictureTitleMessageAndOneButtonWhereTheFixedLayoutPutsThem)
{
    open_window(false);
    // Nothing shows the button's help text, but a provider lets the test read it.
    wxSimpleHelpProvider help;
    wxHelpProvider* const old_help = wxHelpProvider::Set(&help);

    TestDialog* shown = nullptr;
    wxTEST_DIALOG(window->show_finished_msgbox(), ExpectInspected<TestDialog>([&](TestDialog& dialog) {
                      shown = &dialog;
                      EXPECT_EQ(dialog.GetParent(), window.get());
                      EXPECT_EQ(dialog.GetTitle(), title);
                      EXPECT_EQ(dialog.GetSize(), wxSize(350, 310));
                      // The toolkit adds tab traversal to a dialog's style.
                      EXPECT_EQ(dialog.GetWindowStyleFlag() & ~wxTAB_TRAVERSAL, wxDEFAULT_DIALOG_STYLE);
                      EXPECT_FALSE(dialog.HasFlag(wxRESIZE_BORDER));

                      const wxWindowList& children = dialog.GetChildren();
                      ASSERT_EQ(children.size(), 4u);
                      auto child = children.begin();
                      auto* picture = dynamic_cast<wxStaticBitmap*>(*child++);
                      auto* title_label = dynamic_cast<wxStaticText*>(*child++);
                      auto* message_label = dynamic_cast<wxStaticText*>(*child++);
                      auto* button = dynamic_cast<wxButton*>(*child++);
                      ASSERT_TRUE(picture && title_label && message_label && button);

                      EXPECT_EQ(picture->GetRect(), wxRect(80, 15, 180, 100));
                      EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(180, 100));

                      struct Label {
                          wxStaticText* control;
                          wxString text;
                          wxPoint position;
                          int points;
                          wxFontWeight weight;
                      };
                      for (const Label& label : {Label{title_label, title, {-5, 135}, 13, wxFONTWEIGHT_BOLD},
                                                 Label{message_label, message, {0, 165}, 12, wxFONTWEIGHT_NORMAL}}) {
                          SCOPED_TRACE(label.text.utf8_string());
                          EXPECT_EQ(label.control->GetLabel(), label.text);
                          EXPECT_EQ(label.control->GetPosition(), label.position);
                          EXPECT_TRUE(label.control->HasFlag(wxALIGN_CENTER_HORIZONTAL));
                          EXPECT_FALSE(label.control->HasFlag(wxST_NO_AUTORESIZE));
                          // Setting the font refitted the label to its text.
                          EXPECT_EQ(label.control->GetSize(), label.control->GetBestSize());
                          const wxFont font = label.control->GetFont();
                          EXPECT_EQ(font.GetPointSize(), label.points);
                          EXPECT_EQ(font.GetWeight(), label.weight);
                          EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
                          EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_SWISS);
                          EXPECT_FALSE(font.GetUnderlined());
                      }

                      EXPECT_EQ(button->GetId(), wxID_OK);
                      EXPECT_EQ(button->GetRect(), wxRect(10, 210, 310, 40));
                      EXPECT_EQ(button->GetLabelText(), "Confirm & Exit");  // the ampersand is shown, no mnemonic
                      EXPECT_EQ(button->GetLabel(), "Confirm && Exit");
                      EXPECT_EQ(button->GetHelpText(), "Click this button to exit flashing program.");
                      EXPECT_TRUE(button->GetToolTipText().empty());
                      EXPECT_EQ(dialog.GetDefaultItem(), button);
                  }));
    wxHelpProvider::Set(old_help);

    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(success_dialogs(window), std::vector<TestDialog*>{shown});  // kept, hidden, until the window goes
    EXPECT_FALSE(shown->IsShown());
}

TEST_F(SuccessDialog, EveryWayOfDismissingItReturnsOnceAndLeavesItHidden)
{
    open_window(false);
    window->Move(0, 0);  // so that centred on the screen differs from centred on the window

    struct Way {
        const char* name;
        std::function<void(TestDialog&)> dismiss;
    };
    const Way ways[] = {
        {"button",
         [](TestDialog& dialog) {
             wxWindow* button = dialog.FindWindow(wxID_OK);
             wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
             click.SetEventObject(button);
             button->HandleWindowEvent(click);
         }},
        {"Enter",
         [](TestDialog& dialog) {
             // A real key press through the display, handled when the modal loop goes on.
             const std::string window = own_window(dialog.GetTitle());
             ASSERT_FALSE(window.empty());
             test_support::press_key(window, "Return");
         }},
        {"Escape",
         [](TestDialog& dialog) {
             wxKeyEvent key(wxEVT_CHAR_HOOK);
             key.m_keyCode = WXK_ESCAPE;
             key.SetEventObject(&dialog);
             dialog.HandleWindowEvent(key);
         }},
        {"close box", [](TestDialog& dialog) { dialog.Close(); }},
    };

    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::vector<TestDialog*> before = success_dialogs(window);
        TestDialog* shown = nullptr;
        int dismissals = 0;
        wxTheApp->CallAfter([&] {
            // Runs inside the dialog's modal loop.
            ASSERT_TRUE(test_support::wait_for([&] {
                for (TestDialog* dialog : success_dialogs(window)) {
                    if (dialog->IsShown())
                        shown = dialog;
                }
                return shown != nullptr;
            }));
            EXPECT_TRUE(shown->IsModal());
            const wxRect screen = wxDisplay(shown).GetClientArea();
            const wxSize size = shown->GetSize();
            EXPECT_EQ(size, wxSize(350, 310));
            EXPECT_EQ(shown->GetPosition(),
                      wxPoint(screen.x + (screen.width - size.x) / 2, screen.y + (screen.height - size.y) / 2));
            EXPECT_TRUE(test_support::wait_for([&] { return wxWindow::FindFocus() == shown->FindWindow(wxID_OK); },
                                               std::chrono::seconds(5)));
            ++dismissals;
            way.dismiss(*shown);
        });
        // Ends a dialog that its way did not end, so that the fault fails the test instead of hanging it.
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (TestDialog* dialog : success_dialogs(window)) {
                if (dialog->IsModal()) {
                    ADD_FAILURE() << "the dialog is still open";
                    dialog->EndModal(wxID_CANCEL);
                }
            }
        });
        guard.StartOnce(30000);
        window->show_finished_msgbox();
        guard.Stop();

        EXPECT_EQ(dismissals, 1);
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->IsShown());
        EXPECT_EQ(shown->GetReturnCode(), wxID_OK);
        std::vector<TestDialog*> after = before;
        after.push_back(shown);
        EXPECT_EQ(success_dialogs(window), after);
    }
}
