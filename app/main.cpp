// Tolvane: the Corvexa dock's video firmware updater.

#include "frame_main.h"
#include "startup.h"
#include "startup_trace.h"

#ifdef TOLVANE_STARTUP_TRACE
// The first of this program's own static initialisers: the libraries are loaded and initialised.
__attribute__((constructor(101))) static void mark_libraries_loaded()
{
    startup_mark("libraries loaded");
}
#endif

int main(int argc, char** argv)
{
    startup_mark("main");
    return run_program(argc, argv, set_up, [] { return new FrameMain(); });
}
