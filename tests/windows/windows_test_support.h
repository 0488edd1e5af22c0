// Small helpers for the Windows platform tests: a fresh temporary folder,
// whole-file reads and writes, scoped environment and current folder, and
// whether the tests run under Wine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace windows_test {

// A fresh, empty folder, removed with its contents when the object goes.
using TempFolder = tools_test::TempFolder;

// Sets an environment variable of this process and puts the old state back.
class ScopedVariable {
public:
    ScopedVariable(const std::wstring& name, const std::wstring& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    std::wstring old_value_;
    bool had_value_ = false;
};

// Enters a folder and goes back to where the process was.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder);
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path old_;
};

// The file's bytes; empty when it is missing.
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// Wine's ntdll exports wine_get_version; Windows' does not.
bool running_under_wine();

// Under Wine: runs a Unix program (arguments as given, no shell) and gives
// its exit code; -1 when it cannot be started.
int run_unix(const std::vector<std::string>& arguments);
// Under Wine: the Unix path of a Windows path; empty elsewhere.
std::string unix_path(const std::filesystem::path& path);

// A link to a folder, made the way the system at hand can make one that an
// unelevated user may re-point: a Unix symbolic link under Wine (Wine shows
// it as a plain folder, as Windows shows a junction), a junction on Windows.
// Re-pointed in one step (Unix: rename over it). Removed, as a link, when the
// object goes. valid() is false when it could not be made.
class FolderLink {
public:
    FolderLink(const std::filesystem::path& link, const std::filesystem::path& target);
    ~FolderLink();
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;

    bool valid() const { return valid_; }
    void point_to(const std::filesystem::path& target);

private:
    std::filesystem::path link_;
    bool valid_ = false;
};

// A drive letter that leads to a folder, as subst makes one: a link in the
// prefix's dosdevices under Wine (whose DefineDosDeviceW reports success and
// makes nothing), DefineDosDeviceW on Windows. Gone when the object goes.
// Under Wine both wait until Wine's names of the folder follow the change.
// root() is "X:\", empty when no letter could be had.
class MappedDrive {
public:
    explicit MappedDrive(const std::filesystem::path& folder);
    ~MappedDrive();
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::string link_;  // under Wine
};

}  // namespace windows_test
