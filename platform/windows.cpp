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

// The system's own cmd.exe, by its full path. Not COMSPEC: the unelevated
// user can set it, and what it names would run with this program's rights.
std::wstring command_interpreter()
{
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

// A pipe this large lets the tool write on while we look at the interpreter.
constexpr DWORD pipe_buffer_size = 1024 * 1024;
// How long to wait for the interpreter's end while the pipe is empty.
constexpr DWORD output_check_interval_ms = 10;

// Reads and drops exactly what the pipe holds now, without waiting for more.
DWORD drain(HANDLE output, std::vector<char>& buffer)
{
    DWORD available = 0;
    BOOL ok = PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr);
    while (ok && available > 0) {
        DWORD count = 0;
        ok = ReadFile(output, buffer.data(), std::min<DWORD>(available, buffer.size()), &count, nullptr);
        available -= std::min(available, count);
    }
    // A broken pipe is an empty one whose writers have all gone.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    return error == ERROR_BROKEN_PIPE ? ERROR_SUCCESS : error;
}

// Reads and drops the output until the interpreter has ended, then drains
// what is already there. The end of the output is not the end of the run: a
// background program that inherited the pipe would hold it open, or keep it
// full. Reads only what PeekNamedPipe reports, so no read waits for such a
// program, and looks at the interpreter after every read. Returns the error
// code of a failed read or wait, ERROR_SUCCESS when all went well.
DWORD drop_output_until_exit(HANDLE output, HANDLE interpreter)
{
    std::vector<char> buffer(pipe_buffer_size);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr)) {
            const DWORD error = GetLastError();
            if (error != ERROR_BROKEN_PIPE)
                return error;
            // Every writer has closed the pipe: only the interpreter's end is left.
            return WaitForSingleObject(interpreter, INFINITE) == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
        }
        if (available > 0) {
            DWORD count = 0;
            if (!ReadFile(output, buffer.data(), std::min<DWORD>(available, buffer.size()), &count, nullptr))
                return GetLastError();
        }
        const DWORD waited = WaitForSingleObject(interpreter, available > 0 ? 0 : output_check_interval_ms);
        if (waited == WAIT_OBJECT_0)
            return drain(output, buffer);
        if (waited == WAIT_FAILED)
            return GetLastError();
    }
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

std::optional<wxString> read_text_file(const fs::path& path) noexcept
{
    try {
        // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction
        // itself instead of what it points to; it is then refused below.
        Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid())
            return std::nullopt;
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &information) ||
            (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
            return std::nullopt;
        std::string bytes;
        std::vector<char> buffer(64 * 1024);
        while (bytes.size() < text_file_read_limit) {
            const DWORD wanted = static_cast<DWORD>(std::min(buffer.size(), text_file_read_limit - bytes.size()));
            DWORD count = 0;
            if (!ReadFile(file.get(), buffer.data(), wanted, &count, nullptr))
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
    } catch (...) {
        return std::nullopt;  // out of memory, say: the file counts as unreadable
    }
}

void run_through_interpreter(const InterpreterCommand& command)
{
    if (!command.program.is_absolute())
        throw ProgramError("the command interpreter runs programs by their full path only, not " +
                           command.program.string());
    // The full path reaches the child only through an environment variable,
    // so no search (current folder, PATH) decides what runs.
    std::wstring line = std::wstring(L"\"%") + tool_path_variable + L"%\"";
    for (const std::string& argument : command.arguments)
        line += L" " + widen(argument);

    const std::wstring interpreter = command_interpreter();
    // /d skips the AutoRun commands in the registry, the user's own key among
    // them; /v:off keeps delayed expansion away from the path even where the
    // registry turns it on; /c runs the line, given in double quotes.
    std::wstring command_line = L"\"" + interpreter + L"\" /d /v:off /c \"" + line + L"\"";
    std::vector<wchar_t> environment = environment_with(tool_path_variable, command.program.wstring());

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, pipe_buffer_size))
        fail("cannot create a pipe for the command interpreter");
    Handle output(read_end);
    Handle child_output(write_end);
    SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);
    Handle no_input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = no_input.valid() ? no_input.get() : nullptr;
    startup.hStdOutput = child_output.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process))
        fail("cannot start the command interpreter");
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    child_output.reset();  // only the child's side holds the write end now

    const DWORD read_error = drop_output_until_exit(output.get(), process_handle.get());
    // After a failed read the child may still be writing: with our end closed
    // its writes fail instead of blocking it, and the wait ends.
    output.reset();
    WaitForSingleObject(process_handle.get(), INFINITE);
    if (read_error != ERROR_SUCCESS)
        throw ProgramError("cannot read the output of the command interpreter (Windows error " +
                           std::to_string(read_error) + ")");
}

}  // namespace platform
