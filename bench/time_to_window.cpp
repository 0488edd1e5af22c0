// Starts a program and prints the milliseconds from just before its fork until
// the X server maps a top-level window with the given title; then ends it and
// prints, second, the CPU milliseconds the program used (all its threads, user
// and system), which a busy machine disturbs much less than the first figure.
//   time_to_window <title> <program> [arguments...]
// The map is seen as an event on the root window, so nothing polls and the
// time is that of the map itself, not of the next look at the window list.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

double now_ms()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

std::string window_title(Display* display, Window window)
{
    XTextProperty property{};
    std::string title;
    if (XGetWMName(display, window, &property) && property.value != nullptr) {
        title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

// True when the window or one of its descendants carries the title: under a
// reparenting window manager the map seen on the root is that of the frame
// around the program's window.
bool holds_title(Display* display, Window window, const std::string& title, int depth = 0)
{
    if (window_title(display, window) == title)
        return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (depth >= 3 || !XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i)
        found = holds_title(display, children[i], title, depth + 1);
    if (children != nullptr)
        XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <title> <program> [arguments...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "time_to_window: no X display\n");
        return 2;
    }
    // A window may be gone by the time it is looked at; that is no reason to stop.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    if (child < 0) {
        std::perror("time_to_window: fork");
        return 2;
    }
    // The program's own marks (a TOLVANE_STARTUP_TRACE build) are relative to this.
    std::fprintf(stderr, "fork at %.3f ms (CLOCK_MONOTONIC)\n", start);

    double mapped = -1;
    const double give_up = start + 30000;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (mapped < 0 && now_ms() < give_up) {
        if (XPending(display) == 0) {
            poll(&connection, 1, 100);
            if (waitpid(child, nullptr, WNOHANG) == child) {
                std::fprintf(stderr, "time_to_window: the program ended before showing its window\n");
                return 1;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify)
            continue;
        const double at = now_ms();
        // The title is set before the map; a window is looked at once, when it appears.
        if (holds_title(display, event.xmap.window, title))
            mapped = at;
    }
    kill(child, SIGTERM);
    rusage usage{};
    wait4(child, nullptr, 0, &usage);
    XCloseDisplay(display);
    if (mapped < 0) {
        std::fprintf(stderr, "time_to_window: no window titled \"%s\" within 30 s\n", title.c_str());
        return 1;
    }
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    std::printf("%.2f %.2f\n", mapped - start, ms(usage.ru_utime) + ms(usage.ru_stime));
    return 0;
}
