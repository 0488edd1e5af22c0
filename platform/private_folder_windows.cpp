// Windows side of the firmware folder. The folder is made by this elevated
// program with an access list of its own, so the unelevated side of the same
// user can neither write in it nor change its access list. Every open names
// the entry itself (FILE_FLAG_OPEN_REPARSE_POINT), never a link's target, and
// a held folder is shared for reading and writing but not for deleting: while
// it is held, nobody can rename it or put a junction in its place, so its path
// keeps naming the folder that was checked.

#include "platform.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "program_error.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Full control for Administrators and SYSTEM, inherited by everything made
// inside, nothing from the parent (P), and Administrators as the owner: the
// user's own account, which the unelevated side shares, has no right at all.
constexpr wchar_t private_folder_descriptor[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

constexpr DWORD entry_itself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

[[noreturn]] void fail(DWORD code, const std::string& what)
{
    throw ProgramError(what + " (Windows error " + std::to_string(code) + ")");
}

HANDLE handle_of(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (valid())
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

class LocalMemory {
public:
    explicit LocalMemory(void* memory) : memory_(memory) {}
    ~LocalMemory() { LocalFree(memory_); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;

private:
    void* memory_;
};

std::optional<DWORD> attributes_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return information.dwFileAttributes;
}

bool is_real_folder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_administrators_or_system(PSID sid)
{
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

// Exactly the two entries the folder is made with: full control, inherited by
// files and folders inside, for Administrators and for SYSTEM.
bool is_private_access_list(PACL access_list)
{
    ACL_SIZE_INFORMATION size{};
    if (access_list == nullptr || !GetAclInformation(access_list, &size, sizeof size, AclSizeInformation) ||
        size.AceCount != 2)
        return false;
    bool administrators = false;
    bool system = false;
    for (DWORD index = 0; index < size.AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(access_list, index, &entry))
            return false;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            allowed->Header.AceFlags != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) ||
            allowed->Mask != FILE_ALL_ACCESS)
            return false;
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            administrators = true;
        else if (IsWellKnownSid(sid, WinLocalSystemSid))
            system = true;
        else
            return false;
    }
    return administrators && system;
}

// Wine keeps no access lists: it makes one up from the Unix permission bits,
// always owned by the user, whatever the folder was made with. So under Wine
// only the real folder can be checked, never who may change it. Wine's ntdll
// tells itself by wine_get_version; Windows' own ntdll, a known DLL that no
// user can replace, has no such export.
bool access_lists_are_kept()
{
    static const bool kept = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
    }();
    return kept;
}

// Judged through the open handle, so the answer is about this very folder.
bool is_private_folder(HANDLE folder)
{
    const auto attributes = attributes_of(folder);
    if (!attributes || !is_real_folder(*attributes))
        return false;
    if (!access_lists_are_kept())
        return true;
    PSID owner = nullptr;
    PACL access_list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &access_list, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const LocalMemory release(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision))
        return false;
    // A missing access list (not present, or present but null) would grant everyone everything.
    return (control & SE_DACL_PRESENT) && (control & SE_DACL_PROTECTED) && owner != nullptr &&
           is_administrators_or_system(owner) && is_private_access_list(access_list);
}

// The folder itself, for reading, shared for reading and writing but not for deleting.
HANDLE open_folder(const fs::path& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       entry_itself, nullptr);
}

// A regular file for reading, shared for reading (and so running) only.
HANDLE open_regular_file(const fs::path& path)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        fail(code, "cannot hold " + path.string() + " unchanged");
    }
    const auto attributes = attributes_of(file.get());
    if (!attributes || (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        throw ProgramError(path.string() + " is no regular file");
    return file.release();
}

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
            fail(code, "cannot list " + path.string());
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

// Marks the open entry for deletion; it goes when the last handle closes.
void delete_on_close(HANDLE entry, DWORD attributes, const fs::path& path)
{
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};  // times left at zero stay as they are
        basic.FileAttributes = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY);
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)) {
        const DWORD code = GetLastError();
        fail(code, "cannot delete " + path.string());
    }
}

}  // namespace

void remove_tree(const fs::path& path)
{
    // The entry itself, a link or junction as such. Not shared for deleting, so
    // while its contents go nobody can rename it and put a junction in its place.
    const Handle entry(CreateFileW(
        path.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, entry_itself, nullptr));
    if (!entry.valid()) {
        const DWORD code = GetLastError();
        fail(code, "cannot delete " + path.string());
    }
    const auto attributes = attributes_of(entry.get());
    if (!attributes) {
        const DWORD code = GetLastError();
        fail(code, "cannot examine " + path.string());
    }
    if (is_real_folder(*attributes)) {
        for (const std::wstring& name : names_in(entry.get(), path))
            remove_tree(path / name);
    }
    delete_on_close(entry.get(), *attributes, path);
}

FolderHold::FolderHold(const fs::path& path) : path_(path), handle_(0)
{
    Handle folder(open_folder(path));
    if (!folder.valid()) {
        const DWORD code = GetLastError();
        fail(code, "cannot hold " + path.string());
    }
    if (!is_private_folder(folder.get()))
        throw ProgramError(path.string() + " is no folder of this program's own");
    handle_ = reinterpret_cast<std::intptr_t>(folder.release());
}

FolderHold::~FolderHold()
{
    CloseHandle(handle_of(handle_));
}

void FolderHold::enter() const
{
    // The folder is held, so its path names it still.
    if (!SetCurrentDirectoryW(path_.c_str())) {
        const DWORD code = GetLastError();
        fail(code, "cannot enter " + path_.string());
    }
}

void make_private_folder(const fs::path& path)
{
    {
        const Handle existing(open_folder(path));
        if (existing.valid() && is_private_folder(existing.get()))
            return;
    }
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        remove_tree(path);

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(private_folder_descriptor, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        const DWORD code = GetLastError();
        fail(code, "cannot build the access list of " + path.string());
    }
    const LocalMemory release(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    if (!CreateDirectoryW(path.c_str(), &attributes)) {
        const DWORD code = GetLastError();
        fail(code, "cannot create " + path.string());
    }
    // Checked once more through a handle: something else may stand there by now.
    const Handle made(open_folder(path));
    if (!made.valid() || !is_private_folder(made.get()))
        throw ProgramError(path.string() + " was replaced while it was made");
}

FileHold::FileHold(const FolderHold& folder, const fs::path& name)
    : handle_(reinterpret_cast<std::intptr_t>(open_regular_file(folder.path() / name)))
{
}

FileHold::FileHold(const fs::path& path) : handle_(reinterpret_cast<std::intptr_t>(open_regular_file(path))) {}

FileHold::~FileHold()
{
    CloseHandle(handle_of(handle_));
}

std::size_t FileHold::read_at(std::uint64_t offset, void* buffer, std::size_t size) const
{
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle_of(handle_), buffer, wanted, &count, &position)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF)
            return 0;
        fail(code, "cannot read a held file");
    }
    return count;
}

NewFile::NewFile(const FolderHold& folder, const fs::path& name) : path_(folder.path() / name), handle_(0)
{
    {
        // What stands under the name goes first, a link as a link.
        const Handle old(CreateFileW(path_.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     entry_itself, nullptr));
        if (old.valid()) {
            const auto attributes = attributes_of(old.get());
            if (!attributes || is_real_folder(*attributes))
                throw ProgramError("a folder stands at " + path_.string());
            delete_on_close(old.get(), *attributes, path_);
        } else if (const DWORD code = GetLastError(); code != ERROR_FILE_NOT_FOUND) {
            fail(code, "cannot replace " + path_.string());
        }
    }
    Handle file(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        fail(code, "cannot create " + path_.string());
    }
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

NewFile::~NewFile()
{
    if (handle_ != 0)
        CloseHandle(handle_of(handle_));
}

void NewFile::write(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD count = 0;
        if (!WriteFile(handle_of(handle_), bytes, wanted, &count, nullptr) || count == 0) {
            const DWORD code = GetLastError();
            fail(code, "cannot write " + path_.string());
        }
        bytes += count;
        size -= count;
    }
}

void NewFile::finish(unsigned)
{
    // Windows files carry no POSIX permission bits.
    const HANDLE file = handle_of(handle_);
    handle_ = 0;
    if (!CloseHandle(file)) {
        const DWORD code = GetLastError();
        fail(code, "cannot write " + path_.string());
    }
}

}  // namespace platform
