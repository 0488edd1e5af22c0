#pragma once
// Whole-file reads and writes for tests, and a folder outside the one under
// test whose contents must survive whatever the test deletes.

#include <filesystem>
#include <string>

#include "process_temp.h"

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// A folder holding keep.txt and inner/deep.txt, for links to point at.
class OutsideFolder {
public:
    OutsideFolder();
    const std::filesystem::path& path() const { return folder_.path(); }
    // True while both files still hold what they were made with.
    bool untouched() const;

private:
    test_support::TempFolder folder_{"tolvane-outside"};
};

// A chain of levels nested folders named "d" under parent/name, made through
// descriptors (its paths may be longer than the system allows for a path),
// with a file "bottom.txt" in the deepest.
void make_folder_chain(const std::filesystem::path& parent, const std::string& name, int levels);
// Removes such a chain however deep, without ever using its long paths.
void remove_folder_chain(const std::filesystem::path& parent, const std::string& name);
