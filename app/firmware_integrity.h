#pragma once
// Whether the tool and the image in the firmware folder are the very files the
// package carries, by their SHA-256 digests. A zero-length, truncated or
// foreign file fails, so it is neither reused nor run.

#include <filesystem>
#include <string_view>

namespace firmware_integrity {

bool file_matches(const std::filesystem::path& path, std::string_view expected_sha256) noexcept;
bool tool_verified(const std::filesystem::path& firmware_folder) noexcept;
bool image_verified(const std::filesystem::path& firmware_folder) noexcept;

// Both files; the device check and the flashing step ask right before each run.
bool firmware_files_verified(const std::filesystem::path& firmware_folder) noexcept;

}  // namespace firmware_integrity
