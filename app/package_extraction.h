#pragma once
// Making the firmware folder ready from the embedded package.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace package_extraction {

// Decodes base64 text in the standard alphabet, also taking "-" and "_" for
// "+" and "/". Throws ProgramError on text that is not base64.
std::vector<unsigned char> decode_package_text(std::string_view text);

// Extracts every member of the zip archive below target_folder with the
// password: folders are created, existing files replaced, others left alone.
void extract_archive(const std::filesystem::path& archive, const std::filesystem::path& target_folder,
                     std::span<const std::byte> password);

// Unpacks the package into temp_folder unless the firmware folder there already
// holds the packed tool and image. Throws on any error it does not ignore.
void unpack_firmware(const std::filesystem::path& temp_folder);

}  // namespace package_extraction
