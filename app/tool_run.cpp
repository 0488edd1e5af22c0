#include "tool_run.h"

#include "firmware_integrity.h"
#include "program_error.h"
#include "values.h"

namespace tool_run {

namespace fs = std::filesystem;

std::function<void()> after_check_for_tests;

fs::path log_in(const fs::path& folder)
{
    return folder / "update.log";
}

void run_in_firmware_folder(const fs::path& firmware_folder, const platform::InterpreterCommand& command)
{
    if (firmware_folder.empty())
        throw ProgramError("the firmware folder is not known yet");
    // Held from the check until the run has ended: the folder, so that it
    // stays the program's own and its path keeps naming it, and the tool and
    // the image in it, so that nothing can swap or change them in between.
    const platform::FolderHold folder(firmware_folder);
    folder.enter();
    const platform::FileHold tool(folder, Tolvane::_exe_file.ToStdWstring());
    const platform::FileHold image(folder, Tolvane::_rom_file.ToStdWstring());
    if (!firmware_integrity::is_packed_tool(tool) || !firmware_integrity::is_packed_image(image))
        throw ProgramError("the flashing tool or the firmware image is not the one the package carries");
    fs::remove(log_in(firmware_folder));
    if (after_check_for_tests)
        after_check_for_tests();
    platform::run_through_interpreter(command);
}

std::optional<wxString> read_log(const fs::path& log) noexcept
{
    return platform::read_text_file(log);
}

}  // namespace tool_run
