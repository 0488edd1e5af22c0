#pragma once
// Driving the real program's windows from outside with xdotool, as a user
// would with mouse and keyboard.

#include <chrono>
#include <string>

namespace test_support {

class ChildProcess;

// The X window id of the first visible window whose title matches, or "" on timeout.
std::string find_window(const std::string& title, std::chrono::seconds timeout = std::chrono::seconds(30));
// The same for a window of program: "" at once when the program has ended,
// since no window of it can come any more.
std::string find_window(const std::string& title, ChildProcess& program,
                        std::chrono::seconds timeout = std::chrono::seconds(30));
bool window_exists(const std::string& title);

// Clicks at a point of a window's client area.
void click(const std::string& window, int x, int y);
// Gives a window the keyboard focus and presses a key (xdotool key names: Return, Escape, space).
void press_key(const std::string& window, const std::string& key);

// Saves a screenshot of the whole screen (for looking at a failure).
void screenshot(const std::string& path);

}  // namespace test_support
