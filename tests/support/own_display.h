#pragma once
// An X server for one test process alone. Keyboard focus, the pointer and the
// windows shown are the server's, not a process's: on a display shared with
// other tests, their windows and clicks reach this one's.

#include <sys/types.h>

#include "process_temp.h"

namespace test_support {

class OwnDisplay {
public:
    // Starts Xvfb on a display number it picks itself (it takes a free number
    // atomically, so test processes starting at the same time never collide)
    // and points DISPLAY and XAUTHORITY at it for this process and the
    // programs it starts. Only clients holding its random cookie may connect.
    // Throws when the server does not come up.
    OwnDisplay();
    // Ends the server. It also ends when the test process dies without this.
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

private:
    TempFolder authority_folder_{"tolvane-display"};
    pid_t server_ = -1;
};

}  // namespace test_support
