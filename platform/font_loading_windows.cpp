// Windows draws text through GDI, which has no font configuration to load.

#include "font_loading.h"

namespace platform {

void start_loading_fonts() {}

}  // namespace platform
