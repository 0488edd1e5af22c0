#pragma once
// Whether the tool and the image in the firmware folder are the very files the
// package carries, by their SHA-256 digests read through handles opened
// without following links. A zero-length, truncated, foreign or linked file
// fails, so it is neither reused nor run.

#include "platform.h"

namespace firmware_integrity {

// The held file is byte for byte the packed tool, or the packed image.
bool is_packed_tool(const platform::FileHold& file) noexcept;
bool is_packed_image(const platform::FileHold& file) noexcept;

// The same for the file of that name in the held folder; false when it is
// missing, a link or no regular file.
bool tool_verified(const platform::FolderHold& firmware_folder) noexcept;
bool image_verified(const platform::FolderHold& firmware_folder) noexcept;

}  // namespace firmware_integrity
