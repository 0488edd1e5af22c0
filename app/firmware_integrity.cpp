#include "firmware_integrity.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>

#include "platform.h"
#include "temp_bin_file.h"
#include "values.h"

namespace firmware_integrity {

namespace fs = std::filesystem;

std::optional<std::string> sha256_of_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::array<char, 64 * 1024> buffer;
    while (file.read(buffer.data(), buffer.size()) || file.gcount() > 0) {
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(file.gcount())) != 1)
            return std::nullopt;
    }
    if (file.bad())
        return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

bool file_matches(const fs::path& path, std::string_view expected_sha256) noexcept
{
    try {
        if (!platform::is_regular_file(path))
            return false;
        const auto digest = sha256_of_file(path);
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
