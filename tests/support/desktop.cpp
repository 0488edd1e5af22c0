/*
 * Finds windows by running xdotool search every 50 ms with the title anchored as ^title$, and
 * sends clicks, keys and screenshots through xdotool or import command lines run by shell_output.
 * The title, window id and path are pasted into the shell text between single quotes or bare.
 */
#include "desktop.h"

#include <functional>
#include <thread>

#include "child_process.h"

namespace test_support {

namespace {

std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// The do-while searches at least once, even with a zero timeout or a program that has already
// ended. It stops early as soon as may_come returns false.
std::string find_window_while(const std::string& title, std::chrono::seconds timeout,
                              const std::function<bool()>& may_come)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        // The title is used as a regular expression, so a '.' in it matches any character, and
        // only the first id listed is returned.
        const std::string id =
            first_line(shell_output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (may_come() && std::chrono::steady_clock::now() < deadline);
    return "";
}

}  // namespace

std::string find_window(const std::string& title, std::chrono::seconds timeout)
{
    return find_window_while(title, timeout, [] { return true; });
}

std::string find_window(const std::string& title, ChildProcess& program, std::chrono::seconds timeout)
{
    // Stops searching once the program is no longer running, since a program that has ended can
    // bring up no window.
    return find_window_while(title, timeout, [&] { return program.running(); });
}

bool window_exists(const std::string& title)
{
    return !first_line(shell_output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null")).empty();
}

void click(const std::string& window, int x, int y)
{
    // Away first: --sync waits for a motion, which never comes when the
    // pointer is already at the target.
    shell_output("xdotool mousemove 0 0 mousemove --sync --window " + window + " " + std::to_string(x) + " " +
                 std::to_string(y) + " click 1");
}

void press_key(const std::string& window, const std::string& key)
{
    shell_output("xdotool windowfocus --sync " + window + " key --clearmodifiers " + key);
}

void screenshot(const std::string& path)
{
    // import -window root captures the whole screen; any error output is thrown away.
    shell_output("import -window root '" + path + "' 2>/dev/null");
}

}  // namespace test_support
