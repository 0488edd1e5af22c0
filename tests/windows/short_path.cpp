// Prints the short (8.3) form of the path on its command line, as the system
// gives it, so that a test can name a folder by its short names.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const DWORD size = GetShortPathNameW(argv[1], nullptr, 0);
    if (size == 0)
        return 3;
    std::vector<wchar_t> path(size);
    const DWORD length = GetShortPathNameW(argv[1], path.data(), size);
    if (length == 0 || length >= size)
        return 3;
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 4;
}
