// The image format: header layout, validation faults, and a payload that
// behaves like a firmware dump.
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware_image_format.h"

namespace {

namespace fi = firmware_image;
using Image = std::vector<std::uint8_t>;

// Eight characters, leaving the rest of the 16-byte version field as NUL padding.
constexpr const char* kVersion = "5.05.214";
// Pinned so a change to the generator, or a platform where it comes out
// different, cannot silently change the shipped image.
constexpr std::uint32_t kPinnedPayloadCrc = 0x470330DB;

// One row: a change applied to a freshly built good image, and the single fault validate_image
// must report for it.
struct ValidationCase {
    const char* name;
    std::function<void(Image&)> damage;
    fi::Fault expected;
};

void PrintTo(const ValidationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ValidateImage : public testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateImage, ReportsVersionOrFault)
{
    Image image = fi::build_image(kVersion);
    GetParam().damage(image);

    const auto check = fi::validate_image(image);

    // The fault's description is printed on failure so that a mismatch is readable.
    EXPECT_EQ(check.fault, GetParam().expected) << fi::describe(check.fault);
    // Only a good image is checked for its parsed version. Faulty ones only need ok() to be false.
    if (GetParam().expected == fi::Fault::None) {
        EXPECT_TRUE(check.ok());
        EXPECT_EQ(check.version, kVersion);
    } else {
        EXPECT_FALSE(check.ok());
    }
}

// Each row breaks one thing. Padding bytes after the magic or the version text must be NUL. A
// damaged stored checksum reads as ChecksumMismatch, the same as a damaged payload.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateImage,
    testing::Values(
        ValidationCase{"good", [](Image&) {}, fi::Fault::None},
        ValidationCase{"empty", [](Image& i) { i.clear(); }, fi::Fault::WrongSize},
        ValidationCase{"one_byte_short", [](Image& i) { i.pop_back(); }, fi::Fault::WrongSize},
        ValidationCase{"one_byte_long", [](Image& i) { i.push_back(0xFF); }, fi::Fault::WrongSize},
        ValidationCase{"magic_first_byte", [](Image& i) { i[0] ^= 0x20; }, fi::Fault::WrongMagic},
        ValidationCase{"magic_padding_not_nul", [](Image& i) { i[15] = 'X'; }, fi::Fault::WrongMagic},
        ValidationCase{"size_field", [](Image& i) { i[fi::kTotalSizeOffset + 1] ^= 0x01; },
                       fi::Fault::SizeFieldMismatch},
        ValidationCase{"version_with_space", [](Image& i) { i[fi::kVersionOffset + 4] = ' '; },
                       fi::Fault::BadVersionText},
        ValidationCase{"version_junk_after_padding", [](Image& i) { i[fi::kVersionOffset + 15] = 'x'; },
                       fi::Fault::BadVersionText},
        ValidationCase{"version_empty",
                       [](Image& i) { std::fill_n(i.begin() + fi::kVersionOffset, fi::kTextFieldLength, 0); },
                       fi::Fault::BadVersionText},
        ValidationCase{"first_payload_byte_flipped", [](Image& i) { i[fi::kHeaderSize] ^= 0x01; },
                       fi::Fault::ChecksumMismatch},
        ValidationCase{"middle_payload_byte_flipped", [](Image& i) { i[300000] ^= 0x80; }, fi::Fault::ChecksumMismatch},
        ValidationCase{"last_byte_flipped", [](Image& i) { i.back() ^= 0x01; }, fi::Fault::ChecksumMismatch},
        ValidationCase{"checksum_field", [](Image& i) { i[fi::kChecksumOffset] ^= 0x01; },
                       fi::Fault::ChecksumMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the layout byte by byte. It has a 16-byte magic and a 16-byte version at 16, both
// NUL-padded. A little-endian total size sits at 32 (00 00 08 00 is 0x00080000 = 524288), the
// CRC-32 of bytes 64 onward at 36, and zeros from 40 to 63.
TEST(FirmwareImageHeader, HasTheDocumentedLayout)
{
    const Image image = fi::build_image(kVersion);

    ASSERT_EQ(image.size(), 524288u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 16), std::string("VMM5210-FWIMAGE\0", 16));
    EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 32), std::string("5.05.214\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(Image(image.begin() + 32, image.begin() + 36), (Image{0x00, 0x00, 0x08, 0x00}));
    // crc32(0, Z_NULL, 0) gives zlib's starting value. The CRC covers everything after the 64-byte
    // header.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), image.data() + 64, static_cast<uInt>(image.size() - 64));
    // Little-endian decode. The top byte is cast before the shift by 24 so that the promoted int
    // cannot overflow.
    const std::uint32_t stored =
        image[36] | image[37] << 8 | image[38] << 16 | static_cast<std::uint32_t>(image[39]) << 24;
    EXPECT_EQ(stored, static_cast<std::uint32_t>(crc));
    EXPECT_TRUE(std::all_of(image.begin() + 40, image.begin() + 64, [](std::uint8_t b) { return b == 0; }));
}

TEST(FirmwareImageBuild, IsDeterministic)
{
    EXPECT_EQ(fi::build_image(kVersion), fi::build_image(kVersion));
    const Image image = fi::build_image(kVersion);
    // Checking against the pinned CRC means the same version must keep producing the same payload
    // bytes.
    EXPECT_EQ(fi::checksum(std::span(image).subspan(fi::kHeaderSize)), kPinnedPayloadCrc);
}

TEST(FirmwareImageBuild, PayloadLooksLikeFirmware)
{
    const Image image = fi::build_image(kVersion);

    // compressBound gives the worst-case size, and compress2 then shrinks packed_size to the
    // actual output length.
    uLongf packed_size = compressBound(image.size());
    Image packed(packed_size);
    ASSERT_EQ(compress2(packed.data(), &packed_size, image.data(), image.size(), Z_BEST_COMPRESSION), Z_OK);
    const double ratio = static_cast<double>(packed_size) / static_cast<double>(image.size());
    EXPECT_GT(ratio, 0.25) << "payload is too regular to pass for code";
    EXPECT_LT(ratio, 0.90) << "payload has no filled regions";

    const auto has_run = [&](std::uint8_t value, std::size_t length) {
        // The search covers only the payload, so the header's zero bytes cannot satisfy the 0x00
        // run.
        return std::search_n(image.begin() + fi::kHeaderSize, image.end(), length, value) != image.end();
    };
    EXPECT_TRUE(has_run(0x00, 16384));
    EXPECT_TRUE(has_run(0xFF, 16384));
}

TEST(FirmwareImageBuild, VersionTextRoundTrips)
{
    // Includes a full 16-character version, which shows the field needs no terminating NUL.
    for (const char* version : {"5.05.214", "1.0", "0123456789ABCDEF", "5.04.100-rc1"}) {
        const auto check = fi::validate_image(fi::build_image(version));
        EXPECT_EQ(check.version, version);
    }
}

TEST(FirmwareImageBuild, RejectsVersionTextTheHeaderCannotHold)
{
    // An empty version, one with a space, 17 characters, a trailing newline and a non-ASCII byte
    // sequence must all throw.
    for (const char* version : {"", "5.05 214", "0123456789ABCDEFG", "5.05.214\n", "5.05.\xC3\xA9"})
        EXPECT_THROW(fi::build_image(version), std::invalid_argument) << '"' << version << '"';
}

}  // namespace
