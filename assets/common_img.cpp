/*
 * Pairs each embedded PNG's base64 text with an EmbeddedImage; GetBitmap decodes it on each call
 * through an in-memory stream.
 */
#include "common_img.h"

#include <wx/base64.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "program_error.h"

namespace common_img {

// Base64 texts generated from images/*.png at build time.
extern const std::string_view connection_png_base64;
extern const std::string_view success_png_base64;
extern const std::string_view icon_png_base64;

const EmbeddedImage SOP_PICTURE{connection_png_base64};
const EmbeddedImage DIALOG_ICON{success_png_base64};
const EmbeddedImage ICON{icon_png_base64};

wxBitmap EmbeddedImage::GetBitmap() const
{
    const wxMemoryBuffer png = wxBase64Decode(data.data(), data.size());
    wxMemoryInputStream stream(png.GetData(), png.GetDataLen());
    // wxBITMAP_TYPE_ANY lets the registered handlers detect the format; without the PNG handler
    // the image is not ok, and this throws.
    const wxImage image(stream, wxBITMAP_TYPE_ANY);
    if (!image.IsOk())
        throw ProgramError("an embedded picture cannot be decoded");
    return wxBitmap(image);
}

}  // namespace common_img
