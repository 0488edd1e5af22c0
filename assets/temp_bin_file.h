#pragma once
// The firmware package: the zip archive that make_exe's command line builds,
// as base64 text generated at build time.

#include <string_view>

namespace temp_bin_file {

extern const std::string_view data;

// SHA-256 digests (lower-case hex) of the packed tool and firmware image.
extern const std::string_view exe_sha256;
extern const std::string_view rom_sha256;

}  // namespace temp_bin_file
