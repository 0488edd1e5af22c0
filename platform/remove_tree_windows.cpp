// Windows side of removing files and trees in a held folder. Every entry is
// opened relative to its parent's handle as itself (a link or junction is not
// followed), checked to be that very entry, and deleted through its own handle.

#include "platform.h"

#include <windows.h>

#include <string>
#include <vector>

#include "program_error.h"
#include "remove_tree_hook.h"
#include "windows_support.h"

namespace fs = std::filesystem;

namespace platform {

std::function<void(const fs::path& entry)> remove_tree_entry_opened_for_tests;

using namespace platform::windows;

namespace {

// The names in a folder, read through its handle.
std::vector<std::wstring> names_in(HANDLE folder, const fs::path& path)
{
    std::vector<std::wstring> names;
    std::vector<unsigned char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            const DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES)
                return names;
            fail(code, "cannot list " + text_of(path));
        }
        kind = FileIdBothDirectoryInfo;
        for (std::size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                names.push_back(name);
            if (entry->NextEntryOffset == 0)
                break;
            offset += entry->NextEntryOffset;
        }
    }
}

// The open entry must be the name in the folder itself. Wine follows a Unix
// link even when asked not to, and then names the entry by its target; such
// an entry can be neither entered nor deleted (deleting it would delete the
// target), so it is refused.
void require_entry_itself(HANDLE entry, HANDLE folder, const fs::path& folder_path, const fs::path& name)
{
    if (!is_entry_of(entry, folder, name))
        throw ProgramError("cannot delete " + text_of(folder_path / name) + ": it leads elsewhere and is no entry of " +
                           text_of(folder_path));
}

// Removes the name in the folder held by parent, whose final path is parent_path.
void remove_entry(HANDLE parent, const fs::path& parent_path, const fs::path& name, int depth)
{
    const fs::path path = parent_path / name;
    // Not shared for deleting, so that while its contents go nobody can rename
    // it and put a junction in its place.
    const Opened entry = open_entry(parent, name,
                                    {DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE});
    if (!entry.handle.valid()) {
        if (depth == 0 && entry.error == ERROR_FILE_NOT_FOUND)
            return;
        fail(entry.error, "cannot delete " + text_of(path));
    }
    const auto attributes = attributes_of(entry.handle.get());
    if (!attributes)
        fail_last("cannot examine " + text_of(path));
    require_entry_itself(entry.handle.get(), parent, parent_path, name);
    if (is_real_folder(*attributes)) {
        if (depth >= remove_tree_depth_limit)
            throw ProgramError("cannot delete " + text_of(path) + ": folders nested deeper than " +
                               std::to_string(remove_tree_depth_limit) + " levels");
        if (remove_tree_entry_opened_for_tests)
            remove_tree_entry_opened_for_tests(path);
        for (const std::wstring& child : names_in(entry.handle.get(), path))
            remove_entry(entry.handle.get(), path, child, depth + 1);
    }
    delete_on_close(entry.handle.get(), *attributes, text_of(path));
}

}  // namespace

void remove_tree(const FolderHold& folder, const fs::path& name)
{
    require_plain_name(name, folder.path());
    remove_entry(handle_of(folder.native_handle()), folder.path(), name, 0);
}

void remove_file(const FolderHold& folder, const fs::path& name)
{
    const fs::path path = folder.path() / name;
    require_plain_name(name, folder.path());
    const Opened entry = open_entry(handle_of(folder.native_handle()), name,
                                    {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE});
    if (!entry.handle.valid()) {
        if (entry.error == ERROR_FILE_NOT_FOUND)
            return;
        fail(entry.error, "cannot delete " + text_of(path));
    }
    const auto attributes = attributes_of(entry.handle.get());
    if (!attributes)
        fail_last("cannot examine " + text_of(path));
    require_entry_itself(entry.handle.get(), handle_of(folder.native_handle()), folder.path(), name);
    if (is_real_folder(*attributes))
        throw ProgramError("cannot delete " + text_of(path) + ": it is a folder");
    delete_on_close(entry.handle.get(), *attributes, text_of(path));
}

}  // namespace platform
