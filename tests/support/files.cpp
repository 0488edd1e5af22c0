#include "files.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

OutsideFolder::OutsideFolder()
{
    fs::create_directory(path() / "inner");
    write_file(path() / "keep.txt", "outside");
    write_file(path() / "inner" / "deep.txt", "deep");
}

bool OutsideFolder::untouched() const
{
    return read_file(path() / "keep.txt") == "outside" && read_file(path() / "inner" / "deep.txt") == "deep";
}
