// update.log: the only channel through which the updater learns results.
#pragma once

#include <string>

namespace dock_simulator {

// Replaces update.log in the current directory with `text`, unless
// CORVEXA_DOCK_SIM_NO_LOG is set. Returns false if it could not be written.
bool write_update_log(const std::string& text);

}  // namespace dock_simulator
