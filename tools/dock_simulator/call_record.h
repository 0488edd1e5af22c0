// Lets tests see how the simulator was called: by which name, which arguments
// arrived and in which folder it ran.
#pragma once

#include <string>
#include <vector>

namespace dock_simulator {

// Appends to the file named by CORVEXA_DOCK_SIM_ARGS_FILE, if set: the current
// directory, then each argument on its own line, then "--". Returns false
// if the record could not be written.
bool record_call(const std::vector<std::string>& arguments);

// Appends to the file named by CORVEXA_DOCK_SIM_PROGRAM_FILE, if set, the
// name the simulator was started by (its argv[0]: a full path, or a bare name
// that a search found) on a line of its own. Returns false if the record
// could not be written.
bool record_program(const std::string& program);

}  // namespace dock_simulator
