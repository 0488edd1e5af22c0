#include "firmware_integrity.h"

#include "file_digest.h"
#include "platform.h"
#include "temp_bin_file.h"
#include "values.h"

namespace firmware_integrity {

namespace fs = std::filesystem;

bool file_matches(const fs::path& path, std::string_view expected_sha256) noexcept
{
    try {
        if (!platform::is_regular_file(path))
            return false;
        const auto digest = platform::sha256_of_file(path);
        return digest && *digest == expected_sha256;
    } catch (...) {
        return false;
    }
}

bool tool_verified(const fs::path& firmware_folder) noexcept
{
    return file_matches(firmware_folder / Tolvane::_exe_file.ToStdWstring(), temp_bin_file::exe_sha256);
}

bool image_verified(const fs::path& firmware_folder) noexcept
{
    return file_matches(firmware_folder / Tolvane::_rom_file.ToStdWstring(), temp_bin_file::rom_sha256);
}

bool firmware_files_verified(const fs::path& firmware_folder) noexcept
{
    return tool_verified(firmware_folder) && image_verified(firmware_folder);
}

}  // namespace firmware_integrity
