#pragma once
// One run of the flashing tool in the firmware folder, shared by the device
// check and the flashing step.

#include <filesystem>
#include <optional>

#include <wx/string.h>

#include "platform.h"

namespace tool_run {

// The tool's log in a folder.
std::filesystem::path log_in(const std::filesystem::path& folder);

// Enters the firmware folder, checks that the tool and the image are the
// packed ones (and holds them unchanged until the run has ended), removes the log of an earlier run so that only this run's log
// can count, and runs the command. Throws when any step fails. The current
// directory is left in the firmware folder: the caller restores it.
void run_in_firmware_folder(const std::filesystem::path& firmware_folder, const platform::InterpreterCommand& command);

// The log as text, up to the platform's bound for text files; nothing when
// it is missing, unreadable, or a link or anything else but a regular file.
// Never throws, so that every run reaches its dialog.
std::optional<wxString> read_log(const std::filesystem::path& log) noexcept;

}  // namespace tool_run
