/*
 * Computes SHA-256 through OpenSSL's EVP interface. The context is freed by its unique_ptr on
 * every return, the file is fed in 64 KiB reads at growing offsets, and the finished digest
 * becomes lower-case hex. A failure in OpenSSL, in reading or in opening gives nothing instead of
 * an exception.
 */
#include "file_digest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "hex.h"

namespace platform {

std::optional<std::string> sha256_of(const FileHold& file)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::array<char, 64 * 1024> buffer;
    std::uint64_t offset = 0;
    try {
        while (const std::size_t count = file.read_at(offset, buffer.data(), buffer.size())) {
            if (EVP_DigestUpdate(context.get(), buffer.data(), count) != 1)
                return std::nullopt;
            offset += count;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    // Set by EVP_DigestFinal_ex to 32 for SHA-256, so only that much of the buffer is turned into
    // hex.
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return std::nullopt;
    return to_hex(digest.data(), length);
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& path)
{
    try {
        return sha256_of(FileHold(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace platform
