#pragma once
// One run of the flashing tool in the firmware folder, shared by the device
// check and the flashing step. The folder is held from its check until the
// log of the last run has been read, and everything in it is reached through
// that hold: the folder, the tool, the image and the log are the program's
// own, whatever happens to the paths above them meanwhile.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <wx/string.h>

#include "platform.h"

namespace tool_run {

// The firmware folder inside the held temporary folder, once it is certain
// to be the program's own. firmware_folder is the window's record of it:
// empty until the unpacking has got that far. Throws when it is empty, or
// when the folder there is not the program's own.
platform::FolderHold hold_firmware_folder(const std::filesystem::path& firmware_folder);

// Enters the held folder, checks that the tool and the image in it are the
// packed ones (and holds both unchanged until the run has ended), removes the
// log of an earlier run so that only this run's log can count, and runs the
// command. Throws when any step fails: a file that is not the packed one
// refuses the run. The current directory is
// left in the firmware folder: the caller restores it.
void run_in_firmware_folder(const platform::FolderHold& firmware_folder, const platform::InterpreterCommand& command);

// The log in the held folder as text, up to the platform's bound for text
// files; nothing when it is missing, unreadable, or a link or anything else
// but a regular file. Never throws, so that every run reaches its dialog.
std::optional<wxString> read_log(const platform::FolderHold& firmware_folder) noexcept;

// The tool's log, in the firmware folder and in the folder the program was
// started from (the fallback log).
inline constexpr char log_name[] = "update.log";

// Called, when set, at each step of a click from holding the start folder to
// reading the log, with the step's name: the moments an attacker would swap
// a folder or the tool. Only tests set it.
extern std::function<void(std::string_view step)> at_step_for_tests;

// Marks a step for at_step_for_tests.
void step(std::string_view name);

}  // namespace tool_run
