// The channel from any thread to the main window: posts are handled later, in
// order, on the GUI thread; what each event type does to the window; and what
// happens to events that can no longer reach it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "frame_main.h"
#include "main_window_test.h"
#include "result_event.h"
#include "values.h"
#include "wait_for.h"

namespace {

// One handled event as the window looked when its handler was about to run.
struct Delivery {
    // Type of the handled event, compared with type_of of the expected identifier.
    wxEventType type;
    std::optional<wxString> data;
    // Thread the handler ran on, checked to be the GUI thread.
    std::thread::id thread;
    bool busy;
    // Whether process_btn was enabled at that moment.
    bool next_enabled;
    wxString status;
};

// Notes every delivery of the given event types to the window, then lets the
// window's own handler run: a handler bound later is called first, and the
// window's handler has run by the time the delivery is seen here.
void record_deliveries(FrameMain* window, std::vector<Delivery>& deliveries,
                       std::initializer_list<const wxWindowIDRef*> types)
{
    for (const wxWindowIDRef* type : types) {
        // The vector is captured by reference, so it has to outlive every delivery to this window.
        window->Bind(result_event_type(*type), [window, &deliveries](ResultEvent& event) {
            deliveries.push_back({event.GetEventType(), event.data, std::this_thread::get_id(), wxIsBusy(),
                                  window->process_btn->IsEnabled(), window->static_text->GetLabel()});
            // Without Skip the window's own handler would not run, and the window would never
            // change.
            event.Skip();
        });
    }
}

// Runs an event loop of its own, as the main loop does, until `done` holds or
// the time is up; true when `done` held.
bool run_event_loop_until(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    wxGUIEventLoop loop;
    wxTimer check;
    // The timer wakes the loop every 5 ms, so done is rechecked even when no other event arrives;
    // ScheduleExit lets Run return.
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done() || std::chrono::steady_clock::now() >= deadline)
            loop.ScheduleExit();
    });
    check.Start(5);
    loop.Run();
    // Evaluated again after the loop, so a loop that ended at the deadline returns false.
    return done();
}

wxEventType type_of(const wxWindowIDRef& type)
{
    // The identifier's value is the event type, so it compares equal to GetEventType.
    return type.GetValue();
}

}  // namespace

using EventChannel = MainWindowTest;

TEST_F(EventChannel, PostsFromAnotherThreadAreHandledInTheirOrderOnTheGuiThread)
{
    open_window();
    std::vector<Delivery> deliveries;
    record_deliveries(window.get(), deliveries,
                      {&FrameMain::EVT_GUI_STATIC_TEXT_UPDATE, &FrameMain::EVT_GUI_EXIT_BTN_DISABLE});

    // Fifty text reports plus one exit-button report make 51 deliveries.
    constexpr int reports = 50;
    {
        // The GUI thread handles events while the sender is still posting.
        std::jthread sender([target = window.get()] {
            for (int i = 0; i < reports; ++i)
                target->post_message(FrameMain::EVT_GUI_STATIC_TEXT_UPDATE, wxString::Format("report %d", i));
            target->post_message(FrameMain::EVT_GUI_EXIT_BTN_DISABLE);
        });
        // The jthread joins at the end of this block, so the sender has finished before the checks
        // below.
        EXPECT_TRUE(test_support::wait_for([&] { return deliveries.size() == reports + 1; }));
    }

    // Asserted rather than expected, so the indexing below stays in range.
    ASSERT_EQ(deliveries.size(), reports + 1u);
    for (int i = 0; i < reports; ++i) {
        EXPECT_EQ(deliveries[i].type, type_of(FrameMain::EVT_GUI_STATIC_TEXT_UPDATE));
        EXPECT_EQ(deliveries[i].data, wxString::Format("report %d", i));
    }
    EXPECT_EQ(deliveries.back().type, type_of(FrameMain::EVT_GUI_EXIT_BTN_DISABLE));
    // Every handler ran on the test's own thread, the GUI thread, whichever thread posted.
    for (const Delivery& delivery : deliveries)
        EXPECT_EQ(delivery.thread, std::this_thread::get_id());
    // The last report's text is the one left showing.
    EXPECT_EQ(window->static_text->GetLabel(), wxString::Format("report %d", reports - 1));
    EXPECT_FALSE(window->exit_btn->IsEnabled());
}

TEST_F(EventChannel, WorkerReportsMadeBeforeTheEventLoopRunsAreHandledInOrderWhenItRuns)
{
    // The window is created without open_window, so no event has been handled yet.
    window = new FrameMain();
    std::vector<Delivery> deliveries;
    record_deliveries(window.get(), deliveries,
                      {&FrameMain::EVT_GUI_WAIT_CURSOR_DISABLE, &FrameMain::EVT_GUI_PROCESS_BTN_ENABLE,
                       &FrameMain::EVT_GUI_STATIC_TEXT_UPDATE});
    FrameMain::executor->wait_until_idle();  // the worker has made all three reports

    EXPECT_TRUE(deliveries.empty());
    // Until the reports are handled, the busy cursor is held and the button stays disabled.
    EXPECT_TRUE(wxIsBusy());
    EXPECT_FALSE(window->process_btn->IsEnabled());

    window->Show(true);
    ASSERT_TRUE(run_event_loop_until([&] { return deliveries.size() == 3; }));

    // Each handler finds the effects of the reports before it, and only those.
    const wxString checking = Tolvane::_message_check_system_text;
    EXPECT_EQ(deliveries[0].type, type_of(FrameMain::EVT_GUI_WAIT_CURSOR_DISABLE));
    // Snapshots are taken before the window's handler runs, so the cursor-disable event still
    // finds the cursor busy.
    EXPECT_TRUE(deliveries[0].busy);
    EXPECT_EQ(deliveries[1].type, type_of(FrameMain::EVT_GUI_PROCESS_BTN_ENABLE));
    EXPECT_FALSE(deliveries[1].busy);
    // The cursor is gone by now, but the button is not enabled yet.
    EXPECT_FALSE(deliveries[1].next_enabled);
    EXPECT_EQ(deliveries[2].type, type_of(FrameMain::EVT_GUI_STATIC_TEXT_UPDATE));
    EXPECT_TRUE(deliveries[2].next_enabled);
    // The button is enabled, and the status still shows the checking text until this text update
    // runs.
    EXPECT_EQ(deliveries[2].status, checking);

    EXPECT_EQ(window->static_text->GetLabelText(), Tolvane::_message_text);
    EXPECT_FALSE(wxIsBusy());
    // wait is cleared together with the busy cursor.
    EXPECT_FALSE(window->wait);
}

TEST_F(EventChannel, EventsStillQueuedWhenTheWindowIsDeletedAreDiscarded)
{
    open_window();
    std::vector<Delivery> deliveries;
    record_deliveries(window.get(), deliveries,
                      {&FrameMain::EVT_GUI_STATIC_TEXT_UPDATE, &FrameMain::EVT_GUI_WAIT_CURSOR_ENABLE});
    // Both posts are still queued when the window is destroyed.
    window->post_message(FrameMain::EVT_GUI_STATIC_TEXT_UPDATE, wxString("never shown"));
    window->post_message(FrameMain::EVT_GUI_WAIT_CURSOR_ENABLE);

    // The idle pass deletes a destroyed window; a post that came in after the
    // last round of pending events is still queued on it then.
    window->Destroy();
    wxTheApp->ProcessIdle();
    // The frame is deleted by the idle pass.
    ASSERT_FALSE(window);

    // The queued events are gone with the window: no handler runs, and the cursor-enable event
    // never makes the cursor busy.
    test_support::process_pending_events();
    EXPECT_TRUE(deliveries.empty());
    EXPECT_FALSE(wxTheApp->HasPendingEvents());
    EXPECT_FALSE(wxIsBusy());
}

TEST_F(EventChannel, APostMadeInsideAHandlerIsHandledAfterThatHandlerReturned)
{
    open_window();
    std::vector<std::string> order;
    wxString status_right_after_post;
    window->Bind(result_event_type(FrameMain::EVT_GUI_EXIT_BTN_DISABLE), [&](ResultEvent& event) {
        // Posting from inside a handler only queues the event; it does not run it here.
        window->post_message(FrameMain::EVT_GUI_STATIC_TEXT_UPDATE, wxString("posted inside"));
        status_right_after_post = window->static_text->GetLabel();
        order.push_back("outer handler returns");
        event.Skip();
    });
    window->Bind(result_event_type(FrameMain::EVT_GUI_STATIC_TEXT_UPDATE), [&](ResultEvent& event) {
        order.push_back("inner event handled");
        event.Skip();
    });

    window->post_message(FrameMain::EVT_GUI_EXIT_BTN_DISABLE);
    ASSERT_TRUE(test_support::wait_for([&] { return order.size() == 2; }));

    EXPECT_EQ(order, (std::vector<std::string>{"outer handler returns", "inner event handled"}));
    // The label still held its earlier text right after the post.
    EXPECT_EQ(status_right_after_post, Tolvane::_message_text);
    EXPECT_EQ(window->static_text->GetLabel(), "posted inside");
}

TEST_F(EventChannel, StatusLineShowsANonEmptyPayloadExactlyAsGiven)
{
    struct Case {
        const char* name;
        std::optional<wxString> payload;
        wxString shown;  // GetLabelText: what the user reads
        wxString label;  // GetLabel: an ampersand that is shown is stored doubled
    };
    // An empty text and no payload at all both leave the status alone, while any other text
    // replaces it verbatim.
    const Case cases[] = {
        {"the empty text keeps the status", wxString(), "before", "before"},
        {"no payload keeps the status", std::nullopt, "before", "before"},
        {"a text of blanks replaces it", wxString("   "), "   ", "   "},
        {"an ampersand is shown, not taken as a mnemonic", wxString("Save & Exit"), "Save & Exit", "Save && Exit"},
    };
    open_window();
    std::vector<Delivery> deliveries;
    record_deliveries(window.get(), deliveries, {&FrameMain::EVT_GUI_STATIC_TEXT_UPDATE});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status is reset before each case so that "before" marks an unchanged label.
        window->static_text->SetLabelText("before");
        deliveries.clear();
        window->post_message(FrameMain::EVT_GUI_STATIC_TEXT_UPDATE, c.payload);
        // Exactly one delivery per post; clearing the vector first keeps the count per case.
        ASSERT_TRUE(test_support::wait_for([&] { return deliveries.size() == 1; }));
        EXPECT_EQ(window->static_text->GetLabelText(), c.shown);
        EXPECT_EQ(window->static_text->GetLabel(), c.label);
    }
}

TEST_F(EventChannel, BusyCursorEventsKeepExactlyOneBusyCursor)
{
    using Type = const wxWindowIDRef*;
    const Type on = &FrameMain::EVT_GUI_WAIT_CURSOR_ENABLE;
    const Type off = &FrameMain::EVT_GUI_WAIT_CURSOR_DISABLE;
    struct Case {
        const char* name;
        std::vector<Type> events;
        std::vector<bool> busy_after_each;
    };
    // Cases run in order on one window, and each ends not busy, so the next starts from the same
    // state.
    const Case cases[] = {
        {"ending it twice in a row is harmless", {on, off, off}, {true, false, false}},
        {"starting it while busy stays busy, and one end ends it", {on, on, off}, {true, true, false}},
        {"ending it when none is held changes nothing", {off, on, off}, {false, true, false}},
    };
    open_window();
    // Each case's expectations assume the cursor starts out free.
    ASSERT_FALSE(wxIsBusy());
    std::vector<Delivery> deliveries;
    record_deliveries(window.get(), deliveries, {on, off});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            deliveries.clear();
            window->post_message(*c.events[i]);
            ASSERT_TRUE(test_support::wait_for([&] { return deliveries.size() == 1; }));
            EXPECT_EQ(wxIsBusy(), c.busy_after_each[i]) << "after event " << i;
            // wait is truthy exactly when a busy cursor is held.
            EXPECT_EQ(static_cast<bool>(window->wait), c.busy_after_each[i]) << "after event " << i;
        }
    }
}

TEST_F(EventChannel, ButtonEventsSetTheirOneButtonWhateverItsState)
{
    struct Case {
        const wxWindowIDRef* type;
        // Member pointers let one table name both the button an event targets and the one it must
        // leave alone.
        wxButton* FrameMain::*button;
        wxButton* FrameMain::*other;
        bool enabled_after;
    };
    const Case cases[] = {
        {&FrameMain::EVT_GUI_PROCESS_BTN_DISABLE, &FrameMain::process_btn, &FrameMain::exit_btn, false},
        {&FrameMain::EVT_GUI_PROCESS_BTN_ENABLE, &FrameMain::process_btn, &FrameMain::exit_btn, true},
        {&FrameMain::EVT_GUI_EXIT_BTN_DISABLE, &FrameMain::exit_btn, &FrameMain::process_btn, false},
        {&FrameMain::EVT_GUI_EXIT_BTN_ENABLE, &FrameMain::exit_btn, &FrameMain::process_btn, true},
    };
    open_window();
    std::vector<Delivery> deliveries;
    // One recording binding per event type.
    for (const Case& c : cases)
        record_deliveries(window.get(), deliveries, {c.type});

    for (const Case& c : cases) {
        // Each event is tried from both enabled and disabled, so it sets its button rather than
        // toggling it.
        for (const bool enabled_before : {false, true}) {
            SCOPED_TRACE(testing::Message() << (window.get()->*c.button)->GetLabel() << " enabled before: "
                                            << enabled_before << ", enabled after: " << c.enabled_after);
            (window.get()->*c.button)->Enable(enabled_before);
            (window.get()->*c.other)->Enable(enabled_before);
            deliveries.clear();
            window->post_message(*c.type);
            ASSERT_TRUE(test_support::wait_for([&] { return deliveries.size() == 1; }));
            EXPECT_EQ((window.get()->*c.button)->IsEnabled(), c.enabled_after);
            // The other button keeps the state it was given.
            EXPECT_EQ((window.get()->*c.other)->IsEnabled(), enabled_before);
        }
    }
}

TEST_F(EventChannel, PictureUpdateChangesNothing)
{
    open_window();
    // The bitmap and label are kept for comparison after the event.
    const wxBitmap picture = window->bitmap_sop->GetBitmap();
    const wxString status = window->static_text->GetLabel();
    std::vector<Delivery> deliveries;
    record_deliveries(window.get(), deliveries, {&FrameMain::EVT_GUI_SOP_BMP_UPDATE});

    window->post_message(FrameMain::EVT_GUI_SOP_BMP_UPDATE, wxString("ignored"));
    ASSERT_TRUE(test_support::wait_for([&] { return deliveries.size() == 1; }));

    // IsSameAs compares the bitmap data itself, so even an equal-looking new bitmap would fail.
    EXPECT_TRUE(window->bitmap_sop->GetBitmap().IsSameAs(picture));
    EXPECT_EQ(window->static_text->GetLabel(), status);
    // Both buttons are expected to stay enabled as open_window left them.
    EXPECT_TRUE(window->process_btn->IsEnabled());
    EXPECT_TRUE(window->exit_btn->IsEnabled());
    EXPECT_FALSE(wxIsBusy());
}

TEST(ResultEventCopy, TheQueuedCopyHoldsItsOwnCopyOfThePayload)
{
    const wxEventType type = type_of(FrameMain::EVT_GUI_STATIC_TEXT_UPDATE);
    const ResultEvent original(type, Tolvane::_message_text);
    // Clone is what a post queues, so the copy is what the GUI thread's handler receives.
    const std::unique_ptr<wxEvent> copy(original.Clone());

    // The copy must stay a ResultEvent, not a plain wxEvent, or the payload would be lost.
    const auto* result = dynamic_cast<const ResultEvent*>(copy.get());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetEventType(), type);
    ASSERT_TRUE(result->data);
    EXPECT_EQ(*result->data, Tolvane::_message_text);
    // The sending thread and the GUI thread never share string storage.
    EXPECT_NE(result->data->wx_str(), original.data->wx_str());
    // Handled by the window it is posted to, never passed on to a parent.
    EXPECT_FALSE(result->IsCommandEvent());

    // Without a payload the clone's optional stays empty instead of holding an empty text.
    const std::unique_ptr<wxEvent> bare(ResultEvent(type).Clone());
    EXPECT_FALSE(static_cast<const ResultEvent&>(*bare).data);
}
