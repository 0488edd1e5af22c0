// Writes 1 MiB to standard output, then records how many bytes the reader
// took into the file that OUTPUT_FLOOD_RECORD_FILE names. A reader that stops
// early leaves this program blocked on a full pipe or makes it record less.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

int main()
{
    const wchar_t* record = _wgetenv(L"OUTPUT_FLOOD_RECORD_FILE");
    if (record == nullptr)
        return 2;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::vector<char> chunk(4096, 'x');
    unsigned long total = 0;
    while (total < 1024 * 1024) {
        DWORD written = 0;
        if (!WriteFile(output, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr))
            break;
        total += written;
    }
    std::ofstream(std::filesystem::path(record), std::ios::binary) << total;
    return 0;
}
