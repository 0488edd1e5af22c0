#pragma once
// Waiting for the GUI: a bounded loop on a condition that lets the event loop
// run in between; never a bare sleep.

#include <chrono>
#include <functional>

namespace test_support {

// True once the condition holds, false when the timeout ran out first.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Lets the event loop handle what is pending now.
void process_pending_events();

}  // namespace test_support
