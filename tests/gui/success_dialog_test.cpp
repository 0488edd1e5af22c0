// The success dialog that ends a good update: its fixed layout, its labels as
// they are really shown (a text too wide for the dialog gets a smaller font),
// and every way of dismissing it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/cshelp.h>
#include <wx/dcclient.h>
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

// The size of a text in a font on this display, measured by a device context
// rather than by the label that shows it.
wxSize text_size(wxWindow& window, const wxString& text, const wxFont& font)
{
    wxClientDC dc(&window);
    dc.SetFont(font);
    return dc.GetMultiLineTextExtent(text);
}

int text_width(wxWindow& window, const wxString& text, const wxFont& font)
{
    return text_size(window, text, font).x;
}

const int made_width = 350;  // both labels are made as wide as the dialog

// The point size a label must have in the shown dialog: its own size where
// its text fits the dialog's width, else the largest smaller size at which it
// fits, but never less than 8.
int fitting_points(wxWindow& dialog, const wxString& text, wxFont font, int own_points)
{
    int points = own_points;
    for (; points > 8; --points) {
        font.SetPointSize(points);
        if (text_width(dialog, text, font) <= dialog.GetClientSize().x)
            break;
    }
    return points;
}

struct LabelLook {
    wxPoint position;
    int points;  // before any shrinking
    wxFontWeight weight;
};
const LabelLook title_look{{-5, 135}, 13, wxFONTWEIGHT_BOLD};
const LabelLook message_look{{0, 165}, 12, wxFONTWEIGHT_NORMAL};

// Checks a label of the shown dialog: in its place, in its font at the size
// that fits, and as wide as its text in that font. Returns the point size.
int expect_fitted(wxWindow& dialog, wxStaticText& label, const LabelLook& look)
{
    const wxFont font = label.GetFont();
    const wxSize text = text_size(dialog, label.GetLabel(), font);
    const int width = text.x;
    SCOPED_TRACE(label.GetLabel().utf8_string() + ": " + std::to_string(font.GetPointSize()) + " points, " +
                 std::to_string(width) + " pixels wide, dialog " + std::to_string(dialog.GetClientSize().x));
    EXPECT_EQ(label.GetPosition(), look.position);
    EXPECT_EQ(font.GetPointSize(), fitting_points(dialog, label.GetLabel(), font, look.points));
    EXPECT_EQ(font.GetWeight(), look.weight);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_SWISS);
    EXPECT_FALSE(font.GetUnderlined());
    // Nothing of the text is cut off by the label; the label is no wider than
    // its text (one pixel of the toolkit's slack aside) or than it was made.
    EXPECT_GE(label.GetSize().x, width);
    EXPECT_GE(label.GetSize().y, text.y);
    EXPECT_LE(label.GetSize().x, std::max(width + 1, made_width));
    return font.GetPointSize();
}

// The title and message labels of a success dialog.
std::pair<wxStaticText*, wxStaticText*> labels_of(TestDialog& dialog)
{
    std::vector<wxStaticText*> labels;
    for (wxWindow* child : dialog.GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child))
            labels.push_back(label);
    }
    if (labels.size() != 2)
        return {nullptr, nullptr};
    return {labels[0], labels[1]};
}

// Runs `show`, which shows a success dialog of the window modally, looks at
// the dialog from inside its modal loop once it is on the screen, and ends it.
void inspect_while_shown(FrameMain& window, const std::function<void()>& show,
                         const std::function<void(TestDialog&)>& inspect)
{
    bool inspected = false;
    wxTheApp->CallAfter([&] {
        TestDialog* shown = nullptr;
        const bool found = test_support::wait_for([&] {
            for (TestDialog* dialog : success_dialogs(&window)) {
                if (dialog->IsShown() && dialog->IsModal())
                    shown = dialog;
            }
            return shown != nullptr;
        });
        if (!found)
            return;  // the guard ends whatever is open
        inspect(*shown);
        inspected = true;
        shown->EndModal(wxID_OK);
    });
    // Ends a dialog that the inspection did not end, so that the fault fails the test instead of hanging it.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (TestDialog* dialog : success_dialogs(&window)) {
            if (dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
        }
    });
    guard.StartOnce(30000);
    show();
    guard.Stop();
    EXPECT_TRUE(inspected) << "the dialog was never shown";
}

// A line of words just wider than `factor` times the width in the font, and
// at no size down to 8 points within a few pixels of the width, where two
// ways of measuring a text might round apart.
wxString line_wider_than(wxWindow& window, wxFont font, int width, double factor)
{
    const int points = font.GetPointSize();
    const auto clear_of_the_width = [&](const wxString& line) {
        bool clear = true;
        for (int size = 8; size <= points; ++size) {
            font.SetPointSize(size);
            clear = clear && std::abs(text_width(window, line, font) - width) > 3;
        }
        font.SetPointSize(points);
        return clear;
    };
    const wxString words = "Wide wide wide ";
    wxString line;
    for (size_t letter = 0; text_width(window, line, font) <= width * factor || !clear_of_the_width(line); ++letter)
        line += words[letter % words.size()];
    return line;
}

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

TEST_F(SuccessDialog, AsShownItsLabelsKeepTheirPlaceAndFontWhereTheTextFitsElseTheLargestSizeThatFits)
{
    open_window(false);
    inspect_while_shown(
        *window, [&] { window->show_finished_msgbox(); },
        [](TestDialog& dialog) {
            EXPECT_EQ(dialog.GetSize(), wxSize(350, 310));
            const auto [title_label, message_label] = labels_of(dialog);
            ASSERT_TRUE(title_label && message_label);
            EXPECT_EQ(title_label->GetLabel(), title);
            EXPECT_EQ(message_label->GetLabel(), message);
            expect_fitted(dialog, *title_label, title_look);
            expect_fitted(dialog, *message_label, message_look);
        });
}

TEST_F(SuccessDialog, AsShownATextWiderThanTheDialogShrinksUntilItFitsButNotBelowEightPoints)
{
    open_window(false);
    const wxFont title_font(13, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
    const wxFont message_font(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);

    enum class Outcome { own_size, smaller, eight_points };
    struct Case {
        const char* name;
        wxString title;
        wxString message;
        Outcome title_outcome;
        Outcome message_outcome;
    };
    // A quarter wider than the dialog: too wide at 11 points and more, narrow enough at 8.
    const wxString wide_title = line_wider_than(*window, title_font, made_width, 1.25);
    const wxString wide_message = line_wider_than(*window, message_font, made_width, 1.25);
    const wxString endless_message = line_wider_than(*window, message_font, made_width, 3);
    const Case cases[] = {
        {"short texts", "Done!", "Short.\nTwo lines.", Outcome::own_size, Outcome::own_size},
        {"wide title", wide_title, "Short.", Outcome::smaller, Outcome::own_size},
        {"wide message", "Done!", "Short first line.\n" + wide_message, Outcome::own_size, Outcome::smaller},
        {"message too wide even at 8 points", "Done!", endless_message, Outcome::own_size, Outcome::eight_points},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        inspect_while_shown(
            *window,
            [&] {
                auto* dialog = new TestDialog(window, wxID_ANY, test.message, test.title);
                dialog->ShowModal();
                dialog->Destroy();
            },
            [&](TestDialog& dialog) {
                const auto [title_label, message_label] = labels_of(dialog);
                ASSERT_TRUE(title_label && message_label);
                for (const auto& [label, look, outcome] :
                     {std::tuple{title_label, title_look, test.title_outcome},
                      std::tuple{message_label, message_look, test.message_outcome}}) {
                    const int points = expect_fitted(dialog, *label, look);
                    switch (outcome) {
                        case Outcome::own_size:
                            EXPECT_EQ(points, look.points);
                            break;
                        case Outcome::smaller:
                            EXPECT_GT(points, 8);
                            EXPECT_LT(points, look.points);
                            EXPECT_LE(label->GetSize().x, dialog.GetClientSize().x);
                            break;
                        case Outcome::eight_points:
                            EXPECT_EQ(points, 8);
                            EXPECT_GT(label->GetSize().x, dialog.GetClientSize().x);
                            break;
                    }
                }
            });
    }
}
