// Limits the DLL search to the system folder before any other code of the
// process runs.
//
// Why a TLS callback: the loader calls the executable's TLS callbacks after it
// has bound the load-time imports (all of them KnownDLLs, the rest is
// delay-loaded) and before the entry point. That is earlier than the C
// runtime's start-up and every static initialiser, ours or the toolkit's,
// whatever order the static link puts them in; a constructor with a priority
// orders only the constructors. The callback sits in .CRT$XLB, which the
// linker sorts before the runtime's own callbacks (.CRT$XLC and later).
//
// This file must be linked as an object, not drawn from a static library:
// nothing refers to the callback, so a library member would be left out.

#include <windows.h>

#include "dll_search.h"

namespace {

platform::DllSearch achieved = platform::DllSearch::unchanged;

platform::DllSearch limit_dll_search()
{
    // Windows 8 and later have SetDefaultDllDirectories, as do Vista and 7
    // with KB2533623; look it up so that the program still starts without it.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    auto set_default_dll_directories =
        kernel32
            ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(GetProcAddress(kernel32, "SetDefaultDllDirectories"))
            : nullptr;
    if (set_default_dll_directories && set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return platform::DllSearch::system_folder_only;
    // The best there is without it: an empty DLL folder takes the current
    // folder out of the search; the program's own folder stays first.
    if (SetDllDirectoryW(L""))
        return platform::DllSearch::without_current_folder;
    return platform::DllSearch::unchanged;
}

}  // namespace

extern "C" {
// Named for the test of the linked program, which checks that it comes first.
void NTAPI tolvane_dll_search_tls_callback(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        achieved = limit_dll_search();
}

// The loader finds the callback through the TLS directory that the runtime's
// _tls_used describes; naming it keeps that directory in the executable.
extern const IMAGE_TLS_DIRECTORY _tls_used;
__attribute__((used)) const void* const tolvane_tls_directory = &_tls_used;
__attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK tolvane_dll_search_callback =
    tolvane_dll_search_tls_callback;
}

namespace platform {

DllSearch dll_search()
{
    return achieved;
}

}  // namespace platform
