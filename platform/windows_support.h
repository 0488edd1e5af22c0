#pragma once
// What the Windows files of the platform layer share: owned handles, errors
// with the system's code, and opening an entry by its plain name relative to
// a held folder's handle.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <wx/string.h>

namespace platform::windows {

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr)
    {
        if (valid())
            CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE release()
    {
        const HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    HANDLE handle_;
};

inline HANDLE handle_of(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Throws ProgramError with the text and the Windows error code.
[[noreturn]] void fail(DWORD code, const std::string& what);
// The same with GetLastError().
[[noreturn]] void fail_last(const std::string& what);

// UTF-8 of a path, for messages.
std::string text_of(const std::filesystem::path& path);

// A plain name: one path element, no separator, no drive, not "." or "..".
bool is_plain_name(const std::filesystem::path& name);
// Throws ProgramError naming it and the folder when it is not.
void require_plain_name(const std::filesystem::path& name, const std::filesystem::path& folder);

// Everything about an open that matters here.
struct EntryOpen {
    ACCESS_MASK access;
    ULONG share;
    ULONG disposition = 1;  // FILE_OPEN
    ULONG options = 0;      // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE
    PSECURITY_DESCRIPTOR security = nullptr;
};

// Opens the name in the folder relative to the folder's handle, the entry
// itself and never what a link or junction leads to (as far as the system
// can tell: Wine follows Unix links). The handle is synchronous. On failure
// the Windows error code; ERROR_FILE_NOT_FOUND when the name is missing.
struct Opened {
    Handle handle;
    DWORD error = ERROR_SUCCESS;
};
Opened open_entry(HANDLE folder, const std::filesystem::path& name, const EntryOpen& how);

// The handle's final path with the "\\?\" prefix of a drive path taken off;
// nothing when it has none or it is no drive path.
std::optional<std::wstring> final_path_of(HANDLE handle);

// Whether the open entry is the name in the open folder: on the folder's
// volume, and named as the folder followed by the name. An entry reached
// through a link (Wine follows Unix links and names the file by its target)
// has the name of its target, somewhere else. Both names are the ones the
// file system gives the handles as opened, so the check holds whatever form
// of the folder's name it was opened by: short names, letter case, a "\\?\"
// prefix, a mapped drive or a network share.
bool is_entry_of(HANDLE entry, HANDLE folder, const std::filesystem::path& name);

std::optional<DWORD> attributes_of(HANDLE handle);

inline bool is_real_folder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Marks the open entry for deletion, clearing its read-only flag first; it
// goes when its last handle closes. Throws ProgramError naming what.
void delete_on_close(HANDLE entry, DWORD attributes, const std::string& what);

// Reads a text file's first text_file_read_limit bytes through its handle.
std::optional<wxString> read_text(HANDLE file);

}  // namespace platform::windows
