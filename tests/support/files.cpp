/*
 * Gives tests whole-file reads and writes, an outside folder seeded with two known files whose
 * survival a test can check, and a way to build and tear down folder chains deeper than a path may
 * reach, working level by level through directory descriptors and renames.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // A missing or unreadable file yields an empty string, since the failed stream gives no
    // characters.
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

void make_folder_chain(const fs::path& parent, const std::string& name, int levels)
{
    // Each level is made and opened relative to the previous level's descriptor, so the system
    // never gets a path longer than one name; a failed mkdir or open ends the loop with folder at
    // -1.
    int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string next = name;
    for (int level = 0; level < levels && folder >= 0; ++level) {
        const int made = mkdirat(folder, next.c_str(), 0755) == 0
                             ? openat(folder, next.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        close(folder);
        folder = made;
        // Only the top level takes the given name; every level below it is "d".
        next = "d";
    }
    if (folder < 0)
        throw std::runtime_error("cannot make a folder chain below " + parent.string());
    close(openat(folder, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    close(folder);
}

void remove_folder_chain(const fs::path& parent, const std::string& name)
{
    // Each level's child is moved up beside the chain's top, one after the
    // other, so that every folder is then removed at a short path.
    std::vector<fs::path> levels{parent / name};
    for (;;) {
        const fs::path below = levels.back() / "d";
        // Lifted names count up with the list, e.g. name.level1 for the top's child and
        // name.level2 for that one's child, so they never collide.
        const fs::path lifted = parent / (name + ".level" + std::to_string(levels.size()));
        if (rename(below.c_str(), lifted.c_str()) != 0)
            break;
        levels.push_back(lifted);
    }
    for (const fs::path& level : levels) {
        std::error_code ignored;
        fs::remove_all(level, ignored);
    }
}
