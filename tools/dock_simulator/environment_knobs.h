// The only ways to steer the simulator: environment variables, so the
// updater can run it exactly as it runs the vendor tool.
#pragma once

#include <filesystem>
#include <optional>

namespace dock_simulator {

// Path of the file holding the simulated chip's flash; unset, empty or
// missing means no dock is connected.
inline constexpr const char* kDockFileVariable = "CORVEXA_DOCK_FILE";
// "1" (any value but empty or "0"): write no update.log at all.
inline constexpr const char* kNoLogVariable = "CORVEXA_DOCK_SIM_NO_LOG";
// Path of a file that gets one record appended per call.
inline constexpr const char* kArgsFileVariable = "CORVEXA_DOCK_SIM_ARGS_FILE";
// Path of a file that gets, per call, the name the simulator was started by.
inline constexpr const char* kProgramFileVariable = "CORVEXA_DOCK_SIM_PROGRAM_FILE";
// Path of a file: while it exists, each call waits after its records and
// before it answers.
inline constexpr const char* kPauseFileVariable = "CORVEXA_DOCK_SIM_PAUSE_FILE";

// The variable's value as a path; nothing when it is unset or empty.
std::optional<std::filesystem::path> path_from_environment(const char* name);

// True when the variable is set to anything other than "" or "0".
bool flag_from_environment(const char* name);

}  // namespace dock_simulator
