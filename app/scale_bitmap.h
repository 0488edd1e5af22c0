#pragma once
// A picture rescaled to another size in the toolkit's best quality.

#include <wx/bitmap.h>

// A new bitmap of width x height pixels holding the whole picture, resampled
// with wxIMAGE_QUALITY_HIGH; the bitmap given is left as it was.
wxBitmap scale_bitmap(const wxBitmap& bitmap, int width, int height);
