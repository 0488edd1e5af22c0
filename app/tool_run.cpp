#include "tool_run.h"

#include "firmware_integrity.h"
#include "program_error.h"
#include "values.h"

namespace tool_run {

namespace fs = std::filesystem;

std::function<void(std::string_view step)> at_step_for_tests;

void step(std::string_view name)
{
    if (at_step_for_tests)
        at_step_for_tests(name);
}

platform::FolderHold hold_firmware_folder(const fs::path& firmware_folder)
{
    if (firmware_folder.empty())
        throw ProgramError("the firmware folder is not known yet");
    step("holding the firmware folder");
    // Reached through the held temporary folder, never by the recorded path:
    // the folders above it belong to the unelevated user.
    platform::FolderHold folder =
        platform::FolderHold::private_folder(platform::temp_folder(), Tolvane::zip_folder.ToStdWstring());
    step("firmware folder held");
    return folder;
}

void run_in_firmware_folder(const platform::FolderHold& folder, const platform::InterpreterCommand& command)
{
    folder.enter();
    step("firmware folder entered");
    // Held until the run has ended, so that nothing can swap or change them
    // between their check and their run.
    const platform::FileHold tool(folder, Tolvane::_exe_file.ToStdWstring());
    const platform::FileHold image(folder, Tolvane::_rom_file.ToStdWstring());
    if (!firmware_integrity::is_packed_tool(tool) || !firmware_integrity::is_packed_image(image))
        throw ProgramError("the flashing tool or the firmware image is not the one the package carries");
    step("tool and image checked");
    platform::remove_file(folder, log_name);
    step("old log removed");
    platform::run_through_interpreter(folder, command);
    step("tool ran");
}

std::optional<wxString> read_log(const platform::FolderHold& folder) noexcept
{
    try {
        step("reading the log");
    } catch (...) {
    }
    return platform::read_text_file(folder, log_name);
}

}  // namespace tool_run
