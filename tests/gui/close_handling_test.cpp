// Closing the main window: before the flash the user is asked, and the window
// stays unless they answer "&Quit"; after the flash it closes without a word.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "dialog_hook.h"
#include "frame_main.h"
#include "logging.h"
#include "main_window_test.h"
#include "values.h"
#include "wait_for.h"

namespace {

// What the exit question showed, and the main window's buttons meanwhile.
struct QuestionShown {
    wxString message;
    wxString caption;
    long style = 0;
    wxString yes_label;
    wxString no_label;
    wxWindow* parent = nullptr;
    bool next_enabled = true;
    bool exit_enabled = true;
};

// Answers the exit question and notes what it looked like.
class AnswerExitQuestion : public wxExpectModalBase<wxMessageDialog, AnswerExitQuestion> {
public:
    AnswerExitQuestion(int answer, const FrameMain* window, std::vector<QuestionShown>* shown)
        : answer_(answer), window_(window), shown_(shown)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        shown_->push_back({dialog->GetMessage(), dialog->GetCaption(), dialog->GetMessageDialogStyle(),
                           dialog->GetYesLabel(), dialog->GetNoLabel(), dialog->GetParent(),
                           window_->process_btn->IsEnabled(), window_->exit_btn->IsEnabled()});
        return answer_;
    }

private:
    int answer_;
    const FrameMain* window_;
    std::vector<QuestionShown>* shown_;
};

constexpr int quit = wxID_YES;
constexpr int dont_quit = wxID_NO;

// The toolkit keeps a custom label with its own mnemonic mark.
#ifdef __WXGTK__
const wxString quit_label = "_Quit";
const wxString dont_quit_label = "_Don't quit";
#else
const wxString quit_label = "&Quit";
const wxString dont_quit_label = "&Don't quit";
#endif

// The two ways the program itself asks the window to close: Close(), which
// is also what the close box and the system menu's Close do, and "Exit".
enum class CloseRequest { close, exit_click };

void PrintTo(CloseRequest how, std::ostream* out)
{
    *out << (how == CloseRequest::close ? "Close()" : "a click on Exit");
}

void request_close(FrameMain* window, CloseRequest how)
{
    if (how == CloseRequest::close) {
        window->Close();
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, window->exit_btn->GetId());
    click.SetEventObject(window->exit_btn);
    window->exit_btn->ProcessWindowEvent(click);
}

// Keeps every thread of the worker pool busy until release(), so that the
// window's unpacking task waits in the queue: tasks start in the order given,
// and these are more than the pool has threads.
class HeldWorkerPool {
public:
    HeldWorkerPool()
    {
        for (int i = 0; i < 4; ++i)
            FrameMain::executor->submit([gate = gate_] { gate.wait(); });
    }
    ~HeldWorkerPool() { release(); }

    void release()
    {
        if (!released_)
            go_.set_value();
        released_ = true;
    }

private:
    std::promise<void> go_;
    std::shared_future<void> gate_ = go_.get_future().share();
    bool released_ = false;
};

// The log's records with their levels while the object lives.
class LogRecords {
public:
    LogRecords() { root_log().sinks().push_back(sink_); }
    ~LogRecords()
    {
        auto& sinks = root_log().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }

    std::vector<spdlog::details::log_msg_buffer> all() { return sink_->last_raw(); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
};

}  // namespace

using CloseHandling = MainWindowTest;

TEST_F(CloseHandling, BeforeTheFlashTheExitQuestionIsAskedWithBothButtonsDisabled)
{
    open_window();
    std::vector<QuestionShown> shown;
    bool close_result = false;
    wxTEST_DIALOG(close_result = window->Close(), AnswerExitQuestion(dont_quit, window.get(), &shown));

    ASSERT_EQ(shown.size(), 1u);
    const QuestionShown& question = shown.front();
    EXPECT_EQ(question.message, "Firmware flashing did not finish.\nDo you really want to exit?");
    EXPECT_EQ(question.caption, "Exit confirmation");
    // No Cancel, and Yes ("&Quit") stays the default button that Enter picks.
    EXPECT_EQ(question.style, wxYES_NO | wxICON_WARNING);
    EXPECT_EQ(question.yes_label, quit_label);
    EXPECT_EQ(question.no_label, dont_quit_label);
    EXPECT_EQ(question.parent, window.get());
    EXPECT_FALSE(question.next_enabled);
    EXPECT_FALSE(question.exit_enabled);
    // The request was consumed, not refused.
    EXPECT_TRUE(close_result);
}

class CloseRequests : public MainWindowTest, public testing::WithParamInterface<CloseRequest> {};

TEST_P(CloseRequests, QuitDestroysTheWindowOnceTheHandlerHasReturned)
{
    open_window();
    std::vector<QuestionShown> shown;
    wxTEST_DIALOG(request_close(window.get(), GetParam()), AnswerExitQuestion(quit, window.get(), &shown));

    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(window) << "deleted only after the pending events";
    EXPECT_TRUE(wait_until_window_gone());
}

TEST_P(CloseRequests, DontQuitLeavesTheWindowAsItWasWithBothButtonsEnabled)
{
    open_window();
    window->state_machine = FrameMain::State::checking_vmm5210;  // as after a failed device check
    std::vector<QuestionShown> shown;
    wxTEST_DIALOG(request_close(window.get(), GetParam()), AnswerExitQuestion(dont_quit, window.get(), &shown));
    test_support::process_pending_events();

    EXPECT_EQ(shown.size(), 1u);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->IsShown());
    EXPECT_TRUE(window->process_btn->IsEnabled());
    EXPECT_TRUE(window->exit_btn->IsEnabled());
    EXPECT_EQ(window->static_text->GetLabelText(), Tolvane::_message_text);
    EXPECT_EQ(window->state_machine, FrameMain::State::checking_vmm5210);
    EXPECT_FALSE(wxIsBusy());
}

TEST_P(CloseRequests, AfterTheFlashTheWindowIsDestroyedWithoutAQuestion)
{
    open_window();
    // As the flashing step leaves it.
    window->firmware_flashed = true;
    window->process_btn->Disable();
    window->exit_btn->Disable();

    // A question shown by mistake is answered "&Don't quit", so the test fails
    // at once instead of waiting on a real dialog.
    std::vector<QuestionShown> shown;
    wxTEST_DIALOG(request_close(window.get(), GetParam()),
                  AnswerExitQuestion(dont_quit, window.get(), &shown).Optional());

    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(wait_until_window_gone());
}

INSTANTIATE_TEST_SUITE_P(CloseHandling, CloseRequests, testing::Values(CloseRequest::close, CloseRequest::exit_click),
                         [](const testing::TestParamInfo<CloseRequest>& info) {
                             return info.param == CloseRequest::close ? "Close" : "ExitButton";
                         });

TEST_F(CloseHandling, DontQuitThenASecondCloseAsksAgainAndQuitCloses)
{
    open_window();
    std::vector<QuestionShown> shown;
    wxTEST_DIALOG(
        {
            window->Close();
            window->Close();
        },
        AnswerExitQuestion(dont_quit, window.get(), &shown), AnswerExitQuestion(quit, window.get(), &shown));

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].message, shown[0].message);
    EXPECT_FALSE(shown[1].next_enabled);
    EXPECT_FALSE(shown[1].exit_enabled);
    EXPECT_TRUE(wait_until_window_gone());
}

TEST_F(CloseHandling, DontQuitDuringTheUnpackingEnablesNextAtOnce)
{
    HeldWorkerPool held;
    open_window(false);
    ASSERT_FALSE(window->process_btn->IsEnabled());

    std::vector<QuestionShown> shown;
    wxTEST_DIALOG(window->Close(), AnswerExitQuestion(dont_quit, window.get(), &shown));
    test_support::process_pending_events();

    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(window->process_btn->IsEnabled());
    EXPECT_TRUE(window->exit_btn->IsEnabled());
    // The status line and the busy cursor wait for the worker's reports.
    EXPECT_EQ(window->static_text->GetLabel(), Tolvane::_message_check_system_text);
    EXPECT_TRUE(wxIsBusy());

    held.release();
    EXPECT_TRUE(test_support::wait_for([this] { return !window->wait; }));
    EXPECT_TRUE(
        test_support::wait_for([this] { return window->static_text->GetLabelText() == Tolvane::_message_text; }));
    EXPECT_FALSE(wxIsBusy());
}

TEST_F(CloseHandling, QuitDuringTheUnpackingClosesAtOnceAndTheWorkersReportsAreDropped)
{
    HeldWorkerPool held;
    open_window(false);
    std::vector<QuestionShown> shown;
    wxTEST_DIALOG(window->Close(), AnswerExitQuestion(quit, window.get(), &shown));
    ASSERT_TRUE(wait_until_window_gone());
    EXPECT_FALSE(wxIsBusy());

    LogRecords records;
    held.release();
    FrameMain::executor->wait_until_idle();
    test_support::process_pending_events();

    // One ERROR record with its stack trace for each of the three reports;
    // nothing reaches the deleted window.
    const auto all = records.all();
    ASSERT_EQ(all.size(), 3u);
    static const std::regex first_frame(R"(^ ?0# .+)");
    for (const auto& record : all) {
        EXPECT_EQ(record.level, spdlog::level::err);
        const std::string text(record.payload.data(), record.payload.size());
        const auto line_end = text.find('\n');
        ASSERT_NE(line_end, std::string::npos) << text;
        EXPECT_EQ(text.substr(0, line_end), "cannot post to the main window: it no longer exists");
        const std::string trace = text.substr(line_end + 1);
        EXPECT_TRUE(std::regex_search(trace, first_frame)) << trace;
        EXPECT_NE(trace.find("SendingEnd::post"), std::string::npos) << trace;
    }
    EXPECT_FALSE(wxTheApp->HasPendingEvents());
    EXPECT_FALSE(wxIsBusy());
}
