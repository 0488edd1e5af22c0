#pragma once
// Making the firmware folder ready from the embedded package.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform.h"

namespace package_extraction {

// Decodes base64 text in the standard alphabet, also taking "-" and "_" for
// "+" and "/". Throws ProgramError on text that is not base64.
std::vector<unsigned char> decode_package_text(std::string_view text);

// Extracts the firmware package, read from its bytes in memory, into the held
// firmware folder: the tool, the image and update.log, each replacing a file
// of its name, other files left alone. The archive must hold exactly these
// three members in the package's folder, each encrypted; anything else throws
// ProgramError before a single file is written.
void extract_package(std::span<const unsigned char> archive, const platform::FolderHold& firmware_folder,
                     std::span<const std::byte> password);

// Unpacks the package into the held temp_folder unless the firmware folder
// there already holds the packed tool and image. Throws on any error it does
// not ignore.
void unpack_firmware(const platform::FolderHold& temp_folder);
// The same for the folder at a path, held from here on; and with other
// package bytes in place of the embedded ones.
void unpack_firmware(const std::filesystem::path& temp_folder);
void unpack_firmware(const std::filesystem::path& temp_folder, std::span<const unsigned char> package);

}  // namespace package_extraction
