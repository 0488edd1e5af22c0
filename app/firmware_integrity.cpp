/*
 * Compares a file's SHA-256 digest with the digest recorded for the packed tool or the packed
 * image. The four public checks differ only in which file they reach and which expected digest
 * they pass on. Every failure, whether thrown or an absent digest, becomes false, so callers get
 * one yes-or-no answer.
 */
#include "firmware_integrity.h"

#include <string_view>

#include "file_digest.h"
#include "temp_bin_file.h"
#include "values.h"

namespace firmware_integrity {

namespace {

bool matches(const platform::FileHold& file, std::string_view expected_sha256) noexcept
{
    try {
        const auto digest = platform::sha256_of(file);
        // A digest that is absent counts as a mismatch.
        return digest && *digest == expected_sha256;
    } catch (...) {
        return false;
    }
}

bool held_file_matches(const platform::FolderHold& folder, const wxString& name,
                       std::string_view expected_sha256) noexcept
{
    try {
        // The hold is opened inside the try, so a file that cannot be opened gives false rather
        // than an exception. The hold lasts only for this one comparison.
        return matches(platform::FileHold(folder, name.ToStdWstring()), expected_sha256);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool is_packed_tool(const platform::FileHold& file) noexcept
{
    return matches(file, temp_bin_file::exe_sha256);
}

bool is_packed_image(const platform::FileHold& file) noexcept
{
    return matches(file, temp_bin_file::rom_sha256);
}

bool tool_verified(const platform::FolderHold& firmware_folder) noexcept
{
    return held_file_matches(firmware_folder, Tolvane::_exe_file, temp_bin_file::exe_sha256);
}

bool image_verified(const platform::FolderHold& firmware_folder) noexcept
{
    return held_file_matches(firmware_folder, Tolvane::_rom_file, temp_bin_file::rom_sha256);
}

}  // namespace firmware_integrity
