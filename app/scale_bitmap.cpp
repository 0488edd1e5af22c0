/*
 * Scales through a wxImage, then wraps the result as a new bitmap.
 */
#include "scale_bitmap.h"

#include <wx/image.h>

wxBitmap scale_bitmap(const wxBitmap& bitmap, int width, int height)
{
    return wxBitmap(bitmap.ConvertToImage().Scale(width, height, wxIMAGE_QUALITY_HIGH));
}
