#include <gtest/gtest.h>

#include <wx/base64.h>
#include <wx/image.h>

#include "common_img.h"

using common_img::EmbeddedImage;

namespace {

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
        EXPECT_EQ(bitmap.ConvertToImage().HasAlpha(), picture.alpha) << picture.name;
    }
}

TEST(EmbeddedImages, TextsAreStandardBase64OfCompletePngFiles)
{
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const unsigned char end_chunk[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    for (const Expected& picture : pictures) {
        const std::string_view text = picture.image->data;
        EXPECT_EQ(text.size() % 4, 0u) << picture.name;
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string_view::npos)
            << picture.name;
        EXPECT_EQ(text.find('=') == std::string_view::npos ? text.size() : text.find('='),
                  text.find_last_not_of('=') + 1)
            << picture.name << ": '=' only as padding at the end";

        const wxMemoryBuffer png = wxBase64Decode(text.data(), text.size());
        ASSERT_GT(png.GetDataLen(), sizeof signature + sizeof end_chunk) << picture.name;
        const auto* bytes = static_cast<const unsigned char*>(png.GetData());
        EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes)) << picture.name;
        EXPECT_TRUE(std::equal(std::begin(end_chunk), std::end(end_chunk), bytes + png.GetDataLen() - 8))
            << picture.name << ": nothing may follow the end chunk";
    }
}

TEST(EmbeddedImages, EveryRequestGivesANewBitmapOfItsOwn)
{
    wxBitmap first = common_img::ICON.GetBitmap();
    const wxBitmap second = common_img::ICON.GetBitmap();
    const wxImage before = second.ConvertToImage();

    wxImage changed = first.ConvertToImage();
    changed.SetRGB(0, 0, 1, 2, 3);
    first = wxBitmap(changed);

    const wxImage after = second.ConvertToImage();
    EXPECT_EQ(0, memcmp(before.GetData(), after.GetData(), 32 * 32 * 3));
    const wxImage fresh = common_img::ICON.GetBitmap().ConvertToImage();
    EXPECT_EQ(0, memcmp(before.GetData(), fresh.GetData(), 32 * 32 * 3));
}
