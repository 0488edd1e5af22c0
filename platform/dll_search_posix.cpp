// Shared libraries are found through the loader's own fixed paths; nothing to limit.

#include "dll_search.h"

namespace platform {

DllSearch dll_search()
{
    return DllSearch::unchanged;
}

}  // namespace platform
