// Stands where a command interpreter must not be taken from: when it runs, it
// appends its command line to the file that RUN_RECORDER_FILE names, so a
// test can tell that it ran and with what.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main()
{
    const wchar_t* record = _wgetenv(L"RUN_RECORDER_FILE");
    if (record == nullptr)
        return 2;
    const std::u8string line = std::filesystem::path(GetCommandLineW()).u8string();
    std::ofstream(std::filesystem::path(record), std::ios::binary | std::ios::app)
        << std::string(line.begin(), line.end()) << '\n';
    return 0;
}
