// Windows side of the platform layer: wide-character APIs throughout.

#include "platform.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "program_error.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// The name of the child's environment variable that carries the tool's path.
// cmd.exe expands it once and never rescans the result, so nothing in the path
// (%, ^, &, !, quotes aside, which Windows paths cannot hold) changes what runs.
constexpr wchar_t tool_path_variable[] = L"TOLVANE_TOOL_PATH";

[[noreturn]] void fail(const std::string& what)
{
    const DWORD code = GetLastError();
    throw ProgramError(what + " (Windows error " + std::to_string(code) + ")");
}

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr)
    {
        if (valid())
            CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

std::wstring environment_variable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return L"";
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length);
    return value;
}

// COMSPEC names the interpreter; without it, the system's own cmd.exe, never
// one found through the search path (which starts with the current folder).
std::wstring command_interpreter()
{
    std::wstring comspec = environment_variable(L"COMSPEC");
    if (!comspec.empty())
        return comspec;
    wchar_t system_folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        fail("cannot find the system folder");
    return std::wstring(system_folder, length) + L"\\cmd.exe";
}

// This process's environment with one variable added, sorted as Windows
// expects, as a block for CreateProcessW.
std::vector<wchar_t> environment_with(const std::wstring& name, const std::wstring& value)
{
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            const std::wstring entry_name = text.substr(0, text.find(L'=', 1));
            if (_wcsicmp(entry_name.c_str(), name.c_str()) != 0)
                entries.push_back(text);
        }
        FreeEnvironmentStringsW(block);
    }
    entries.push_back(name + L"=" + value);
    std::sort(entries.begin(), entries.end(),
              [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    std::vector<wchar_t> result;
    for (const std::wstring& entry : entries) {
        result.insert(result.end(), entry.begin(), entry.end());
        result.push_back(L'\0');
    }
    result.push_back(L'\0');
    return result;
}

std::wstring widen(const std::string& text)
{
    return fs::path(text).wstring();
}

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

std::optional<wxString> read_text_file(const fs::path& path)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr))
            return std::nullopt;
        if (count == 0)
            break;
        bytes.append(buffer, count);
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

void run_through_interpreter(const InterpreterCommand& command)
{
    // cmd.exe looks for a bare name in the current folder first; a full path
    // reaches the child only through an environment variable.
    const bool full_path = command.program.has_parent_path();
    std::wstring line = full_path ? std::wstring(L"\"%") + tool_path_variable + L"%\""
                                  : L"\"" + command.program.wstring() + L"\"";
    for (const std::string& argument : command.arguments)
        line += L" " + widen(argument);

    const std::wstring interpreter = command_interpreter();
    // /v:off keeps delayed expansion away from the path even where the
    // registry turns it on; /c runs the line, given in double quotes.
    std::wstring command_line = L"\"" + interpreter + L"\" /v:off /c \"" + line + L"\"";
    // A bare name needs no variable: the child then inherits our environment as it is.
    std::vector<wchar_t> environment;
    if (full_path)
        environment = environment_with(tool_path_variable, command.program.wstring());

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
        fail("cannot create a pipe for the command interpreter");
    Handle output(read_end);
    Handle child_output(write_end);
    SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);
    Handle no_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                0, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = no_input.valid() ? no_input.get() : nullptr;
    startup.hStdOutput = child_output.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, full_path ? environment.data() : nullptr, nullptr, &startup,
                        &process))
        fail("cannot start the command interpreter");
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    child_output.reset();  // only the child holds the write end now, so the read ends with it

    // Read the output to its end so the tool never blocks on a full pipe.
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(output.get(), buffer, sizeof buffer, &count, nullptr)) {
    }
    const DWORD read_error = GetLastError();
    // After a failed read the child may still be writing: with our end closed
    // its writes fail instead of blocking it, and the wait ends.
    output.reset();
    WaitForSingleObject(process_handle.get(), INFINITE);
    if (read_error != ERROR_BROKEN_PIPE && read_error != ERROR_SUCCESS)
        throw ProgramError("cannot read the output of the command interpreter (Windows error " +
                           std::to_string(read_error) + ")");
}

}  // namespace platform
