#include "tool_run.h"

#include "firmware_integrity.h"
#include "program_error.h"
#include "values.h"

namespace tool_run {

namespace fs = std::filesystem;

fs::path log_in(const fs::path& folder)
{
    return folder / "update.log";
}

void run_in_firmware_folder(const fs::path& firmware_folder, const platform::InterpreterCommand& command)
{
    if (firmware_folder.empty())
        throw ProgramError("the firmware folder is not known yet");
    fs::current_path(firmware_folder);
    // Held from the check until the run has ended, so nothing can swap them in between.
    const platform::FileHold tool(firmware_folder / Tolvane::_exe_file.ToStdWstring());
    const platform::FileHold image(firmware_folder / Tolvane::_rom_file.ToStdWstring());
    if (!firmware_integrity::firmware_files_verified(firmware_folder))
        throw ProgramError("the flashing tool or the firmware image is not the one the package carries");
    fs::remove(log_in(firmware_folder));
    platform::run_through_interpreter(command);
}

std::optional<wxString> read_log(const fs::path& log) noexcept
{
    return platform::read_text_file(log);
}

}  // namespace tool_run
