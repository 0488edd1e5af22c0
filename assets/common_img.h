#pragma once
// The pictures the program carries inside itself, as base64 text of PNG files.

#include <string_view>

#include <wx/bitmap.h>

namespace common_img {

class EmbeddedImage {
public:
    explicit constexpr EmbeddedImage(std::string_view base64_png) : data(base64_png) {}

    // Decodes the text and the PNG anew on every call and returns a new bitmap
    // owned by the caller; nothing is cached. Needs the PNG image handler.
    wxBitmap GetBitmap() const;

    std::string_view data;  // base64 text of one complete PNG file
};

extern const EmbeddedImage SOP_PICTURE;  // how to connect PC, dock and monitor (570 x 300)
extern const EmbeddedImage DIALOG_ICON;  // the success dialog's picture (180 x 100)
extern const EmbeddedImage ICON;         // the main window's icon (32 x 32)

}  // namespace common_img
