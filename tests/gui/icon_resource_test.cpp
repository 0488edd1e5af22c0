// The executable's icon resource shows the window's icon, pixel for pixel.

#include <gtest/gtest.h>

#include <wx/image.h>

#include "common_img.h"

TEST(IconResource, HoldsOne32By32ImageEqualToTheWindowIcon)
{
    // Without the ICO handler, LoadFile and GetImageCount cannot read the .ico format, and the
    // load assertion would fail for that reason alone.
    wxImage::AddHandler(new wxICOHandler);
    wxImage resource;
    ASSERT_TRUE(resource.LoadFile(ICON_RESOURCE, wxBITMAP_TYPE_ICO));
    // GetImageCount counts every image stored in the ICO file, so a second size packed next to the
    // 32×32 one fails here.
    EXPECT_EQ(wxImage::GetImageCount(ICON_RESOURCE, wxBITMAP_TYPE_ICO), 1);

    const wxImage icon = common_img::ICON.GetBitmap().ConvertToImage();
    ASSERT_EQ(resource.GetSize(), wxSize(32, 32));
    ASSERT_TRUE(resource.HasAlpha());
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Alpha is compared first because the colour checks below are skipped where the window
            // icon's alpha is zero; the streamed x,y pair names the first differing pixel.
            ASSERT_EQ(resource.GetAlpha(x, y), icon.GetAlpha(x, y)) << x << "," << y;
            if (icon.GetAlpha(x, y) == 0)
                continue;  // colour under a fully transparent pixel is not shown
            ASSERT_EQ(resource.GetRed(x, y), icon.GetRed(x, y)) << x << "," << y;
            ASSERT_EQ(resource.GetGreen(x, y), icon.GetGreen(x, y)) << x << "," << y;
            ASSERT_EQ(resource.GetBlue(x, y), icon.GetBlue(x, y)) << x << "," << y;
        }
    }
}
