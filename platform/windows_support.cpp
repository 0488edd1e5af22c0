#include "windows_support.h"

#include <winternl.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform.h"
#include "program_error.h"

namespace fs = std::filesystem;

namespace platform::windows {

void fail(DWORD code, const std::string& what)
{
    throw ProgramError(what + " (Windows error " + std::to_string(code) + ")");
}

void fail_last(const std::string& what)
{
    fail(GetLastError(), what);
}

std::string text_of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool is_plain_name(const fs::path& name)
{
    const std::wstring& text = name.native();
    return !text.empty() && text != L"." && text != L".." && text.find_first_of(L"\\/:") == std::wstring::npos;
}

void require_plain_name(const fs::path& name, const fs::path& folder)
{
    if (!is_plain_name(name))
        throw ProgramError("'" + text_of(name) + "' is no plain name in " + text_of(folder));
}

Opened open_entry(HANDLE folder, const fs::path& name, const EntryOpen& how)
{
    Opened opened;
    if (!is_plain_name(name)) {
        opened.error = ERROR_INVALID_NAME;
        return opened;
    }
    const std::wstring& text = name.native();
    UNICODE_STRING object_name;
    object_name.Buffer = const_cast<wchar_t*>(text.c_str());
    object_name.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, how.security);
    IO_STATUS_BLOCK status_block{};
    HANDLE handle = nullptr;
    // FILE_OPEN_REPARSE_POINT: a link or junction is opened as itself.
    const NTSTATUS status = NtCreateFile(
        &handle, how.access | SYNCHRONIZE, &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL, how.share,
        how.disposition, how.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        const ULONG code = RtlNtStatusToDosError(status);
        opened.error = code == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : code;
        return opened;
    }
    opened.handle.reset(handle);
    return opened;
}

std::optional<std::wstring> final_path_of(HANDLE handle)
{
    // Room for the longest path Windows has, so one call does.
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= buffer.size())
        return std::nullopt;
    const std::wstring path(buffer.data(), length);
    // "\\?\C:\..." names a drive path; "\\?\UNC\..." and anything else is
    // no drive path.
    if (path.size() >= 7 && path.compare(0, 4, L"\\\\?\\") == 0 && path[5] == L':' && path[6] == L'\\' &&
        std::iswalpha(path[4]))
        return path.substr(4);
    return std::nullopt;
}

namespace {

// The handle's name from its volume's root as the file system keeps it for
// this open: the name it was opened by (for an open relative to a folder,
// the folder's name, a separator and the relative name), not the normalized
// one with each short name replaced by the long one. Under Wine, the Unix
// path it resolved to. No length limit.
std::optional<std::wstring> opened_name_of(HANDLE handle)
{
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size())))
        return std::nullopt;
    const auto* information = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    return std::wstring(information->FileName, information->FileNameLength / sizeof(wchar_t));
}

std::optional<DWORD> volume_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return information.dwVolumeSerialNumber;
}

}  // namespace

bool is_entry_of(HANDLE entry, HANDLE folder, const fs::path& name)
{
    // Names without their volume: the same path on another volume is another file.
    const std::optional<DWORD> entry_volume = volume_of(entry);
    if (!entry_volume || entry_volume != volume_of(folder))
        return false;
    // Like with like: both as opened, the entry relative to the folder's
    // handle. The folder's normalized final path would differ from the
    // entry's name wherever the folder was opened by a short name.
    const std::optional<std::wstring> path = opened_name_of(entry);
    std::optional<std::wstring> expected = opened_name_of(folder);
    if (!path || !expected)
        return false;
    // A volume's root is named "\" (and, under Wine, a drive's root may be named "").
    if (expected->empty() || expected->back() != L'\\')
        *expected += L'\\';
    *expected += name.native();
    return CompareStringOrdinal(path->c_str(), static_cast<int>(path->size()), expected->c_str(),
                                static_cast<int>(expected->size()), TRUE) == CSTR_EQUAL;
}

std::optional<DWORD> attributes_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return information.dwFileAttributes;
}

void delete_on_close(HANDLE entry, DWORD attributes, const std::string& what)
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
    if (!SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition))
        fail_last("cannot delete " + what);
}

std::optional<wxString> read_text(HANDLE file)
{
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    while (bytes.size() < text_file_read_limit) {
        const DWORD wanted = static_cast<DWORD>(std::min(buffer.size(), text_file_read_limit - bytes.size()));
        DWORD count = 0;
        if (!ReadFile(file, buffer.data(), wanted, &count, nullptr))
            return std::nullopt;
        if (count == 0)
            break;
        bytes.append(buffer.data(), count);
    }
    if (bytes.empty())
        return wxString();
    // The system's ANSI code page, as the flashing tool writes its log.
    const int length =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        length);
    return wxString(text);
}

}  // namespace platform::windows
