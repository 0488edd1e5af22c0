// The firmware folder on Windows: made in a held folder with an access list of
// the program's own, held so that nobody can rename or delete it, files in it
// held against writing, renaming and deleting, and digests read through the
// held handles.
//
// Wine keeps no access lists (it makes one up from the Unix permission bits,
// always owned by the user) and makes no junctions, so there only the folder
// itself, the holds and the digests can be shown; the access list is checked
// on Windows alone. Wine shows a Unix link as the folder it leads to, as
// Windows shows a junction, so that is how a link is planted there.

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

// A held base folder with the private folder "firmware" made in it.
struct Firmware {
    TempFolder base;
    platform::FolderHold held_base = platform::FolderHold::any_folder(base.path());
    fs::path folder = base.path() / "firmware";

    Firmware() { platform::make_private_folder(held_base, "firmware"); }
    platform::FolderHold hold() const { return platform::FolderHold::private_folder(held_base, "firmware"); }
};

}  // namespace

TEST(PrivateFolder, IsMadeWithItsOwnAccessListAndCanBeHeld)
{
    const Firmware firmware;

    EXPECT_TRUE(platform::is_directory(firmware.folder));
    EXPECT_TRUE(platform::is_directory(firmware.held_base, "firmware"));
    EXPECT_EQ(firmware.hold().path(), firmware.folder) << "held by its final path";
    if (windows_test::running_under_wine())
        GTEST_SKIP() << "Wine keeps no access lists: it shows " << fs::path(security_of(firmware.folder)).string();
    EXPECT_EQ(security_of(firmware.folder), L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
}

TEST(PrivateFolder, WhatStandsAtTheNameAndIsNotItsOwnIsReplaced)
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
        const auto held_base = platform::FolderHold::any_folder(base.path());
        const fs::path folder = base.path() / "firmware";
        sample.plant(folder);
        EXPECT_THROW(platform::FolderHold::private_folder(held_base, "firmware"), ProgramError);

        platform::make_private_folder(held_base, "firmware");

        EXPECT_TRUE(platform::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder)) << "something planted is left";
        EXPECT_NO_THROW(platform::FolderHold::private_folder(held_base, "firmware"));
    }
}

// A link planted at the name leads out of the temporary folder: it is never
// held as the firmware folder, and making the folder takes nothing outside
// along. Windows removes a junction as such; Wine cannot remove a Unix link
// without removing its target, so there the making is refused.
TEST(PrivateFolder, ALinkAtTheNameIsNeverHeldAndWhatItLeadsToStays)
{
    TempFolder base;
    const fs::path outside = base.path() / "outside";
    fs::create_directories(outside);
    write_bytes(outside / "keep.txt", "keep");
    const fs::path temp = base.path() / "temp";
    fs::create_directories(temp);
    windows_test::FolderLink link(temp / "firmware", outside);
    ASSERT_TRUE(link.valid());
    const auto held_temp = platform::FolderHold::any_folder(temp);

    EXPECT_FALSE(platform::is_directory(held_temp, "firmware"));
    EXPECT_THROW(platform::FolderHold::private_folder(held_temp, "firmware"), ProgramError);
    try {
        platform::make_private_folder(held_temp, "firmware");
        EXPECT_NO_THROW(platform::FolderHold::private_folder(held_temp, "firmware")) << "made, then";
    } catch (const ProgramError& error) {
        EXPECT_TRUE(windows_test::running_under_wine()) << error.what();
        EXPECT_NE(std::string(error.what()).find("firmware"), std::string::npos) << error.what();
    }
    EXPECT_EQ(read_bytes(outside / "keep.txt"), "keep");
}

// Renaming or deleting needs an open for deleting, which the hold's sharing refuses.
TEST(FolderHold, NobodyCanRenameOrDeleteTheHeldFolder)
{
    const Firmware firmware;
    const fs::path& folder = firmware.folder;
    const fs::path elsewhere = firmware.base.path() / "elsewhere";
    {
        const platform::FolderHold hold = firmware.hold();
        EXPECT_EQ(error_of(MoveFileExW(folder.c_str(), elsewhere.c_str(), 0)), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_of(RemoveDirectoryW(folder.c_str())), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_opening(folder, DELETE, share_all), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_opening(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE), 0u)
            << "others may still look inside";
        EXPECT_TRUE(platform::is_directory(folder));
    }
    EXPECT_EQ(error_of(MoveFileExW(folder.c_str(), elsewhere.c_str(), 0)), 0u) << "free again once let go";
}

// Windows lets nobody rename a folder above a held one, so the held folder's
// final path keeps naming it; Wine allows the rename. Should a system allow
// it, entering by that path would land in whatever stands there now: that is
// refused.
TEST(FolderHold, EnteringIsRefusedWhenTheFinalPathNamesAnotherFolderNow)
{
    TempFolder base;
    const fs::path outer = base.path() / "outer";
    fs::create_directories(outer / "firmware");
    const auto held = platform::FolderHold::any_folder(outer / "firmware");
    if (!MoveFileExW(outer.c_str(), (base.path() / "outer moved").c_str(), 0))
        GTEST_SKIP() << "this system lets no folder above a held one be renamed";
    fs::create_directories(outer / "firmware");
    windows_test::ScopedCurrentFolder back(base.path());

    EXPECT_THROW(held.enter(), ProgramError);
}

TEST(FileHold, NobodyCanWriteRenameOrDeleteTheHeldFileButItCanBeRead)
{
    const Firmware firmware;
    const platform::FolderHold held_folder = firmware.hold();
    const fs::path tool = firmware.folder / "VmmDPTool64.exe";
    write_bytes(tool, "the packed tool");
    {
        const platform::FileHold hold(held_folder, "VmmDPTool64.exe");
        EXPECT_EQ(error_opening(tool, GENERIC_WRITE, share_all), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_of(DeleteFileW(tool.c_str())), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_of(MoveFileExW(tool.c_str(), (firmware.base.path() / "moved").c_str(), 0)),
                  ERROR_SHARING_VIOLATION);
        EXPECT_EQ(error_opening(tool, GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ), 0u);
        EXPECT_EQ(read_bytes(tool), "the packed tool");
    }
    EXPECT_EQ(error_of(DeleteFileW(tool.c_str())), 0u) << "free again once let go";
}

namespace {

const char* const digest_of_a_million_a = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

// Ways to make the held file's path name another file, or none that can be
// read, while the file and its folders are held. Each gives whether the
// system let it happen.
struct PathChange {
    const char* what;
    std::function<bool(const fs::path& outer, const fs::path& image)> apply;
};

const PathChange path_changes[] = {
    // Windows refuses to rename a folder above an open handle; Wine allows it.
    {"a folder above renamed and another image put at the path",
     [](const fs::path& outer, const fs::path& image) {
         if (!MoveFileExW(outer.c_str(), (outer.wstring() + L" moved").c_str(), 0))
             return false;
         fs::create_directories(image.parent_path());
         write_bytes(image, std::string(1000000, 'b'));
         return true;
     }},
    // The access list may change while the file is held; Wine as root reads
    // whatever the access list says.
    {"reading taken away from everyone at the path",
     [](const fs::path&, const fs::path& image) {
         ACL empty{};  // grants nothing; a null one would grant everything
         InitializeAcl(&empty, sizeof empty, ACL_REVISION);
         SetNamedSecurityInfoW(const_cast<wchar_t*>(image.c_str()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &empty, nullptr);
         const HANDLE probe = CreateFileW(image.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
         if (probe == INVALID_HANDLE_VALUE)
             return true;
         CloseHandle(probe);
         return false;
     }},
};

}  // namespace

// A digest that opened the file again by its path would read what the path
// names now; the held handle reads the file that was held.
TEST(FileHold, TheDigestIsReadThroughTheHeldHandle)
{
    bool any_applied = false;
    for (const PathChange& change : path_changes) {
        SCOPED_TRACE(change.what);
        TempFolder base;
        const fs::path outer = base.path() / "outer";
        const fs::path parent = outer / "parent";
        fs::create_directories(parent);
        const auto held_parent = platform::FolderHold::any_folder(parent);
        platform::make_private_folder(held_parent, "firmware");
        const platform::FolderHold held_folder = platform::FolderHold::private_folder(held_parent, "firmware");
        const fs::path image_path = parent / "firmware" / "image";
        // More than one read of the digest's buffer, and a known digest.
        write_bytes(image_path, std::string(1000000, 'a'));
        const platform::FileHold image(held_folder, "image");

        if (!change.apply(outer, image_path))
            continue;
        any_applied = true;

        EXPECT_EQ(platform::sha256_of(image), digest_of_a_million_a);
        EXPECT_EQ(platform::sha256_of(image), platform::sha256_of(image)) << "each digest reads from the start";
    }
    if (!any_applied)
        GTEST_SKIP() << "this system lets no path change while the file is held";
}

TEST(FileHold, AFolderALinkOrAMissingFileIsNoFileToHold)
{
    const Firmware firmware;
    const platform::FolderHold held_folder = firmware.hold();
    fs::create_directory(firmware.folder / "VmmDPTool64.exe");
    EXPECT_THROW(platform::FileHold(held_folder, "VmmDPTool64.exe"), ProgramError);
    EXPECT_THROW(platform::FileHold(held_folder, "missing"), ProgramError);
    for (const char* name : {"..", ".", "sub\\image", "C:image"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(platform::FileHold(held_folder, name), ProgramError);
    }

    const fs::path outside = firmware.base.path() / "outside";
    fs::create_directories(outside);
    write_bytes(outside / "image", "image");
    windows_test::FolderLink link(firmware.folder / "linked", outside);
    ASSERT_TRUE(link.valid());
    EXPECT_THROW(platform::FileHold(held_folder, "linked"), ProgramError);
    EXPECT_FALSE(platform::is_regular_file(held_folder, "linked"));
    EXPECT_FALSE(platform::is_directory(held_folder, "linked"));
}

TEST(NewFile, ReplacesAFileButNotAFolder)
{
    const Firmware firmware;
    const platform::FolderHold held_folder = firmware.hold();
    const fs::path& folder = firmware.folder;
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
// and the image held, and the tool started by the folder's final path. It
// runs in the held folder and writes its log there while everything stays held.
TEST(FolderHold, TheHeldToolRunsInTheHeldFolder)
{
    const Firmware firmware;
    const fs::path& folder = firmware.folder;
    const fs::path tool = folder / "VmmDPTool64.exe";
    fs::copy_file(fs::u8path(DOCK_SIMULATOR), tool);
    write_bytes(folder / "image", "image");
    const fs::path calls = firmware.base.path() / "calls.txt";
    windows_test::ScopedVariable record(L"CORVEXA_DOCK_SIM_ARGS_FILE", calls.wstring());
    windows_test::ScopedCurrentFolder back(firmware.base.path());
    {
        const platform::FolderHold held_folder = firmware.hold();
        held_folder.enter();
        const platform::FileHold held_tool(held_folder, "VmmDPTool64.exe");
        const platform::FileHold held_image(held_folder, "image");
        platform::run_through_interpreter(held_folder, {"VmmDPTool64.exe", {"-v"}});
        EXPECT_EQ(error_of(MoveFileExW(folder.c_str(), (firmware.base.path() / "moved").c_str(), 0)),
                  ERROR_SHARING_VIOLATION);
        EXPECT_EQ(platform::read_text_file(held_folder, "update.log").value_or("").substr(0, 11), "Ver0.00.000");
    }
    EXPECT_EQ(fs::current_path(), folder);
    EXPECT_FALSE(read_bytes(calls).empty()) << "the tool did not run";
}

// The folder the program was started from, entered through a link (Wine
// shows a Unix link as the plain folder it leads to, as Windows shows a
// junction), is held while it is the current folder. While the program is
// elsewhere the link is re-pointed to a decoy: the program returns to, reads
// in and deletes in the folder it held, and the decoy stays.
TEST(StartFolder, IsReturnedToReadAndDeletedInThroughItsHoldWhenTheLinkIsRePointed)
{
    TempFolder base;
    const fs::path genuine = base.path() / "genuine";
    const fs::path decoy = base.path() / "decoy";
    fs::create_directories(genuine);
    fs::create_directories(decoy);
    write_bytes(genuine / "update.log", "Ver5.05.100");
    write_bytes(decoy / "update.log", "Ver5.05.214");
    windows_test::FolderLink link(base.path() / "start", genuine);
    ASSERT_TRUE(link.valid());
    windows_test::ScopedCurrentFolder back(base.path() / "start");
    ASSERT_EQ(fs::current_path(), base.path() / "start") << "the current folder is named by the link";

    const platform::FolderHold start = platform::FolderHold::current_folder();
    fs::current_path(base.path());
    link.point_to(decoy);
    start.enter();

    EXPECT_EQ(read_bytes("update.log"), "Ver5.05.100") << "entered another folder than the held one";
    EXPECT_EQ(platform::read_text_file(start, "update.log").value_or(""), "Ver5.05.100");
    platform::remove_file(start, "update.log");
    EXPECT_FALSE(fs::exists(genuine / "update.log"));
    EXPECT_EQ(read_bytes(decoy / "update.log"), "Ver5.05.214");
}

// Windows lets nobody rename the held folder; Wine lets the Unix side do it.
// With a link to a decoy put in its place, its final path leads to the decoy:
// entering is refused, and nothing in the decoy is read or deleted.
TEST(StartFolder, EnteringIsRefusedWhenALinkStandsWhereTheHeldFolderWas)
{
    if (!windows_test::running_under_wine())
        GTEST_SKIP() << "Windows lets nobody rename a held folder";
    TempFolder base;
    const fs::path genuine = base.path() / "genuine";
    const fs::path moved = base.path() / "genuine moved";
    const fs::path decoy = base.path() / "decoy";
    fs::create_directories(genuine);
    fs::create_directories(decoy);
    write_bytes(genuine / "update.log", "Ver5.05.100");
    write_bytes(decoy / "update.log", "Ver5.05.214");
    windows_test::ScopedCurrentFolder back(genuine);
    const platform::FolderHold start = platform::FolderHold::current_folder();
    fs::current_path(base.path());
    ASSERT_EQ(windows_test::run_unix(
                  {"/bin/mv", "-T", "--", windows_test::unix_path(genuine), windows_test::unix_path(moved)}),
              0);
    windows_test::FolderLink link(genuine, decoy);
    ASSERT_TRUE(link.valid());

    EXPECT_THROW(start.enter(), ProgramError);
    // Under Wine the hold's entries are named by the old path, which now
    // leads to the decoy: the entry checks refuse them.
    EXPECT_FALSE(platform::read_text_file(start, "update.log"));
    EXPECT_THROW(platform::remove_file(start, "update.log"), ProgramError);
    EXPECT_EQ(read_bytes(decoy / "update.log"), "Ver5.05.214");
    EXPECT_EQ(read_bytes(moved / "update.log"), "Ver5.05.100");
}
