// A fresh, empty folder under the system temp folder, removed with its
// contents when the object goes away.
#pragma once

#include <filesystem>

namespace tools_test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tools_test
