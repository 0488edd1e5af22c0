// Writes the values of the variables named on its command line, one
// NAME=value line each, to the file that ENVIRONMENT_PROBE_FILE names, so a
// test can see the environment a run was given.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const wchar_t* record = _wgetenv(L"ENVIRONMENT_PROBE_FILE");
    if (record == nullptr)
        return 2;
    std::ofstream out(std::filesystem::path(record), std::ios::binary);
    for (int index = 1; index < argc; ++index) {
        const std::wstring name = std::filesystem::u8path(argv[index]).wstring();
        const wchar_t* value = _wgetenv(name.c_str());
        const std::u8string text = std::filesystem::path(value != nullptr ? value : L"").u8string();
        out << argv[index] << '=' << std::string(text.begin(), text.end()) << '\n';
    }
    return out.flush() ? 0 : 3;
}
