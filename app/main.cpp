// Tolvane: the Corvexa dock's video firmware updater.

#include <iostream>

#include "frame_main.h"
#include "program_error.h"
#include "startup.h"

int main(int argc, char** argv)
{
    try {
        set_up();
    } catch (...) {
        std::cerr << describe_current_exception() << std::endl;
        return 1;
    }
    return run_guarded_start_up(argc, argv, [] { return new FrameMain(); });
}
