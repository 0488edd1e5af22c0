// Unpacking the embedded package into a temporary folder, as the worker does
// at every start: what it extracts, what it leaves alone, what makes it fail.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "package_extraction.h"
#include "process_temp.h"
#include "values.h"

namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

// The staged copies of the packed files; every extracted member is compared byte for byte with its
// copy here.
const fs::path stage = PACKAGE_STAGE;
const std::string exe_file = Tolvane::_exe_file.ToStdString();
const std::string rom_file = Tolvane::_rom_file.ToStdString();
// The three members a full extraction must produce; update.log counts here but not when deciding
// whether a folder is already unpacked.
const std::vector<std::string> members{rom_file, exe_file, "update.log"};

// The folder the package is expected to unpack into, a subfolder of the temporary folder named
// after zip_folder.
fs::path firmware_folder(const TempFolder& temp)
{
    return temp.path() / Tolvane::zip_folder.ToStdString();
}

// Where a previous run's archive may be left; tests place a file, a folder or a link here to see
// what is removed.
fs::path archive_path(const TempFolder& temp)
{
    return temp.path() / "fw_temp.zip";
}

void expect_members_as_packed(const fs::path& folder)
{
    for (const std::string& member : members) {
        // symlink_status keeps a link at a member's name from passing as a regular file when its
        // target is one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / member))) << member;
        EXPECT_TRUE(read_file(folder / member) == read_file(stage / member)) << member << " differs from the package";
    }
}

// Every entry below a folder with its type, time and contents.
std::map<fs::path, std::string> snapshot(const fs::path& folder)
{
    std::map<fs::path, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Links get a zero time because last_write_time follows them: a dangling link would throw
        // and a live one would report its target's time.
        const auto time = entry.symlink_status().type() == fs::file_type::symlink ? fs::file_time_type{}
                                                                                  : fs::last_write_time(entry.path());
        std::string description =
            std::to_string(int(entry.symlink_status().type())) + " " + std::to_string(time.time_since_epoch().count());
        if (entry.is_regular_file())
            description += " " + read_file(entry.path());
        entries[fs::relative(entry.path(), folder)] = description;
    }
    return entries;
}

void set_old_times(const fs::path& folder)
{
    // Two days back, so any entry a later call rewrites gets a time different from the one
    // recorded in the snapshot.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::last_write_time(entry.path(), old);
}

}  // namespace

TEST(Unpacking, FirstStartExtractsTheThreeMembersAndLeavesNoArchive)
{
    TempFolder temp;
    // A stale file at the archive's path is planted first so the test also shows the extraction
    // removes it.
    write_file(archive_path(temp), "left by an interrupted run");
    package_extraction::unpack_firmware(temp.path());
    expect_members_as_packed(firmware_folder(temp));
    EXPECT_FALSE(fs::exists(fs::symlink_status(archive_path(temp)))) << "the leftover archive stayed";
    // Exactly one entry may remain, the firmware folder, so no archive or working folder is left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1)
        << "only the firmware folder is left";
}

TEST(Unpacking, TheToolKeepsItsExecutableBit)
{
    TempFolder temp;
    package_extraction::unpack_firmware(temp.path());
    // The tool must keep exactly the staged copy's permission bits, owner-execute included, while
    // the image gets no owner-execute bit.
    const fs::perms tool = fs::status(firmware_folder(temp) / exe_file).permissions();
    EXPECT_NE(tool & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(tool, fs::status(stage / exe_file).permissions());
    EXPECT_EQ(fs::status(firmware_folder(temp) / rom_file).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(Unpacking, WithTheToolAndImageInPlaceASecondStartWritesNothing)
{
    TempFolder temp;
    package_extraction::unpack_firmware(temp.path());
    // update.log is removed, and the leftovers below are ones a full extraction would delete, so
    // the unchanged snapshot shows the tool and image alone decide that nothing needs doing.
    fs::remove(firmware_folder(temp) / "update.log");  // not needed to count as unpacked
    write_file(archive_path(temp), "left by an earlier run");
    fs::create_directory(temp.path() / "fw_temp");
    write_file(temp.path() / "fw_temp" / "inside.txt", "left too");
    // Aging comes after every set-up write and before the snapshot, so a rewrite by the second
    // call shows as a changed time.
    set_old_times(temp.path());
    const auto before = snapshot(temp.path());

    package_extraction::unpack_firmware(temp.path());

    EXPECT_EQ(snapshot(temp.path()), before);
}

// A tool or image that is not byte for byte the packed one brings a full
// extraction, which also replaces update.log and leaves other files alone.
struct DamagedFile {
    const char* name;
    // Gets the firmware folder and a separate folder, so a case can point a member out of the
    // tree.
    std::function<void(const fs::path& firmware_folder, const fs::path& outside)> damage;
    // Lets gtest print the case by its name in failure messages instead of its raw bytes.
    friend void PrintTo(const DamagedFile& damaged, std::ostream* out) { *out << damaged.name; }
};

class UnpackingDamagedFile : public testing::TestWithParam<DamagedFile> {};

TEST_P(UnpackingDamagedFile, BringsAFullExtractionThatReplacesIt)
{
    TempFolder temp;
    TempFolder outside;
    write_file(outside.path() / "keep.txt", "not the tool");
    package_extraction::unpack_firmware(temp.path());
    const fs::path folder = firmware_folder(temp);
    // update.log is overwritten and notes.txt added before the damage, so the test sees the
    // extraction restore update.log from the package while an unknown file survives.
    write_file(folder / "update.log", "Ver9.99.999\nfrom an earlier run\n");
    write_file(folder / "notes.txt", "the user's own");
    // Damage comes after the first unpack, so only the second call sees it.
    GetParam().damage(folder, outside.path());
    // A link at the archive's name is no archive of ours: it stays, and nothing goes through it.
    fs::create_symlink(outside.path() / "keep.txt", archive_path(temp));

    package_extraction::unpack_firmware(temp.path());

    expect_members_as_packed(folder);
    EXPECT_EQ(read_file(folder / "notes.txt"), "the user's own");
    // In the linked-tool case keep.txt is reachable through two links, the archive-name link and
    // the tool link; its contents must survive both.
    EXPECT_TRUE(read_file(outside.path() / "keep.txt") == "not the tool") << "written or removed through a link";
    EXPECT_TRUE(fs::is_symlink(archive_path(temp))) << "the link at the archive's name was removed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackingDamagedFile,
    testing::Values(
        DamagedFile{"tool_zero_length", [](const fs::path& f, const fs::path&) { write_file(f / exe_file, ""); }},
        DamagedFile{"tool_truncated", [](const fs::path& f, const fs::path&) { fs::resize_file(f / exe_file, 4096); }},
        DamagedFile{"tool_foreign",
                    [](const fs::path& f, const fs::path&) {
                        // The tool is replaced by another packed member, so a check for just any
                        // packed file in place would not catch it.
                        fs::copy_file(f / rom_file, f / exe_file, fs::copy_options::overwrite_existing);
                    }},
        DamagedFile{"tool_missing", [](const fs::path& f, const fs::path&) { fs::remove(f / exe_file); }},
        DamagedFile{"tool_linked_outside",
                    [](const fs::path& f, const fs::path& outside) {
                        // The tool goes first because create_symlink fails when a file already has
                        // that name.
                        fs::remove(f / exe_file);
                        fs::create_symlink(outside / "keep.txt", f / exe_file);
                    }},
        DamagedFile{"image_zero_length", [](const fs::path& f, const fs::path&) { write_file(f / rom_file, ""); }},
        DamagedFile{"image_truncated",
                    [](const fs::path& f, const fs::path&) { fs::resize_file(f / rom_file, 512 * 1024 - 1); }},
        DamagedFile{"image_foreign",
                    [](const fs::path& f, const fs::path&) { write_file(f / rom_file, std::string(512 * 1024, 'x')); }},
        DamagedFile{"image_missing", [](const fs::path& f, const fs::path&) { fs::remove(f / rom_file); }}),
    [](const testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

TEST(Unpacking, AFolderNamedLikeTheToolOrImageMakesTheExtractionFail)
{
    // Each member gets a fresh temporary folder, so the tool case cannot leave state for the image
    // case.
    for (const std::string& member : {exe_file, rom_file}) {
        SCOPED_TRACE(member);
        TempFolder temp;
        fs::create_directories(firmware_folder(temp) / member / "inside");
        // A folder at a member's name must make the call throw rather than be deleted: its inside
        // subfolder must still exist afterwards.
        EXPECT_ANY_THROW(package_extraction::unpack_firmware(temp.path()));
        EXPECT_TRUE(fs::is_directory(firmware_folder(temp) / member / "inside"));
    }
}

// Only a regular file at the archive's old path goes; the package is read from
// memory, so nothing there makes the unpacking fail or is read.
TEST(Unpacking, OnlyARegularFileAtTheArchivePathIsRemoved)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& archive, const fs::path& outside)> make;
        // False only for the regular file; the folder and the link must both survive, along with
        // what they lead to.
        bool stays;
    } cases[] = {
        {"leftover archive", [](const fs::path& a, const fs::path&) { write_file(a, "PK\3\4 but not the package"); },
         false},
        {"folder",
         [](const fs::path& a, const fs::path&) {
             fs::create_directory(a);
             write_file(a / "inside.txt", "kept");
         },
         true},
        {"link to a file outside",
         [](const fs::path& a, const fs::path& outside) { fs::create_symlink(outside / "keep.txt", a); }, true},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        TempFolder temp;
        OutsideFolder outside;
        // make gets the archive path and the outside folder, so the link case can point out of the
        // temporary tree.
        sample.make(archive_path(temp), outside.path());

        package_extraction::unpack_firmware(temp.path());

        expect_members_as_packed(firmware_folder(temp));
        // symlink_status, so a link counts as present by itself rather than by its target.
        EXPECT_EQ(fs::exists(fs::symlink_status(archive_path(temp))), sample.stays);
        EXPECT_TRUE(outside.untouched());
    }
}

// The folder fw_temp goes before each extraction, removed as it stands: a link
// is removed as a link and nothing outside is touched.
TEST(Unpacking, AnFwTempFolderIsRemovedWithoutFollowingLinks)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& fw_temp, const fs::path& outside)> make;
    } cases[] = {
        {"empty folder", [](const fs::path& fw_temp, const fs::path&) { fs::create_directory(fw_temp); }},
        {"folder with links to the outside",
         [](const fs::path& fw_temp, const fs::path& outside) {
             fs::create_directories(fw_temp / "sub");
             write_file(fw_temp / "sub" / "own.txt", "own");
             // A directory link inside fw_temp: removal must take the link without descending into
             // the outside folder.
             fs::create_directory_symlink(outside, fw_temp / "sub" / "to_folder");
             fs::create_symlink(outside / "keep.txt", fw_temp / "to_file");
         }},
        {"link to a folder outside",
         [](const fs::path& fw_temp, const fs::path& outside) { fs::create_directory_symlink(outside, fw_temp); }},
    };
    for (const auto& leftover : cases) {
        SCOPED_TRACE(leftover.name);
        TempFolder temp;
        OutsideFolder outside;
        // fw_temp is made directly in the temporary folder, beside the firmware folder.
        leftover.make(temp.path() / "fw_temp", outside.path());

        package_extraction::unpack_firmware(temp.path());

        // symlink_status catches a link left at fw_temp even though its target still exists.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "fw_temp")));
        EXPECT_TRUE(outside.untouched());
        expect_members_as_packed(firmware_folder(temp));
    }
}
