// Windows side of the firmware folder and the files in it. The folder is made
// by this elevated program with an access list of its own, so the unelevated
// side of the same user can neither write in it nor change its access list.
// Everything is opened relative to a held folder's handle by its plain name,
// as the entry itself (FILE_OPEN_REPARSE_POINT), never a link's target.

#include "platform.h"

#include <windows.h>

#include <winternl.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "program_error.h"
#include "windows_support.h"

namespace fs = std::filesystem;

namespace platform {

using namespace platform::windows;

namespace {

// Full control for Administrators and SYSTEM, inherited by everything made
// inside, nothing from the parent (P), and Administrators as the owner: the
// user's own account, which the unelevated side shares, has no right at all.
constexpr wchar_t private_folder_descriptor[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

class LocalMemory {
public:
    explicit LocalMemory(void* memory) : memory_(memory) {}
    ~LocalMemory() { LocalFree(memory_); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;

private:
    void* memory_;
};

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

// The descriptor the folder is made with; freed when the object goes.
class PrivateDescriptor {
public:
    PrivateDescriptor()
    {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(private_folder_descriptor, SDDL_REVISION_1,
                                                                  &descriptor_, nullptr))
            fail_last("cannot build the access list of a private folder");
    }
    ~PrivateDescriptor() { LocalFree(descriptor_); }
    PrivateDescriptor(const PrivateDescriptor&) = delete;
    PrivateDescriptor& operator=(const PrivateDescriptor&) = delete;

    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Whether the open entry is the name in the folder and a private folder.
bool is_private_entry(HANDLE entry, HANDLE folder, const fs::path& name)
{
    return is_entry_of(entry, folder, name) && is_private_folder(entry);
}

}  // namespace

FolderHold FolderHold::private_folder(const FolderHold& parent, const fs::path& name)
{
    const fs::path path = parent.path() / name;
    // Shared for reading and writing but not for deleting: nobody can rename
    // or delete it, or put a junction in its place, while it is held.
    Opened folder =
        open_entry(handle_of(parent.native_handle()), name,
                   {GENERIC_READ | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_DIRECTORY_FILE});
    if (!folder.handle.valid())
        fail(folder.error, "cannot hold " + text_of(path));
    if (!is_private_entry(folder.handle.get(), handle_of(parent.native_handle()), name))
        throw ProgramError(text_of(path) + " is no folder of this program's own");
    const std::optional<std::wstring> final_path = final_path_of(folder.handle.get());
    if (!final_path)
        fail_last("cannot find the final path of " + text_of(path));
    return FolderHold(*final_path, reinterpret_cast<std::intptr_t>(folder.handle.release()));
}

void make_private_folder(const FolderHold& parent, const fs::path& name)
{
    const HANDLE parent_handle = handle_of(parent.native_handle());
    const fs::path path = parent.path() / name;
    {
        const Opened existing =
            open_entry(parent_handle, name,
                       {READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE});
        if (existing.handle.valid() && is_private_entry(existing.handle.get(), parent_handle, name))
            return;
    }
    remove_tree(parent, name);

    const PrivateDescriptor descriptor;
    const Opened made = open_entry(parent_handle, name,
                                   {READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    FILE_CREATE, FILE_DIRECTORY_FILE, descriptor.get()});
    if (!made.handle.valid())
        fail(made.error, "cannot create " + text_of(path));
    // Checked through the handle it was made with.
    if (!is_private_entry(made.handle.get(), parent_handle, name))
        throw ProgramError(text_of(path) + " was made without its access list");
}

FileHold::FileHold(const FolderHold& folder, const fs::path& name) : handle_(0)
{
    const fs::path path = folder.path() / name;
    // Shared for reading (and so running) only.
    Opened file = open_entry(handle_of(folder.native_handle()), name,
                             {GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE});
    if (!file.handle.valid())
        fail(file.error, "cannot hold " + text_of(path) + " unchanged");
    const auto attributes = attributes_of(file.handle.get());
    if (!attributes || (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !is_entry_of(file.handle.get(), handle_of(folder.native_handle()), name))
        throw ProgramError(text_of(path) + " is no regular file");
    handle_ = reinterpret_cast<std::intptr_t>(file.handle.release());
}

FileHold::FileHold(const fs::path& path) : handle_(0)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        fail_last("cannot hold " + text_of(path) + " unchanged");
    const auto attributes = attributes_of(file.get());
    if (!attributes || (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        throw ProgramError(text_of(path) + " is no regular file");
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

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
    // What stands under the name goes first, a link as a link; a folder there throws.
    remove_file(folder, name);
    Opened file =
        open_entry(handle_of(folder.native_handle()), name, {GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE});
    if (!file.handle.valid())
        fail(file.error, "cannot create " + text_of(path_));
    handle_ = reinterpret_cast<std::intptr_t>(file.handle.release());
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
        if (!WriteFile(handle_of(handle_), bytes, wanted, &count, nullptr) || count == 0)
            fail_last("cannot write " + text_of(path_));
        bytes += count;
        size -= count;
    }
}

void NewFile::finish(unsigned)
{
    // Windows files carry no POSIX permission bits.
    const HANDLE file = handle_of(handle_);
    handle_ = 0;
    if (!CloseHandle(file))
        fail_last("cannot write " + text_of(path_));
}

}  // namespace platform
