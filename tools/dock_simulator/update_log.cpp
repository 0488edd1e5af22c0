#include "update_log.h"

#include <fstream>

#include "environment_knobs.h"

namespace dock_simulator {

bool write_update_log(const std::string& text)
{
    if (flag_from_environment(kNoLogVariable))
        return true;
    // Binary: the same bytes on Windows and Linux.
    std::ofstream log("update.log", std::ios::binary | std::ios::trunc);
    log << text;
    log.close();
    return static_cast<bool>(log);
}

}  // namespace dock_simulator
