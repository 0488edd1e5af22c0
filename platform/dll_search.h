#pragma once
// Where the process may load DLLs from. The program runs elevated, often from
// a folder such as Downloads that anyone can drop a file into, so on Windows a
// DLL is never looked for beside the program or in the current folder.
//
// The set-up runs by itself before anything else in the process (Windows: a
// TLS callback of the executable), so nothing needs to call it; this header
// only says what it achieved.

namespace platform {

enum class DllSearch {
    system_folder_only,      // only the system folder is searched
    without_current_folder,  // the system lacks SetDefaultDllDirectories: the
                             // current folder is out, the program's folder stays
    unchanged,               // neither could be set, or no such search (POSIX)
};

// What the set-up at the start of the process achieved.
DllSearch dll_search();

}  // namespace platform
