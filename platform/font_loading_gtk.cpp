// GTK draws text with Pango. Pango (1.50 on Debian 12) starts fontconfig's
// initialisation, which reads its configuration and caches, on a thread of its
// own when the default font map is created; text measuring waits for it.
// Creating the map early lets that thread work while the toolkit starts and
// the frame is made, instead of while the first text waits.

#include "font_loading.h"

#include <dlfcn.h>

namespace platform {

void start_loading_fonts()
{
    // Looked up at run time: GTK brings Pango into the process, but the
    // program is not built against Pango's headers. The map is the thread's
    // default one, the same that GTK's widgets use on this (the GUI) thread.
    using GetDefaultFontMap = void* (*)();
    const auto get_default_font_map =
        reinterpret_cast<GetDefaultFontMap>(dlsym(RTLD_DEFAULT, "pango_cairo_font_map_get_default"));
    if (get_default_font_map != nullptr)
        get_default_font_map();
}

}  // namespace platform
