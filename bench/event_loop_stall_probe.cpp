// Benchmark helper: opens the real main window and measures, on the GUI
// thread, the longest gap between two ticks of a 1 ms timer in three phases:
//   start_up   from the first tick until the start-up task's reports are
//              handled (includes the window's first layout and paint);
//   idle       300 ms of the settled window, the timer's own jitter;
//   unpacking  a cold unpacking by the worker, the same task as at start-up
//              after the firmware folder has been deleted, until its reports
//              are handled.
// Prints one line per phase, "phase=<name> longest_gap_ms=<x> ticks=<n>
// measured_ms=<y>", then closes the window. With STALL_PROBE_START_UP_ONLY=1
// in the environment it closes after the first phase (a baseline for memory).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <wx/timer.h>

#include "frame_main.h"
#include "sending_end.h"
#include "startup.h"
#include "values.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

class StallProbe : public wxTimer {
public:
    explicit StallProbe(FrameMain* frame) : frame_(frame)
    {
        // The probe goes with the window.
        frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == frame_) {
                Stop();
                delete this;
            }
            event.Skip();
        });
        Start(1);
    }

    void Notify() override
    {
        const Clock::time_point now = Clock::now();
        if (ticks_++ == 0)
            phase_start_ = now;
        else
            longest_ms_ = std::max(longest_ms_, Milliseconds(now - last_).count());
        last_ = now;

        switch (phase_) {
            case Phase::start_up:
                if (reports_handled()) {
                    next_phase("start_up", Phase::idle, now);
                    if (std::getenv("STALL_PROBE_START_UP_ONLY") != nullptr)
                        close_window();
                }
                break;
            case Phase::idle:
                if (now - phase_start_ >= std::chrono::milliseconds(300)) {
                    next_phase("idle", Phase::unpacking, now);
                    start_cold_unpacking();
                }
                break;
            case Phase::unpacking:
                if (reports_handled()) {
                    next_phase("unpacking", Phase::unpacking, now);
                    close_window();
                }
                break;
        }
    }

private:
    enum class Phase { start_up, idle, unpacking };

    bool reports_handled() const
    {
        return frame_->process_btn->IsEnabled() && frame_->static_text->GetLabel() == Tolvane::_message_text;
    }

    void next_phase(const char* finished, Phase next, Clock::time_point now)
    {
        std::printf("phase=%s longest_gap_ms=%.2f ticks=%ld measured_ms=%.1f\n", finished, longest_ms_, ticks_,
                    Milliseconds(now - phase_start_).count());
        std::fflush(stdout);
        phase_ = next;
        phase_start_ = now;
        longest_ms_ = 0;
        ticks_ = 1;
    }

    void close_window()
    {
        Stop();
        frame_->firmware_flashed = true;  // close without the exit question
        frame_->Close();
    }

    // The start-up task once more, on the worker, into an empty firmware folder.
    void start_cold_unpacking()
    {
        std::filesystem::remove_all(frame_->firmware_folder->get());
        frame_->process_btn->Disable();
        frame_->static_text->SetLabel(Tolvane::_message_check_system_text);
        FrameMain::executor->submit(
            [share = FrameMain::WorkerShare{std::make_shared<SendingEnd>(frame_), frame_->firmware_folder}] {
                FrameMain::extract_fw_file(share);
            });
    }

    FrameMain* frame_;
    Phase phase_ = Phase::start_up;
    Clock::time_point phase_start_;
    Clock::time_point last_;
    double longest_ms_ = 0;
    long ticks_ = 0;
};

wxFrame* open_probed_window()
{
    auto* frame = new FrameMain();
    new StallProbe(frame);
    return frame;
}

}  // namespace

int main(int argc, char** argv)
{
    return run_program(argc, argv, set_up, open_probed_window);
}
