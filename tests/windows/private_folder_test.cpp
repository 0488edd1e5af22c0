// The firmware folder on Windows: made with an access list of the program's
// own, held so that nobody can rename or delete it, files in it held against
// writing, renaming and deleting, and digests read through the held handles.
//
// Wine keeps no access lists (it makes one up from the Unix permission bits,
// always owned by the user) and makes no junctions, so there only the folder
// itself, the holds and the digests can be shown; the access list is checked
// on Windows alone.

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <functional>
#include <string>

#include "file_digest.h"
#include "platform.h"
#include "program_error.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using windows_test::read_bytes;
using windows_test::TempFolder;
using windows_test::write_bytes;

namespace {

// The folder's owner and access list in SDDL, read without following a link.
std::wstring security_of(const fs::path& path)
{
    const HANDLE folder =
        CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return L"<cannot open>";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &descriptor);
    CloseHandle(folder);
    if (read != ERROR_SUCCESS)
        return L"<cannot read>";
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
    std::wstring result = text != nullptr ? text : L"<cannot convert>";
    LocalFree(text);
    LocalFree(descriptor);
    return result;
}

// The Windows error of a failed call, or 0 when it succeeded.
DWORD error_of(BOOL succeeded)
{
    return succeeded ? 0 : GetLastError();
}

DWORD error_opening(const fs::path& path, DWORD access, DWORD share)
{
    const HANDLE file =
        CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(file);
    return 0;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

TEST(PrivateFolder, IsMadeWithItsOwnAccessListAndCanBeHeld)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    platform::make_private_folder(folder);

    EXPECT_TRUE(platform::is_directory(folder));
    EXPECT_NO_THROW(platform::FolderHold hold(folder));
    if (windows_test::running_under_wine())
        GTEST_SKIP() << "Wine keeps no access lists: it shows " << fs::path(security_of(folder)).string();
    EXPECT_EQ(security_of(folder), L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
}

TEST(PrivateFolder, WhatStandsAtThePathAndIsNotItsOwnIsReplaced)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> plant;
        bool shown_under_wine;  // Wine cannot tell a folder of ours from another one
    } cases[] = {
        {"file", [](const fs::path& p) { write_bytes(p, "planted"); }, true},
        {"read-only file",
         [](const fs::path& p) {
             write_bytes(p, "planted");
             SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY);
         },
         true},
        {"folder with the access list it inherits",
         [](const fs::path& p) {
             fs::create_directory(p);
             write_bytes(p / "planted.txt", "planted");
         },
         false},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        if (!sample.shown_under_wine && windows_test::running_under_wine())
            continue;
        TempFolder base;
        const fs::path folder = base.path() / "firmware";
        sample.plant(folder);
        EXPECT_THROW(platform::FolderHold hold(folder), ProgramError);

        platform::make_private_folder(folder);

        EXPECT_TRUE(platform::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder)) << "something planted is left";
        EXPECT_NO_THROW(platform::FolderHold hold(folder));
    }
}

// Renaming or deleting needs an open for deleting, which the hold's sharing refuses.
TEST(FolderHold, NobodyCanRenameOrDeleteTheHeldFolder)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    const fs::path elsewhere = base.path() / "elsewhere";
    platform::make_private_folder(folder);
    {
        const platform::FolderHold hold(folder);
        EXPECT_EQ(error_of(MoveFileExW(folder.c_str(), elsewhere.c_str(), 0)), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_of(RemoveDirectoryW(folder.c_str())), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_opening(folder, DELETE, share_all), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_opening(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE), 0u)
            << "others may still look inside";
        EXPECT_TRUE(platform::is_directory(folder));
    }
    EXPECT_EQ(error_of(MoveFileExW(folder.c_str(), elsewhere.c_str(), 0)), 0u) << "free again once let go";
}

TEST(FileHold, NobodyCanWriteRenameOrDeleteTheHeldFileButItCanBeRead)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    platform::make_private_folder(folder);
    const platform::FolderHold held_folder(folder);
    const fs::path tool = folder / "VmmDPTool64.exe";
    write_bytes(tool, "the packed tool");
    {
        const platform::FileHold hold(held_folder, "VmmDPTool64.exe");
        EXPECT_EQ(error_opening(tool, GENERIC_WRITE, share_all), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_of(DeleteFileW(tool.c_str())), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_of(MoveFileExW(tool.c_str(), (base.path() / "moved").c_str(), 0)), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_opening(tool, GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ), 0u);
        EXPECT_EQ(read_bytes(tool), "the packed tool");
    }
    EXPECT_EQ(error_of(DeleteFileW(tool.c_str())), 0u) << "free again once let go";
}

TEST(FileHold, TheDigestIsReadThroughTheHeldHandle)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    platform::make_private_folder(folder);
    const platform::FolderHold held_folder(folder);
    // More than one read of the digest's buffer, and a known digest.
    write_bytes(folder / "image", std::string(1000000, 'a'));
    const platform::FileHold image(held_folder, "image");
    EXPECT_EQ(platform::sha256_of(image), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(platform::sha256_of(image), platform::sha256_of(image)) << "each digest reads from the start";
}

TEST(FileHold, AFolderOrAMissingFileIsNoFileToHold)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    platform::make_private_folder(folder);
    const platform::FolderHold held_folder(folder);
    fs::create_directory(folder / "VmmDPTool64.exe");
    EXPECT_THROW(platform::FileHold(held_folder, "VmmDPTool64.exe"), ProgramError);
    EXPECT_THROW(platform::FileHold(held_folder, "missing"), ProgramError);
}

TEST(NewFile, ReplacesAFileButNotAFolder)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    platform::make_private_folder(folder);
    const platform::FolderHold held_folder(folder);
    write_bytes(folder / "update.log", "from an earlier run, longer than the new one");
    {
        platform::NewFile log(held_folder, "update.log");
        log.write("new", 3);
        log.finish(0644);
    }
    EXPECT_EQ(read_bytes(folder / "update.log"), "new");

    fs::create_directories(folder / "image" / "inside");
    EXPECT_THROW(platform::NewFile(held_folder, "image"), ProgramError);
    EXPECT_TRUE(fs::is_directory(folder / "image" / "inside"));
}

// The run as the device check makes it: the folder held and entered, the tool
// and the image held, and the tool started by its full path. It runs from the
// held folder and writes its log there while everything stays held.
TEST(FolderHold, TheHeldToolRunsInTheHeldFolder)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    platform::make_private_folder(folder);
    const fs::path tool = folder / "VmmDPTool64.exe";
    fs::copy_file(fs::u8path(DOCK_SIMULATOR), tool);
    write_bytes(folder / "image", "image");
    const fs::path calls = base.path() / "calls.txt";
    windows_test::ScopedVariable record(L"CORVEXA_DOCK_SIM_ARGS_FILE", calls.wstring());
    windows_test::ScopedCurrentFolder back(base.path());
    {
        const platform::FolderHold held_folder(folder);
        held_folder.enter();
        const platform::FileHold held_tool(held_folder, "VmmDPTool64.exe");
        const platform::FileHold held_image(held_folder, "image");
        platform::run_through_interpreter({tool, {"-v"}});
        EXPECT_EQ(error_of(MoveFileExW(folder.c_str(), (base.path() / "moved").c_str(), 0)), ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(fs::current_path(), folder);
    EXPECT_EQ(read_bytes(folder / "update.log").substr(0, 11), "Ver0.00.000");
    EXPECT_FALSE(read_bytes(calls).empty()) << "the tool did not run";
}
