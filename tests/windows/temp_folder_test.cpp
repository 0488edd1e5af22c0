// The temporary folder is held once per process, by its final path, and only
// on a local fixed drive: a network or removable drive could show other bytes
// at the check and at the run. Each test needs a process of its own (CTest
// runs each so); run together, the later ones skip.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform.h"
#include "program_error.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using windows_test::ScopedVariable;
using windows_test::TempFolder;

namespace {

// Points TMP and TEMP at the folder; false when this process has already
// determined its temporary folder.
bool temp_folder_is(const fs::path& folder)
{
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
    return platform::temp_directory() == folder;
}

}  // namespace

TEST(TemporaryFolder, OneThatIsMissingIsRefusedAndTriedAgainAtTheNextCall)
{
    TempFolder base;
    const fs::path later = base.path() / "made later";
    if (!temp_folder_is(later))
        GTEST_SKIP() << "this process has its temporary folder already";

    EXPECT_THROW(platform::temp_folder(), ProgramError);
    fs::create_directories(later);
    EXPECT_EQ(platform::temp_folder().path(), later);
    EXPECT_EQ(&platform::temp_folder(), &platform::temp_folder()) << "held once";
}

// The build's Wine prefix has a drive of its own whose type is set to
// removable in the prefix's registry (windows/WinePrefix.cmake).
TEST(TemporaryFolder, OneOnARemovableDriveIsRefused)
{
    const fs::path drive = fs::u8path(std::string(REMOVABLE_DRIVE) + "\\");
    if (GetDriveTypeW(drive.c_str()) != DRIVE_REMOVABLE)
        GTEST_SKIP() << drive.string() << " is no removable drive here";
    const fs::path folder = drive / ("temp " + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    if (!temp_folder_is(folder))
        GTEST_SKIP() << "this process has its temporary folder already";

    EXPECT_THROW(platform::FolderHold::any_folder(folder), ProgramError);
    try {
        platform::temp_folder();
        ADD_FAILURE() << "held on a removable drive";
    } catch (const ProgramError& error) {
        EXPECT_NE(std::string(error.what()).find("not on a local fixed drive"), std::string::npos) << error.what();
    }
    fs::remove(folder);
}
