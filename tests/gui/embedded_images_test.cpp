/*
 * Checks three things for every picture in the table: it decodes to a bitmap of the listed size
 * and alpha, its text is padded standard base64 of one whole PNG file, and each GetBitmap call
 * returns pixels that no other call shares. The table of expected values drives all three tests.
 * For the third test, pixels_of takes a snapshot of a bitmap's pixels and invert_in_place changes
 * that bitmap through raw pixel access, so a pixel store shared between requests would show up in
 * another bitmap's snapshot.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include <wx/base64.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

#include "common_img.h"

using common_img::EmbeddedImage;

namespace {

// The name appears only in failure messages, and alpha says whether the PNG has an alpha channel,
// which also picks the pixel access type in the third test.
struct Expected {
    const char* name;
    const EmbeddedImage* image;
    int width;
    int height;
    bool alpha;
};

const Expected pictures[] = {
    {"SOP_PICTURE", &common_img::SOP_PICTURE, 570, 300, false},
    {"DIALOG_ICON", &common_img::DIALOG_ICON, 180, 100, true},
    {"ICON", &common_img::ICON, 32, 32, true},
};

}  // namespace

TEST(EmbeddedImages, DecodeToBitmapsOfTheirSizeWithAlphaWhereThePngHasIt)
{
    for (const Expected& picture : pictures) {
        const wxBitmap bitmap = picture.image->GetBitmap();
        ASSERT_TRUE(bitmap.IsOk()) << picture.name;
        EXPECT_EQ(bitmap.GetWidth(), picture.width) << picture.name;
        EXPECT_EQ(bitmap.GetHeight(), picture.height) << picture.name;
        // The alpha of the converted image is checked, since that is what drawing code gets from
        // the bitmap.
        EXPECT_EQ(bitmap.ConvertToImage().HasAlpha(), picture.alpha) << picture.name;
    }
}

TEST(EmbeddedImages, TextsAreStandardBase64OfCompletePngFiles)
{
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The PNG end chunk has no data, so a complete file always ends with its type name followed by
    // that chunk's fixed checksum, eight bytes in all.
    const unsigned char end_chunk[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    for (const Expected& picture : pictures) {
        const std::string_view text = picture.image->data;
        // Padded base64 turns every 3 bytes into 4 characters, so a length that is not a multiple
        // of 4 means missing padding or a truncated text.
        EXPECT_EQ(text.size() % 4, 0u) << picture.name;
        // Line breaks, blanks and the URL-safe '-' and '_' all fail here.
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string_view::npos)
            << picture.name;
        // The first '=' must come right after the last other character: for "QQ==" both sides are
        // 2, while "Q=Q=" gives 1 against 3; text with no '=' gives its size on both sides.
        EXPECT_EQ(text.find('=') == std::string_view::npos ? text.size() : text.find('='),
                  text.find_last_not_of('=') + 1)
            << picture.name << ": '=' only as padding at the end";

        const wxMemoryBuffer png = wxBase64Decode(text.data(), text.size());
        // At least 16 bytes are needed for the two comparisons below, so they neither overlap nor
        // read before the buffer.
        ASSERT_GT(png.GetDataLen(), sizeof signature + sizeof end_chunk) << picture.name;
        const auto* bytes = static_cast<const unsigned char*>(png.GetData());
        EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes)) << picture.name;
        EXPECT_TRUE(std::equal(std::begin(end_chunk), std::end(end_chunk), bytes + png.GetDataLen() - 8))
            << picture.name << ": nothing may follow the end chunk";
    }
}

namespace {

// Every pixel's colour and alpha as the bitmap holds them.
struct Pixels {
    std::vector<unsigned char> colour;
    std::vector<unsigned char> alpha;

    bool operator==(const Pixels&) const = default;
};

Pixels pixels_of(const wxBitmap& bitmap)
{
    const wxImage image = bitmap.ConvertToImage();
    // Multiplying as size_t keeps the product of two ints from overflowing.
    const size_t count = size_t(image.GetWidth()) * image.GetHeight();
    Pixels pixels;
    pixels.colour.assign(image.GetData(), image.GetData() + 3 * count);
    // Without alpha the vector stays empty, so two alpha-less bitmaps compare equal on alpha.
    if (image.HasAlpha())
        pixels.alpha.assign(image.GetAlpha(), image.GetAlpha() + count);
    return pixels;
}

// Inverts the colour or the alpha of every pixel in the bitmap's own memory,
// the way drawing code changes a bitmap: nothing makes a private copy first,
// so a bitmap that shared its pixels with another would change that one too.
template <class PixelData>
void invert_in_place(wxBitmap& bitmap, bool alpha)
{
    PixelData data(bitmap);
    // Inside this void function the assertion only returns from here, and the caller's "did not
    // take" checks then fail.
    ASSERT_TRUE(data) << "no direct access to the bitmap's pixels";
    typename PixelData::Iterator row(data);
    for (int y = 0; y < data.GetHeight(); ++y, row.OffsetY(data, 1)) {
        typename PixelData::Iterator pixel = row;
        for (int x = 0; x < data.GetWidth(); ++x, ++pixel) {
            // wxNativePixelData has no Alpha(), so this branch has to be discarded at compile time
            // for it.
            if constexpr (std::is_same_v<PixelData, wxAlphaPixelData>) {
                if (alpha) {
                    // Because 255 is odd, 255 - x never equals x (0 becomes 255, 200 becomes 55),
                    // so every byte that is inverted differs afterwards.
                    pixel.Alpha() = 255 - pixel.Alpha();
                    continue;
                }
            }
            pixel.Red() = 255 - pixel.Red();
            pixel.Green() = 255 - pixel.Green();
            pixel.Blue() = 255 - pixel.Blue();
        }
    }
}

}  // namespace

TEST(EmbeddedImages, EveryRequestGivesABitmapOfItsOwn)
{
    struct Change {
        const char* what;
        bool alpha;
    };
    for (const Expected& picture : pictures) {
        for (const Change change : {Change{"colour", false}, Change{"alpha", true}}) {
            // A picture without alpha has no alpha to invert.
            if (change.alpha && !picture.alpha)
                continue;
            SCOPED_TRACE(std::string(picture.name) + ", " + change.what);
            wxBitmap changed = picture.image->GetBitmap();
            // Both bitmaps come from separate requests, and the snapshot is taken from the kept
            // one before anything is changed.
            const wxBitmap kept = picture.image->GetBitmap();
            const Pixels original = pixels_of(kept);

            // A picture with alpha is accessed through wxAlphaPixelData even for a colour change,
            // so its alpha channel is kept intact.
            if (picture.alpha)
                invert_in_place<wxAlphaPixelData>(changed, change.alpha);
            else
                invert_in_place<wxNativePixelData>(changed, false);
            const Pixels inverted = pixels_of(changed);
            // Exactly one of the two parts must differ from the original: colour when colour was
            // inverted, alpha when alpha was.
            ASSERT_EQ(inverted.colour == original.colour, change.alpha) << "the change did not take";
            ASSERT_EQ(inverted.alpha == original.alpha, !change.alpha) << "the change did not take";

            EXPECT_TRUE(pixels_of(kept) == original) << "an earlier request's bitmap changed with it";
            EXPECT_TRUE(pixels_of(picture.image->GetBitmap()) == original) << "a later request got the change";
        }
    }
}
