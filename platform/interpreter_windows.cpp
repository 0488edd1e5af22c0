// Windows side of run_through_interpreter: the system's cmd.exe runs the tool
// named by the held folder's final path, in that folder, with the system's
// own search path.

#include "platform.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_error.h"
#include "windows_support.h"

namespace fs = std::filesystem;

namespace platform {

using namespace platform::windows;

namespace {

// The name of the child's environment variable that carries the tool's path.
// cmd.exe expands it once and never rescans the result, so nothing in the path
// (%, ^, &, !, quotes aside, which Windows paths cannot hold) changes what runs.
constexpr wchar_t tool_path_variable[] = L"TOLVANE_TOOL_PATH";

// One of the system's own folders, from the function that names it.
std::wstring named_folder(UINT(WINAPI* name_of)(LPWSTR, UINT), const char* what)
{
    wchar_t folder[MAX_PATH];
    const UINT length = name_of(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        fail_last(std::string("cannot find the ") + what);
    return std::wstring(folder, length);
}

std::wstring system_folder()
{
    return named_folder(GetSystemDirectoryW, "system folder");
}

std::wstring windows_folder()
{
    return named_folder(GetSystemWindowsDirectoryW, "Windows folder");
}

// The system's own cmd.exe, by its full path. Not COMSPEC: the unelevated
// user can set it, and what it names would run with this program's rights.
std::wstring command_interpreter()
{
    return system_folder() + L"\\cmd.exe";
}

// The search path of a fresh Windows installation: the system's folders
// only, none that the unelevated user can write to.
std::wstring system_search_path()
{
    const std::wstring windows = windows_folder();
    return system_folder() + L";" + windows + L";" + windows + L"\\System32\\Wbem";
}

// This process's environment with the given variables set, sorted as
// Windows expects, as a block for CreateProcessW.
std::vector<wchar_t> environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& variables)
{
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            const std::wstring entry_name = text.substr(0, text.find(L'=', 1));
            const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto& variable) {
                return _wcsicmp(entry_name.c_str(), variable.first.c_str()) == 0;
            });
            if (!replaced)
                entries.push_back(text);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : variables)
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

void run_through_interpreter(const FolderHold& folder, const InterpreterCommand& command)
{
    if (!is_plain_name(command.program))
        throw ProgramError("the command interpreter runs only a program in the held folder, not " +
                           text_of(command.program));
    // The held folder's final path names it while it is held, and has no link
    // in it. cmd.exe cannot work in a current folder of MAX_PATH characters or
    // more (one is kept for the backslash it adds), nor start a program by a
    // longer path.
    const std::wstring& current = folder.path().native();
    const std::wstring tool = current + L"\\" + command.program.native();
    if (current.size() + 1 >= MAX_PATH || tool.size() >= MAX_PATH)
        throw ProgramError("the path " + text_of(tool) + " is too long for the command interpreter");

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
    std::vector<wchar_t> environment = environment_with({{tool_path_variable, tool}, {L"PATH", system_search_path()}});

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, pipe_buffer_size))
        fail_last("cannot create a pipe for the command interpreter");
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
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), current.c_str(), &startup,
                        &process))
        fail_last("cannot start the command interpreter");
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    child_output.reset();  // only the child's side holds the write end now

    const DWORD read_error = drop_output_until_exit(output.get(), process_handle.get());
    // After a failed read the child may still be writing: with our end closed
    // its writes fail instead of blocking it, and the wait ends.
    output.reset();
    WaitForSingleObject(process_handle.get(), INFINITE);
    if (read_error != ERROR_SUCCESS)
        fail(read_error, "cannot read the output of the command interpreter");
}

}  // namespace platform
