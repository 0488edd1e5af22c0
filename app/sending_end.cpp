/*
 * Posts worker reports to the window under a mutex that close() also takes, so each post either
 * queues before close() or finds the window gone.
 */
#include "sending_end.h"

#include "logging.h"
#include "program_error.h"
#include "result_event.h"

std::function<void(wxEventType event)> SendingEnd::at_post_for_tests;

void SendingEnd::post(wxEventType event, std::optional<wxString> data) noexcept
{
    try {
        const ResultEvent result(event, std::move(data));
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            if (window_ != nullptr) {
                if (at_post_for_tests)
                    at_post_for_tests(event);
                wxPostEvent(window_, result);  // queues a copy made by Clone()
                queued = true;
            }
        }
        // Thrown after the lock is released, so a missing window takes the same logging path as
        // any other failure.
        if (!queued)
            throw ProgramError("cannot post to the main window: it no longer exists");
    } catch (...) {
        // A failing log call is swallowed so that post keeps its noexcept promise.
        try {
            log_current_exception();
        } catch (...) {
            // Nothing is left to report a failed log record to.
        }
    }
}

void SendingEnd::close()
{
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}
