/*
 * Computes SHA-256 through CNG. A provider for the algorithm is opened, a hash object is made from
 * it, the file is fed in 64 KiB reads at growing offsets, and the 32-byte result becomes
 * lower-case hex. The hash is declared after the provider, so it is destroyed first. Any failure
 * gives nothing instead of an exception, including one thrown by a read.
 */
#include "file_digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <array>
#include <vector>

#include "hex.h"

namespace platform {

namespace {

class HashAlgorithm {
public:
    // A negative NTSTATUS is a failure; ok_ records whether there is a handle to close.
    HashAlgorithm() { ok_ = BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0; }
    ~HashAlgorithm()
    {
        if (ok_)
            BCryptCloseAlgorithmProvider(handle_, 0);
    }
    HashAlgorithm(const HashAlgorithm&) = delete;
    HashAlgorithm& operator=(const HashAlgorithm&) = delete;

    bool ok() const { return ok_; }
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
    bool ok_ = false;
};

class Hash {
public:
    explicit Hash(BCRYPT_ALG_HANDLE algorithm)
    {
        ok_ = BCryptCreateHash(algorithm, &handle_, nullptr, 0, nullptr, 0, 0) >= 0;
    }
    ~Hash()
    {
        if (ok_)
            BCryptDestroyHash(handle_);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    bool ok() const { return ok_; }
    BCRYPT_HASH_HANDLE get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
    bool ok_ = false;
};

}  // namespace

std::optional<std::string> sha256_of(const FileHold& file)
{
    HashAlgorithm algorithm;
    if (!algorithm.ok())
        return std::nullopt;
    Hash hash(algorithm.get());
    if (!hash.ok())
        return std::nullopt;
    std::vector<unsigned char> buffer(64 * 1024);
    std::uint64_t offset = 0;
    try {
        // The loop ends when read_at gives 0 bytes, so an empty file yields the digest of no data.
        while (const std::size_t count = file.read_at(offset, buffer.data(), buffer.size())) {
            if (BCryptHashData(hash.get(), buffer.data(), static_cast<ULONG>(count), 0) < 0)
                return std::nullopt;
            offset += count;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // SHA-256 has 32 bytes, which become 64 hex characters.
    std::array<unsigned char, 32> digest;
    if (BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) < 0)
        return std::nullopt;
    return to_hex(digest.data(), digest.size());
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& path)
{
    try {
        // A FileHold that cannot be opened throws here, and that becomes nothing as well.
        return sha256_of(FileHold(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace platform
