#pragma once
// The sending end of the channel from the worker to the main window. The window
// and the worker's task share it; the window closes it when its destruction
// begins, so a report made later is logged and dropped instead of reaching a
// window that is gone.

#include <functional>
#include <mutex>
#include <optional>

#include <wx/event.h>
#include <wx/string.h>

class SendingEnd {
public:
    explicit SendingEnd(wxEvtHandler* window) : window_(window) {}

    // Queues a ResultEvent on the window from any thread. Never throws: a post
    // that fails, also because the window is gone, becomes one ERROR record.
    void post(wxEventType event, std::optional<wxString> data = std::nullopt) noexcept;

    // Called by the window as its destruction begins; later posts fail.
    void close();

    // Called, when set, on the posting thread as each post is queued, with
    // its event type: the moment a report is made, which its handling may
    // follow much later. Only tests set it.
    static std::function<void(wxEventType event)> at_post_for_tests;

private:
    std::mutex mutex_;
    wxEvtHandler* window_;
};
