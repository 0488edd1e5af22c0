#pragma once
// The temporary folder that the program under test sees (TMPDIR), fresh for
// each test process, and fresh folders for single tests.

#include <filesystem>
#include <string>

namespace test_support {

void make_process_temp_folder();
void remove_process_temp_folder();

// The folder the program determines as its temporary folder in this process.
const std::filesystem::path& process_temp_folder();
// Empties it, so that a test starts from a clean temporary folder.
void clear_process_temp_folder();

// A new empty folder, deleted with everything in it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tolvane-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
