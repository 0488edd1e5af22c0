// Tolvane: the Corvexa dock's video firmware updater.

#include "frame_main.h"
#include "startup.h"

int main(int argc, char** argv)
{
    return run_program(argc, argv, set_up, [] { return new FrameMain(); });
}
