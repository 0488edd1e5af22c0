// Windows side of the platform layer: the temporary folder, held folders and
// what is found in them. Wide-character APIs throughout.

#include "platform.h"

#include <windows.h>

#include <winternl.h>

#include <string>
#include <vector>

#include "program_error.h"
#include "windows_support.h"

namespace fs = std::filesystem;

namespace platform {

using namespace platform::windows;

namespace {

// Whether both handles are one file: same volume, same file id.
bool same_file(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// The folder at path, opened to be held. Shared for reading and writing but
// not for deleting: while held, nobody can rename or delete the folder, nor
// any folder above it. Throws ProgramError naming what when there is none.
Handle open_folder(const fs::path& path, const std::string& what)
{
    Handle folder(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid())
        fail_last("cannot hold " + what + " " + text_of(path));
    const auto attributes = attributes_of(folder.get());
    if (!attributes || !(*attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ProgramError(text_of(path) + " is no folder");
    return folder;
}

// What a held entry of a folder may be opened with: reading its attributes.
const EntryOpen look_at{FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};

}  // namespace

std::optional<fs::path> temp_directory()
{
    static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
        if (length == 0 || length > MAX_PATH)
            return std::nullopt;
        std::wstring path(buffer, length);
        while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
            path.pop_back();
        return fs::path(path);
    }();
    return folder;
}

bool is_regular_file(const fs::path& path) noexcept
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_DEVICE);
}

bool is_directory(const fs::path& path) noexcept
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<wxString> read_text_file(const fs::path& path) noexcept
{
    try {
        // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction
        // itself instead of what it points to; it is then refused below.
        Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid())
            return std::nullopt;
        const auto attributes = attributes_of(file.get());
        if (GetFileType(file.get()) != FILE_TYPE_DISK || !attributes ||
            (*attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
            return std::nullopt;
        return read_text(file.get());
    } catch (...) {
        return std::nullopt;  // out of memory, say: the file counts as unreadable
    }
}

FolderHold::FolderHold(fs::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

FolderHold::FolderHold(FolderHold&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_)
{
    other.handle_ = 0;
}

FolderHold::~FolderHold()
{
    if (handle_ != 0)
        CloseHandle(handle_of(handle_));
}

FolderHold FolderHold::any_folder(const fs::path& path)
{
    Handle folder = open_folder(path, "the folder");
    // Its final path has no link or junction in it, and the hold keeps it
    // naming this folder. A network share (\\?\UNC\...) has none of the form
    // C:\..., and neither has a volume without a drive letter.
    const std::optional<std::wstring> final_path = final_path_of(folder.get());
    if (!final_path)
        throw ProgramError(text_of(path) + " is not on a local drive");
    // A network or removable drive could show other bytes at the check and at the run.
    const std::wstring root = final_path->substr(0, 3);
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED)
        throw ProgramError(text_of(path) + " is not on a local fixed drive (" + text_of(*final_path) + ")");
    return FolderHold(*final_path, reinterpret_cast<std::intptr_t>(folder.release()));
}

FolderHold FolderHold::current_folder()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size())
        fail_last("cannot find the current folder");
    const std::wstring path(buffer.data(), length);
    // Nobody can rename the current folder or a folder above it, so the path
    // leads to it now; once held, it stays where it is when the program
    // enters another folder.
    Handle folder = open_folder(path, "the current folder");
    // A drive path without links to return by; a folder elsewhere (a network
    // share) keeps the path it was opened by. enter() checks either.
    const std::optional<std::wstring> final_path = final_path_of(folder.get());
    return FolderHold(final_path ? fs::path(*final_path) : fs::path(path),
                      reinterpret_cast<std::intptr_t>(folder.release()));
}

void FolderHold::enter() const
{
    if (!SetCurrentDirectoryW(path_.c_str()))
        fail_last("cannot enter " + text_of(path_));
    // The final path names the held folder while it is held; should a system
    // let a folder above it be renamed all the same, this is where it shows.
    const Handle entered(CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entered.valid() || !same_file(entered.get(), handle_of(handle_)))
        throw ProgramError("the folder entered at " + text_of(path_) + " is not the held one");
}

const FolderHold& temp_folder()
{
    // A failed initialisation throws and is tried again on the next call.
    static const FolderHold held = [] {
        const std::optional<fs::path> path = temp_directory();
        if (!path)
            throw ProgramError("the temporary folder cannot be determined");
        return FolderHold::any_folder(*path);
    }();
    return held;
}

namespace {

// Whether the name in the folder is that entry itself (not what a link leads
// to) and passes the test on its open handle and attributes. False on any error.
template <typename Test>
bool entry_is(const FolderHold& folder, const fs::path& name, Test test) noexcept
{
    try {
        const Opened entry = open_entry(handle_of(folder.native_handle()), name, look_at);
        if (!entry.handle.valid())
            return false;
        const auto attributes = attributes_of(entry.handle.get());
        return attributes && test(entry.handle.get(), *attributes) &&
               is_entry_of(entry.handle.get(), handle_of(folder.native_handle()), name);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool is_regular_file(const FolderHold& folder, const fs::path& name) noexcept
{
    return entry_is(folder, name, [](HANDLE entry, DWORD attributes) {
        return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
               GetFileType(entry) == FILE_TYPE_DISK;
    });
}

bool is_directory(const FolderHold& folder, const fs::path& name) noexcept
{
    return entry_is(folder, name, [](HANDLE, DWORD attributes) { return is_real_folder(attributes); });
}

std::optional<wxString> read_text_file(const FolderHold& folder, const fs::path& name) noexcept
{
    try {
        const Opened file =
            open_entry(handle_of(folder.native_handle()), name,
                       {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_NON_DIRECTORY_FILE});
        if (!file.handle.valid())
            return std::nullopt;
        const auto attributes = attributes_of(file.handle.get());
        if (GetFileType(file.handle.get()) != FILE_TYPE_DISK || !attributes ||
            (*attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
            !is_entry_of(file.handle.get(), handle_of(folder.native_handle()), name))
            return std::nullopt;
        return read_text(file.handle.get());
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform
