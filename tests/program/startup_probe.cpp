// The updater's start-up with a failure put in on purpose, chosen by the
// environment variable STARTUP_PROBE_FAILURE: "set-up" or "window".

#include <cstdlib>
#include <string>

#include "frame_main.h"
#include "program_error.h"
#include "startup.h"

int main(int argc, char** argv)
{
    const char* failure = std::getenv("STARTUP_PROBE_FAILURE");
    const std::string where = failure ? failure : "";
    return run_program(
        argc, argv,
        [&] {
            set_up();
            if (where == "set-up")
                throw ProgramError("set-up failed on purpose");
        },
        [&]() -> wxFrame* {
            if (where == "window")
                throw ProgramError("window failed on purpose");
            return new FrameMain();
        });
}
