/*
 * Runs a child on Windows with CreateProcessW. The command line is built by quoting each argument
 * for the child's C runtime. The environment block is copied from this process without CORVEXA_
 * variables, plus the request's additions. The standard streams are inheritable handles to NUL and
 * two capture files. run_child waits with no timeout, then reads the captured files.
 */
#include "child_process.h"

#include <windows.h>

#include <cwchar>
#include <stdexcept>

#include "file_bytes.h"
#include "temp_folder.h"

namespace tools_test {
namespace {

// Converts in two passes: the first call sizes the result and the second fills it. Empty input
// returns early, since a zero length would make the call fail.
std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// Quotes one argument so the child's C runtime splits it back out unchanged.
std::wstring quote_argument(const std::wstring& argument)
{
    // Arguments without whitespace or quotes pass through unquoted. An empty argument is quoted so
    // that it survives as an empty argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (auto at = argument.begin();; ++at) {
        // Backslashes are counted first, because their meaning depends on what follows. Before a
        // quote they are doubled plus one, so one backslash then a quote becomes three backslashes
        // then the quote. Elsewhere they are copied unchanged.
        std::size_t backslashes = 0;
        while (at != argument.end() && *at == L'\\') {
            ++at;
            ++backslashes;
        }
        // Trailing backslashes are doubled so they do not escape the closing quote.
        if (at == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*at == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*at);
    }
    quoted.push_back(L'"');
    return quoted;
}

std::wstring environment_block(const std::map<std::string, std::string>& additions)
{
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    // The block is a series of NUL-terminated entries, ended by an empty one.
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        // Variable names are case-insensitive on Windows.
        if (_wcsnicmp(entry, L"CORVEXA_", 8) == 0)
            continue;
        block.append(entry);
        block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : additions) {
        block += widen(name) + L"=" + widen(value);
        block.push_back(L'\0');
    }
    // A final NUL ends the block after the last entry's own terminator.
    block.push_back(L'\0');
    return block;
}

class InheritableFile {
public:
    InheritableFile(const std::wstring& path, DWORD access, DWORD disposition)
    {
        // bInheritHandle is TRUE, so a CreateProcessW call with inheritance passes these handles
        // to the child.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        handle_ = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open a child's standard stream file");
    }
    ~InheritableFile() { CloseHandle(handle_); }
    InheritableFile(const InheritableFile&) = delete;
    InheritableFile& operator=(const InheritableFile&) = delete;

    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

ChildResult run_child(const ChildRequest& request)
{
    // Output goes to files rather than pipes: nothing to drain while waiting.
    TempFolder capture;
    const auto out_path = capture.path() / "stdout";
    const auto err_path = capture.path() / "stderr";
    PROCESS_INFORMATION process{};
    {
        InheritableFile input(L"NUL", GENERIC_READ, OPEN_EXISTING);
        InheritableFile output(out_path.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
        InheritableFile error(err_path.wstring(), GENERIC_WRITE, CREATE_ALWAYS);

        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.get();
        startup.hStdOutput = output.get();
        startup.hStdError = error.get();

        // The program path is quoted into the command line too, because the child parses it as its
        // argv[0].
        std::wstring command_line = quote_argument(request.program.wstring());
        for (const auto& argument : request.arguments)
            command_line += L" " + quote_argument(widen(argument));
        auto environment = environment_block(request.environment);
        const auto folder = request.working_folder.wstring();

        // Passing the path as the application name avoids any search. TRUE lets every inheritable
        // handle reach the child.
        if (!CreateProcessW(request.program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT, environment.data(), folder.c_str(), &startup, &process))
            throw std::runtime_error("cannot start " + request.program.string() + ": Windows error " +
                                     std::to_string(GetLastError()));
    }
    // INFINITE: a child that never ends leaves the test waiting.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    ChildResult result;
    // The DWORD is cast as-is. There is no separate -1 for abnormal ends here.
    result.exit_code = static_cast<int>(exit_code);
    result.standard_output = read_text(out_path);
    result.standard_error = read_text(err_path);
    return result;
}

}  // namespace tools_test
