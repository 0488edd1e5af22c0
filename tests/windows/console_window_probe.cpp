// A console program that records whether it got a console window a user can
// see: writes "none", "hidden" or "visible" into the file that
// CONSOLE_WINDOW_PROBE_FILE names.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

int main()
{
    const wchar_t* record = _wgetenv(L"CONSOLE_WINDOW_PROBE_FILE");
    if (record == nullptr)
        return 2;
    const HWND console = GetConsoleWindow();
    const char* state = console == nullptr ? "none" : IsWindowVisible(console) ? "visible" : "hidden";
    std::ofstream(std::filesystem::path(record), std::ios::binary) << state;
    return 0;
}
