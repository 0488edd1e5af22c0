#pragma once
// SHA-256 of a file's contents, from the platform's own cryptography: OpenSSL's
// libcrypto on POSIX, CNG on Windows.

#include <filesystem>
#include <optional>
#include <string>

#include "platform.h"

namespace platform {

// Lower-case hex digest of the held file, read through its handle; nothing
// when it cannot be read.
std::optional<std::string> sha256_of(const FileHold& file);

// The same for the regular file at path, opened without following a link;
// nothing when it is missing, a link or cannot be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path& path);

}  // namespace platform
