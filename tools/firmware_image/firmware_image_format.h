// The VMM5210 firmware image: what the generator writes, what the dock
// simulator accepts and flashes, and what the tests check. Header-only so
// all three share one definition; needs only the standard library and zlib.
//
// Layout (524,288 bytes):
//   0..15   magic "VMM5210-FWIMAGE", NUL-padded
//   16..31  version text (printable ASCII, no spaces), NUL-padded
//   32..35  total image size, uint32 little-endian
//   36..39  zlib CRC-32 of bytes 64..end, uint32 little-endian
//   40..63  zero
//   64..    payload
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace firmware_image {

inline constexpr std::size_t kImageSize = 524288;
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kVersionOffset = 16;
inline constexpr std::size_t kTextFieldLength = 16;  // magic and version fields
inline constexpr std::size_t kTotalSizeOffset = 32;
inline constexpr std::size_t kChecksumOffset = 36;
inline constexpr std::string_view kMagic = "VMM5210-FWIMAGE";

enum class Fault {
    None,
    WrongSize,
    WrongMagic,
    SizeFieldMismatch,
    BadVersionText,
    ChecksumMismatch,
};

// Short reason for a log line or an error message.
inline std::string_view describe(Fault fault)
{
    switch (fault) {
        case Fault::None:
            return "valid image";
        case Fault::WrongSize:
            return "wrong size (an image is exactly 524288 bytes)";
        case Fault::WrongMagic:
            return "wrong magic (not a VMM5210 firmware image)";
        case Fault::SizeFieldMismatch:
            return "size field in the header does not match";
        case Fault::BadVersionText:
            return "version text in the header is not readable";
        case Fault::ChecksumMismatch:
            return "checksum mismatch (image is corrupt)";
    }
    return "unknown fault";
}

// Outcome of validate_image: the version when the image is good, the fault otherwise.
struct Check {
    std::optional<std::string> version;
    Fault fault = Fault::None;

    bool ok() const { return version.has_value(); }
};

// 1 to 16 printable ASCII characters without spaces, so "Ver<version>" stays
// one whitespace-separated word in update.log.
inline bool is_valid_version_text(std::string_view text)
{
    if (text.empty() || text.size() > kTextFieldLength)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x21 && u <= 0x7E;
    });
}

// zlib's CRC-32 over any number of bytes.
inline std::uint32_t checksum(std::span<const std::uint8_t> bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes uInt lengths, so feed large spans in pieces.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kPiece);
        crc = ::crc32(crc, bytes.data(), static_cast<uInt>(piece));
        bytes = bytes.subspan(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

namespace detail {

inline void store_le32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t load_le32(const std::uint8_t* at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

// SplitMix64 with plain integer arithmetic: the same bytes on every compiler
// and platform, which std:: distributions do not promise.
class PayloadRandom {
public:
    explicit PayloadRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

private:
    std::uint64_t state_;
};

inline constexpr std::uint64_t kPayloadSeed = 0x564D4D35323130ULL;  // "VMM5210"

// Payload regions, as offsets into the payload. Shaped like a flash dump
// (vectors, code, tables, strings, zeroed data, erased flash) so compression
// and corruption behave as they would on a real one.
inline constexpr std::size_t kVectorTableEnd = 0x200;
inline constexpr std::size_t kCodeEnd = 0x48000;
inline constexpr std::size_t kTablesEnd = 0x58000;
inline constexpr std::size_t kStringsEnd = 0x5C000;
inline constexpr std::size_t kZeroFillEnd = 0x64000;  // erased flash (0xFF) from here

inline void write_vector_table(std::span<std::uint8_t> out, PayloadRandom& random)
{
    for (std::size_t at = 0; at + 4 <= out.size(); at += 4) {
        const std::uint32_t entry = 0x08000200u + random.below(kCodeEnd / 4) * 4u;
        store_le32(&out[at], entry | 1u);  // odd: Thumb entry points
    }
}

inline void write_code(std::span<std::uint8_t> out, PayloadRandom& random)
{
    static constexpr std::array<std::uint8_t, 12> kOpcodes{0x10, 0x1C, 0x20, 0x28, 0x46, 0x60,
                                                           0x68, 0xB5, 0xBD, 0xD0, 0xE7, 0xF0};
    std::size_t at = 0;
    while (at + 4 <= out.size()) {
        if (random.below(48) == 0) {  // NOP padding between functions
            for (std::uint32_t n = 2 + random.below(8); n > 0 && at + 4 <= out.size(); --n, at += 4)
                store_le32(&out[at], 0xBF00BF00u);
            continue;
        }
        const auto regs = static_cast<std::uint8_t>(random.below(8) | (random.below(8) << 4));
        const std::uint32_t immediate = random.below(2) == 0 ? random.below(64) : random.below(65536);
        out[at] = kOpcodes[random.below(kOpcodes.size())];
        out[at + 1] = regs;
        out[at + 2] = static_cast<std::uint8_t>(immediate);
        out[at + 3] = static_cast<std::uint8_t>(immediate >> 8);
        at += 4;
    }
}

inline void write_tables(std::span<std::uint8_t> out, PayloadRandom& random)
{
    for (auto& byte : out)
        byte = static_cast<std::uint8_t>(random.next() >> 56);
}

inline void write_strings(std::span<std::uint8_t> out, std::string_view version)
{
    static constexpr std::array<std::string_view, 8> kMessages{
        "DP1.4 MST hub ready",         "USB-C alternate mode entered", "HDMI 2.0 link training failed",
        "AUX channel timeout",         "EDID checksum error",          "HDCP 2.3 authentication done",
        "Power delivery contract 65W", "Downstream port %d unplugged"};
    std::string text = "VMM5210 firmware " + std::string(version) + '\0';
    for (std::size_t i = 0; text.size() < out.size(); ++i)
        text += std::string(kMessages[i % kMessages.size()]) + " #" + std::to_string(i) + '\0';
    // Cut at the last whole string; the rest of the region stays zero.
    const std::size_t keep = text.rfind('\0', out.size() - 1) + 1;
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    std::copy_n(text.begin(), keep, out.begin());
}

inline void fill_payload(std::span<std::uint8_t> payload, std::string_view version)
{
    PayloadRandom random(kPayloadSeed);
    std::fill(payload.begin(), payload.end(), std::uint8_t{0xFF});
    write_vector_table(payload.subspan(0, kVectorTableEnd), random);
    write_code(payload.subspan(kVectorTableEnd, kCodeEnd - kVectorTableEnd), random);
    write_tables(payload.subspan(kCodeEnd, kTablesEnd - kCodeEnd), random);
    write_strings(payload.subspan(kTablesEnd, kStringsEnd - kTablesEnd), version);
    const auto zeroed = payload.subspan(kStringsEnd, kZeroFillEnd - kStringsEnd);
    std::fill(zeroed.begin(), zeroed.end(), std::uint8_t{0});
}

}  // namespace detail

// A complete image for `version`; the same bytes on every call.
// Throws std::invalid_argument when the version text does not fit the header.
inline std::vector<std::uint8_t> build_image(std::string_view version)
{
    if (!is_valid_version_text(version))
        throw std::invalid_argument("firmware version must be 1 to 16 printable ASCII characters without spaces");
    std::vector<std::uint8_t> image(kImageSize, 0);
    std::copy(kMagic.begin(), kMagic.end(), image.begin() + kMagicOffset);
    std::copy(version.begin(), version.end(), image.begin() + kVersionOffset);
    const auto payload = std::span(image).subspan(kHeaderSize);
    detail::fill_payload(payload, version);
    detail::store_le32(&image[kTotalSizeOffset], static_cast<std::uint32_t>(kImageSize));
    detail::store_le32(&image[kChecksumOffset], checksum(payload));
    return image;
}

// The image's version when it is a good image, otherwise the first fault found.
inline Check validate_image(std::span<const std::uint8_t> image)
{
    if (image.size() != kImageSize)
        return {std::nullopt, Fault::WrongSize};

    std::array<std::uint8_t, kTextFieldLength> magic{};
    std::copy(kMagic.begin(), kMagic.end(), magic.begin());
    if (!std::equal(magic.begin(), magic.end(), image.begin() + kMagicOffset))
        return {std::nullopt, Fault::WrongMagic};

    if (detail::load_le32(&image[kTotalSizeOffset]) != kImageSize)
        return {std::nullopt, Fault::SizeFieldMismatch};

    const auto field = image.subspan(kVersionOffset, kTextFieldLength);
    const auto text_end = std::find(field.begin(), field.end(), std::uint8_t{0});
    const std::string version(field.begin(), text_end);
    const bool padded_with_nul = std::all_of(text_end, field.end(), [](std::uint8_t b) { return b == 0; });
    if (!padded_with_nul || !is_valid_version_text(version))
        return {std::nullopt, Fault::BadVersionText};

    if (detail::load_le32(&image[kChecksumOffset]) != checksum(image.subspan(kHeaderSize)))
        return {std::nullopt, Fault::ChecksumMismatch};

    return {version, Fault::None};
}

}  // namespace firmware_image
