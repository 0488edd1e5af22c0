// A tool that leaves a program behind: it starts a copy of itself that
// inherits its standard output, writes that copy's process id into the file
// that BACKGROUND_HOLDER_ID_FILE names, and ends. Given "quiet", the copy
// sleeps for 30 s; given "flooding", it writes until nobody reads the output.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

int hold_quietly()
{
    Sleep(30 * 1000);
    return 0;
}

int flood()
{
    const std::vector<char> chunk(4096, 'x');
    DWORD written = 0;
    while (
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr)) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--quiet")
        return hold_quietly();
    if (mode == "--flooding")
        return flood();
    const wchar_t* id_file = _wgetenv(L"BACKGROUND_HOLDER_ID_FILE");
    if (id_file == nullptr || (mode != "quiet" && mode != "flooding"))
        return 2;
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
        return 3;
    std::wstring command_line = L"\"" + std::wstring(self) + L"\" --" + std::filesystem::path(mode).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 4;
    std::ofstream(std::filesystem::path(id_file), std::ios::binary) << process.dwProcessId;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
