#pragma once
// SHA-256 of a file's contents, from the platform's own cryptography: OpenSSL's
// libcrypto on POSIX, CNG on Windows.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Lower-case hex digest; nothing when the file cannot be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path& path);

}  // namespace platform
