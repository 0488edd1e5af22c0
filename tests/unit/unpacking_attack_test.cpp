// The unpacking against what the unelevated side can put in its way: packages
// that are not ours, and firmware folders planted before the program starts.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "package_extraction.h"
#include "process_temp.h"
#include "program_error.h"
#include "values.h"

namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

const std::string folder_name = Tolvane::zip_folder.ToStdString();
const std::string exe_file = Tolvane::_exe_file.ToStdString();
const std::string rom_file = Tolvane::_rom_file.ToStdString();
const std::string log_member = folder_name + "/update.log";
const std::string password(reinterpret_cast<const char*>(Tolvane::random_password.data()),
                           Tolvane::random_password.size());
constexpr uid_t nobody = 65534;

// A temporary folder and, beside it, a folder that crafted names aim at.
struct Ground {
    TempFolder base;
    // Members are built in declaration order, so base exists before temp and outside take its
    // path. The firmware folder itself is not created here.
    fs::path temp = base.path() / "temp";
    fs::path outside = base.path() / "outside";
    fs::path firmware_folder = temp / folder_name;

    Ground()
    {
        fs::create_directory(temp);
        fs::create_directory(outside);
        // Gives outside one known entry. Any write there shows up as a changed count or changed
        // text.
        write_file(outside / "keep.txt", "outside");
    }
};

void check_zip(int result, zip_t* archive)
{
    // ASSERT in a void helper returns only from the helper. The calling test keeps running but is
    // marked failed.
    ASSERT_EQ(result, 0) << zip_strerror(archive);
}

// Adds a file, encrypted with the package password, with 7-Zip as the build does.
void add_encrypted_with_7zip(const fs::path& archive, const std::string& name, const std::string& contents)
{
    TempFolder stage;
    fs::create_directories((stage.path() / name).parent_path());
    write_file(stage.path() / name, contents);
    // The paths and password reach sh as $1–$5, with "sh" filling $0, so none of them is parsed as
    // script text. cd into the stage stores the member under its relative name with its folder,
    // and "a" adds it to the existing archive.
    test_support::ChildProcess seven_zip("/bin/sh",
                                         {"-c", "cd \"$1\" && exec \"$2\" a -tzip \"$3\" -p\"$4\" \"$5\"", "sh",
                                          stage.path().string(), SEVEN_ZIP, archive.string(), password, name},
                                         {}, stage.path());
    ASSERT_EQ(seven_zip.wait(), 0) << seven_zip.standard_output() << seven_zip.standard_error();
}

// The built package, changed in a copy: with libzip, which keeps the
// encrypted members' bytes as they are, and then, when asked, with 7-Zip.
std::vector<unsigned char> crafted_package(const fs::path& work, const std::function<void(zip_t*)>& change,
                                           const std::string& added_with_7zip = "")
{
    const fs::path copy = work / "crafted.zip";
    // The change is made on a copy so the built package stays untouched for the other tests.
    fs::copy_file(PACKAGE_ARCHIVE, copy, fs::copy_options::overwrite_existing);
    int error = 0;
    zip_t* archive = zip_open(copy.c_str(), 0, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (archive == nullptr)
        return {};
    change(archive);
    // libzip writes the changes on zip_close. If that fails the handle stays open, so it is
    // discarded.
    if (zip_close(archive) != 0) {
        ADD_FAILURE() << "cannot write the crafted package: " << zip_strerror(archive);
        zip_discard(archive);
        return {};
    }
    // 7-Zip runs only after libzip has written the file, so the member it adds ends up in the
    // final bytes.
    if (!added_with_7zip.empty())
        add_encrypted_with_7zip(copy, added_with_7zip, "planted");
    const std::string bytes = read_file(copy);
    // An empty vector marks a failed build, which each test ASSERTs against.
    return {bytes.begin(), bytes.end()};
}

void rename_log_member(zip_t* archive, const std::string& new_name)
{
    // Only the name changes. The contents stay encrypted with the package password, so the name is
    // the only thing wrong.
    check_zip(zip_file_rename(archive, zip_name_locate(archive, log_member.c_str(), 0), new_name.c_str(), 0), archive);
}

// make builds the package bytes. would_be_targets lists the paths an extractor that obeyed the
// crafted names would write to. error_text must appear in the ProgramError message.
struct CraftedPackage {
    const char* name;
    std::function<std::vector<unsigned char>(const Ground&, const fs::path& work)> make;
    std::function<std::vector<fs::path>(const Ground&)> would_be_targets;
    const char* error_text;
};

void PrintTo(const CraftedPackage& crafted, std::ostream* out)
{
    *out << crafted.name;
}

const CraftedPackage crafted_packages[] = {
    {"DotDotMember",
     [](const Ground&, const fs::path& work) {
         // From temp/folder_name, two ".." steps climb to base, so the name points at
         // outside/pwned.
         return crafted_package(work, [](zip_t* a) { rename_log_member(a, folder_name + "/../../outside/pwned"); });
     },
     [](const Ground& g) { return std::vector<fs::path>{g.outside / "pwned"}; }, "a member it should not"},
    {"AbsoluteName",
     [](const Ground& g, const fs::path& work) {
         return crafted_package(work, [&](zip_t* a) { rename_log_member(a, (g.outside / "pwned").string()); });
     },
     [](const Ground& g) {
         // An absolute name could land at the path itself, or, with its root stripped, below temp.
         return std::vector<fs::path>{g.outside / "pwned", g.temp / (g.outside / "pwned").relative_path()};
     },
     "a member it should not"},
    {"DrivePath",
     [](const Ground&, const fs::path& work) {
         return crafted_package(work, [](zip_t* a) { rename_log_member(a, "C:/pwned"); });
     },
     [](const Ground& g) {
         // On POSIX, a drive-letter name would become a relative folder called "C:" under temp.
         return std::vector<fs::path>{g.temp / "C:", g.temp / "C:" / "pwned"};
     },
     "a member it should not"},
    {"ExtraEncryptedMember",
     [](const Ground&, const fs::path& work) {
         // The added member has the right folder and password, so only the member count gives it
         // away.
         return crafted_package(
             work, [](zip_t*) {}, folder_name + "/extra.txt");
     },
     [](const Ground& g) { return std::vector<fs::path>{g.firmware_folder / "extra.txt"}; }, "4 members instead of 3"},
    {"UnencryptedMember",
     [](const Ground&, const fs::path& work) {
         return crafted_package(work, [](zip_t* a) {
             static const char text[] = "Ver5.05.214\nUpdate result: 0\n";
             // freep 0 leaves the buffer with the caller. It is static, so it outlives zip_close,
             // which reads it.
             zip_source_t* plain = zip_source_buffer(a, text, sizeof text - 1, 0);
             const zip_int64_t index = zip_name_locate(a, log_member.c_str(), 0);
             check_zip(zip_file_replace(a, index, plain, 0), a);
             check_zip(zip_file_set_encryption(a, index, ZIP_EM_NONE, nullptr), a);
         });
     },
     [](const Ground& g) { return std::vector<fs::path>{g.firmware_folder / "update.log"}; }, "is not encrypted"},
    {"MissingMember",
     [](const Ground&, const fs::path& work) {
         return crafted_package(
             work, [](zip_t* a) { check_zip(zip_delete(a, zip_name_locate(a, log_member.c_str(), 0)), a); });
     },
     [](const Ground& g) { return std::vector<fs::path>{g.firmware_folder / "update.log"}; }, "2 members instead of 3"},
    {"NotAZipAtAll", [](const Ground&, const fs::path&) { return std::vector<unsigned char>(1000, 'x'); },
     [](const Ground&) { return std::vector<fs::path>{}; }, "cannot open the firmware package"},
};

std::size_t entries_in(const fs::path& folder)
{
    // directory_iterator throws if the folder is missing. A count of 0 therefore also proves that
    // the folder exists.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

class UnpackingCraftedPackage : public testing::TestWithParam<CraftedPackage> {};

// Each fails as a whole before anything is written; the worker logs the error
// like any other failed extraction.
TEST_P(UnpackingCraftedPackage, FailsWithoutWritingAnything)
{
    Ground ground;
    TempFolder work;
    const std::vector<unsigned char> package = GetParam().make(ground, work.path());
    ASSERT_FALSE(package.empty());

    // Only ProgramError is caught. Any other exception escapes and fails the test.
    try {
        package_extraction::unpack_firmware(ground.temp, package);
        ADD_FAILURE() << "the package was unpacked";
    } catch (const ProgramError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().error_text), std::string::npos) << error.what();
    }

    for (const fs::path& target : GetParam().would_be_targets(ground))
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << target;
    // The firmware folder must exist and be empty, and it must be temp's only entry, even when the
    // package could not be opened.
    EXPECT_EQ(entries_in(ground.firmware_folder), 0u) << "a member was written";
    EXPECT_EQ(entries_in(ground.temp), 1u) << "only the firmware folder is there";
    EXPECT_EQ(entries_in(ground.outside), 1u);
    EXPECT_EQ(read_file(ground.outside / "keep.txt"), "outside");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnpackingCraftedPackage, testing::ValuesIn(crafted_packages),
                         [](const testing::TestParamInfo<CraftedPackage>& info) {
                             return std::string(info.param.name);
                         });

TEST(UnpackingCraftedPackage, TheBuiltPackageCraftedWithNoChangeIsUnpacked)
{
    Ground ground;
    TempFolder work;
    // An unchanged copy goes through the same libzip rewrite and still unpacks. The failures above
    // therefore come from each change, not from the rewrite.
    package_extraction::unpack_firmware(ground.temp, crafted_package(work.path(), [](zip_t*) {}));
    for (const std::string& member : {exe_file, rom_file, std::string("update.log")})
        EXPECT_EQ(read_file(ground.firmware_folder / member), read_file(fs::path(PACKAGE_STAGE) / member)) << member;
}

namespace {

struct PlantedFolder {
    const char* name;
    // Plants something at the firmware folder's path, perhaps aiming at outside.
    std::function<void(const fs::path& folder, const fs::path& outside)> plant;
    bool needs_root = false;  // gives a folder to another user
};

void PrintTo(const PlantedFolder& planted, std::ostream* out)
{
    *out << planted.name;
}

// A folder holding what would pass for the firmware, but a script in place of the tool.
void fill_with_a_script(const fs::path& folder)
{
    // The image is the genuine one and the tool is a shell script, so the folder looks complete by
    // name.
    fs::copy_file(fs::path(PACKAGE_STAGE) / rom_file, folder / rom_file);
    write_file(folder / exe_file, "#!/bin/sh\n# planted in place of the tool\n");
}

const PlantedFolder planted_folders[] = {
    {"WorldWritable",
     [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         fill_with_a_script(f);
         fs::permissions(f, fs::perms::all);
     }},
    {"GroupWritable",
     [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         fill_with_a_script(f);
         fs::permissions(f, fs::perms::owner_all | fs::perms::group_all);
     }},
    {"OwnedByNobody",
     [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         fill_with_a_script(f);
         fs::permissions(f, fs::perms::owner_all);
         // lchown changes the folder itself. Giving it to another user needs root, hence
         // needs_root.
         ASSERT_EQ(lchown(f.c_str(), nobody, nobody), 0);
     },
     true},
    {"LinkToAFolderElsewhere",
     [](const fs::path& f, const fs::path& outside) { fs::create_directory_symlink(outside, f); }},
    {"LinkToAFileElsewhere",
     [](const fs::path& f, const fs::path& outside) { fs::create_symlink(outside / "keep.txt", f); }},
    {"DanglingLink", [](const fs::path& f, const fs::path& outside) { fs::create_symlink(outside / "made later", f); }},
    {"File", [](const fs::path& f, const fs::path&) { write_file(f, "not a folder"); }},
};

}  // namespace

class UnpackingPlantedFolder : public testing::TestWithParam<PlantedFolder> {};

TEST_P(UnpackingPlantedFolder, IsReplacedByAFolderOfOurOwn)
{
    if (GetParam().needs_root && geteuid() != 0)
        GTEST_SKIP() << "planting a folder of another user needs root";
    Ground ground;
    GetParam().plant(ground.firmware_folder, ground.outside);

    package_extraction::unpack_firmware(ground.temp);

    struct stat folder {};
    // lstat sees a link left in place as a link, not as whatever it points at.
    ASSERT_EQ(lstat(ground.firmware_folder.c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, geteuid());
    // Masking 07777 includes the setuid, setgid and sticky bits, so the mode must be exactly 0700.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    for (const std::string& member : {exe_file, rom_file, std::string("update.log")})
        EXPECT_EQ(read_file(ground.firmware_folder / member), read_file(fs::path(PACKAGE_STAGE) / member)) << member;
    // Exactly the three members. The planted script has been replaced and nothing else from the
    // plant remains.
    EXPECT_EQ(entries_in(ground.firmware_folder), 3u) << "nothing planted is left";
    EXPECT_EQ(entries_in(ground.outside), 1u) << "something appeared at the link's target";
    EXPECT_EQ(read_file(ground.outside / "keep.txt"), "outside");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnpackingPlantedFolder, testing::ValuesIn(planted_folders),
                         [](const testing::TestParamInfo<PlantedFolder>& info) {
                             return std::string(info.param.name);
                         });
