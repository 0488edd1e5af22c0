// scale_bitmap: the whole picture at the asked size, the original untouched.

#include <gtest/gtest.h>

#include <cstring>

#include <wx/bitmap.h>
#include <wx/image.h>

#include "scale_bitmap.h"

namespace {

// Left half red, right half blue: a rescale keeps both halves, a crop or a
// larger canvas does not.
wxBitmap two_halves(int width, int height)
{
    wxImage image(width, height);
    // The split works for odd widths: with width 41, 20 columns are red and the remaining 21 are
    // blue.
    image.SetRGB(wxRect(0, 0, width / 2, height), 255, 0, 0);
    image.SetRGB(wxRect(width / 2, 0, width - width / 2, height), 0, 0, 255);
    return wxBitmap(image);
}

bool same_pixels(const wxImage& a, const wxImage& b)
{
    // This compares only the RGB bytes, 3 per pixel, and not alpha; the size check runs first so
    // memcmp never reads past the smaller image.
    return a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(), static_cast<std::size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

}  // namespace

TEST(ScaleBitmap, GivesTheWholePictureAtTheAskedSizeAndLeavesTheArgumentAsItWas)
{
    struct Case {
        const char* what;
        wxSize from;
        wxSize to;
    };
    // The cases shrink, enlarge and change the aspect ratio, so output that keeps the old
    // proportions or crops cannot pass all three.
    for (const Case& c : {Case{"smaller", {40, 20}, {10, 4}}, Case{"larger", {40, 20}, {120, 50}},
                          Case{"other proportions", {40, 20}, {30, 60}}}) {
        SCOPED_TRACE(c.what);
        const wxBitmap original = two_halves(c.from.x, c.from.y);
        const wxImage before = original.ConvertToImage();

        const wxBitmap scaled = scale_bitmap(original, c.to.x, c.to.y);

        ASSERT_TRUE(scaled.IsOk());
        EXPECT_EQ(scaled.GetSize(), c.to);
        const wxImage result = scaled.ConvertToImage();
        // Samples are taken one eighth in from each side, away from the middle seam where scaling
        // blends red into blue; for 10×4, x is 1 and 8 and y is 2.
        const int middle = c.to.y / 2;
        EXPECT_EQ(wxColour(result.GetRed(c.to.x / 8, middle), result.GetGreen(c.to.x / 8, middle),
                           result.GetBlue(c.to.x / 8, middle)),
                  *wxRED);
        const int right = c.to.x - 1 - c.to.x / 8;
        EXPECT_EQ(wxColour(result.GetRed(right, middle), result.GetGreen(right, middle), result.GetBlue(right, middle)),
                  *wxBLUE);

        // The argument is compared with a snapshot taken before the call, so any change
        // scale_bitmap makes to it in place is caught.
        EXPECT_EQ(original.GetSize(), c.from);
        EXPECT_TRUE(same_pixels(original.ConvertToImage(), before));
    }
}
