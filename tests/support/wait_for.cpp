/*
 * Bounded polling for GUI tests: wait_for drains the wxWidgets event queue, checks the condition,
 * and sleeps 5 ms between tries until the deadline passes.
 */
#include "wait_for.h"

#include <thread>

#include <wx/app.h>
#include <wx/utils.h>

namespace test_support {

void process_pending_events()
{
    wxTheApp->ProcessPendingEvents();
    wxYield();
    // The queue is drained again after wxYield because handlers run during the yield can post new
    // events.
    wxTheApp->ProcessPendingEvents();
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        process_pending_events();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace test_support
