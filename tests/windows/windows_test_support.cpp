#include "windows_test_support.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace windows_test {

ScopedVariable::ScopedVariable(const std::wstring& name, const std::wstring& value) : name_(name)
{
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size > 0) {
        std::vector<wchar_t> old(size);
        old_value_.assign(old.data(), GetEnvironmentVariableW(name.c_str(), old.data(), size));
        had_value_ = true;
    }
    SetEnvironmentVariableW(name.c_str(), value.c_str());
}

ScopedVariable::~ScopedVariable()
{
    SetEnvironmentVariableW(name_.c_str(), had_value_ ? old_value_.c_str() : nullptr);
}

ScopedCurrentFolder::ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path())
{
    fs::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder()
{
    std::error_code ignored;
    fs::current_path(old_, ignored);
}

std::string read_bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

bool running_under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int run_unix(const std::vector<std::string>& arguments)
{
    // Wine starts a Unix program given by its Unix path, but does not let us
    // wait for it: the handle it gives ends at once. So a shell runs the
    // program and then leaves its exit code in a file, renamed into place
    // whole, which is waited for.
    static int runs = 0;
    wchar_t own[MAX_PATH];
    const DWORD own_length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (own_length == 0 || own_length >= MAX_PATH)
        return -1;
    const fs::path done = fs::path(own).parent_path() / ("unix-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                         std::to_string(++runs) + ".code");
    const std::string done_unix = unix_path(done);
    if (done_unix.empty())
        return -1;
    std::vector<std::string> line = {"/bin/sh", "-c", "\"$@\"; echo $? >\"$0.new\" && mv \"$0.new\" \"$0\"", done_unix};
    line.insert(line.end(), arguments.begin(), arguments.end());
    // Split again by Windows' rules: each argument in double quotes, a
    // double quote inside it after a backslash. None ends in a backslash.
    std::wstring command_line;
    for (const std::string& argument : line) {
        std::wstring quoted;
        for (const wchar_t letter : fs::u8path(argument).wstring())
            quoted += letter == L'"' ? std::wstring(L"\\\"") : std::wstring(1, letter);
        command_line += (command_line.empty() ? L"\"" : L" \"") + quoted + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Far beyond what ln, mv or rm take; only a run that never ends reaches it.
    for (int waited = 0; waited < 60 * 1000; waited += 5) {
        const std::string code = read_bytes(done);
        if (!code.empty()) {
            DeleteFileW(done.c_str());
            return std::stoi(code);
        }
        Sleep(5);
    }
    return -1;
}

std::string unix_path(const fs::path& path)
{
    // Wine's own export; Windows has none.
    using Convert = char*(__cdecl*)(const wchar_t*);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const auto convert =
        kernel32 != nullptr ? reinterpret_cast<Convert>(GetProcAddress(kernel32, "wine_get_unix_file_name")) : nullptr;
    if (convert == nullptr)
        return {};
    char* name = convert(path.c_str());
    if (name == nullptr)
        return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

namespace {

bool make_junction(const fs::path& link, const fs::path& target)
{
    // _wsystem runs the line through cmd /c, where mklink is a built-in command.
    const std::wstring command = L"mklink /J \"" + link.wstring() + L"\" \"" + target.wstring() + L"\" >NUL";
    return _wsystem(command.c_str()) == 0;
}

}  // namespace

FolderLink::FolderLink(const fs::path& link, const fs::path& target) : link_(link)
{
    if (running_under_wine())
        valid_ = run_unix({"/bin/ln", "-s", "--", unix_path(target), unix_path(link)}) == 0;
    else
        valid_ = make_junction(link, target);
}

FolderLink::~FolderLink()
{
    if (!valid_)
        return;
    if (running_under_wine())
        run_unix({"/bin/rm", "-f", "--", unix_path(link_)});
    else
        RemoveDirectoryW(link_.c_str());
}

void FolderLink::point_to(const fs::path& target)
{
    if (running_under_wine()) {
        // A new link beside it, renamed over it: the name is never missing.
        const std::string link = unix_path(link_);
        if (run_unix({"/bin/ln", "-s", "--", unix_path(target), link + ".new"}) != 0 ||
            run_unix({"/bin/mv", "-T", "--", link + ".new", link}) != 0)
            throw std::runtime_error("cannot re-point " + link);
        return;
    }
    if (!RemoveDirectoryW(link_.c_str()) || !make_junction(link_, target))
        throw std::runtime_error("cannot re-point " + link_.string());
}

namespace {

// Wine's ntdll names a file through a drive from a list of the drives that it
// reads again at most once a second: for up to a second, what lies on a new
// drive is named through the drive above it, and what lay on a removed one
// through the removed drive. Waits until Wine names the folder through the
// drive's root, or (through false) no longer does.
void wait_until_wine_names(const fs::path& folder, const fs::path& root, bool through)
{
    const std::wstring prefix = L"\\\\?\\" + root.native();
    for (int waited = 0; waited < 10 * 1000; waited += 20) {
        const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            wchar_t name[MAX_PATH];
            const DWORD length = GetFinalPathNameByHandleW(handle, name, MAX_PATH, FILE_NAME_NORMALIZED);
            CloseHandle(handle);
            if (length > 0 && length < MAX_PATH && (std::wstring(name, length) == prefix) == through)
                return;
        }
        Sleep(20);
    }
    throw std::runtime_error("Wine's names of " + folder.string() + " do not follow the drive " + root.string());
}

}  // namespace

MappedDrive::MappedDrive(const fs::path& folder)
{
    const std::string letters = "mnopqrsuvwxy";
    if (running_under_wine()) {
        // "C:\" is <prefix>/dosdevices/c:/ to Wine. ln fails on a letter that
        // is taken, by another test process too, and the next one is tried.
        const std::string drive_c = unix_path(L"C:\\");
        const std::size_t end = drive_c.rfind("/c:");
        if (end == std::string::npos)
            return;
        for (const char letter : letters) {
            const std::string link = drive_c.substr(0, end + 1) + letter + ":";
            if (run_unix({"/bin/ln", "-sT", "--", unix_path(folder), link}) == 0) {
                link_ = link;
                root_ = std::wstring{static_cast<wchar_t>(std::toupper(letter)), L':', L'\\'};
                folder_ = folder;
                wait_until_wine_names(folder_, root_, true);
                return;
            }
        }
        return;
    }
    const DWORD taken = GetLogicalDrives();
    for (const char letter : letters) {
        const wchar_t drive[] = {static_cast<wchar_t>(std::toupper(letter)), L':', L'\0'};
        if (!(taken & (1u << (letter - 'a'))) && DefineDosDeviceW(0, drive, folder.c_str())) {
            root_ = std::wstring(drive) + L"\\";
            return;
        }
    }
}

MappedDrive::~MappedDrive()
{
    if (root_.empty())
        return;
    if (!link_.empty()) {
        run_unix({"/bin/rm", "-f", "--", link_});
        try {
            wait_until_wine_names(folder_, root_, false);
        } catch (const std::exception&) {
            // A destructor throws nothing; the next test sees the stale name.
        }
    } else
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, root_.wstring().substr(0, 2).c_str(), nullptr);
}

}  // namespace windows_test
