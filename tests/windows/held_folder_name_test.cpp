// A folder may be held by any form of its name that leads to it: short (8.3)
// names, other letter case, the "\\?\" prefix, separators after it, a drive
// letter made as subst makes one. Whatever the form, what is inside is found,
// read, made and deleted through the hold, and a link planted inside (Wine
// shows a Unix link as the folder it leads to, as Windows shows a junction)
// is still no entry of the folder, even one to the same path on another drive.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"
#include "program_error.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using windows_test::read_bytes;
using windows_test::TempFolder;
using windows_test::write_bytes;

namespace {

// The folder's short (8.3) name; nothing when the system gives it none.
std::optional<fs::path> short_name_of(const fs::path& folder)
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetShortPathNameW(folder.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return std::nullopt;
    const std::wstring name(buffer.data(), length);
    if (name == folder.native() || name.find(L' ') != std::wstring::npos)
        return std::nullopt;
    return fs::path(name);
}

std::wstring in_capitals(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t letter) { return std::towupper(letter); });
    return text;
}

struct NameForm {
    const char* name;
    // The form of the folder's name; nothing when this system has none.
    std::function<std::optional<fs::path>(const fs::path& folder)> make;
};

// Named in test output by its name, not its bytes.
void PrintTo(const NameForm& form, std::ostream* out)
{
    *out << form.name;
}

// Keeps the mapped drives of the running test until it ends.
std::vector<std::unique_ptr<windows_test::MappedDrive>> drives;

const NameForm forms[] = {
    {"ShortNames", short_name_of},
    {"LetterCase", [](const fs::path& folder) { return std::optional<fs::path>(in_capitals(folder.native())); }},
    {"ExtendedPrefix", [](const fs::path& folder) { return std::optional<fs::path>(L"\\\\?\\" + folder.native()); }},
    {"TrailingSeparators", [](const fs::path& folder) { return std::optional<fs::path>(folder.native() + L"\\\\"); }},
    {"MappedDriveRoot",
     [](const fs::path& folder) -> std::optional<fs::path> {
         drives.push_back(std::make_unique<windows_test::MappedDrive>(folder));
         if (drives.back()->root().empty())
             return std::nullopt;
         return drives.back()->root();
     }},
    {"ShortNamesInSmallLettersWithPrefixAndSeparator",
     [](const fs::path& folder) -> std::optional<fs::path> {
         const std::optional<fs::path> name = short_name_of(folder);
         if (!name)
             return std::nullopt;
         std::wstring text = name->native();
         std::transform(text.begin(), text.end(), text.begin(), [](wchar_t letter) { return std::towlower(letter); });
         return fs::path(L"\\\\?\\" + text + L"\\");
     }},
};

class HeldFolderName : public testing::TestWithParam<NameForm> {
protected:
    void TearDown() override { drives.clear(); }

    TempFolder base_;
    // Two components that are no short names, so that each has one of its own.
    const fs::path folder_ = base_.path() / "Temporary Files" / "Of The Update";
    const fs::path outside_ = base_.path() / "outside";
};

TEST_P(HeldFolderName, EntriesAreReachedThroughTheHoldAndALinkIsStillRefused)
{
    fs::create_directories(folder_ / "folder");
    write_bytes(folder_ / "file.txt", "text");
    fs::create_directories(outside_);
    write_bytes(outside_ / "keep.txt", "keep");
    windows_test::FolderLink link(folder_ / "link", outside_);
    ASSERT_TRUE(link.valid());
    const std::optional<fs::path> name = GetParam().make(folder_);
    if (!name)
        GTEST_SKIP() << "this system gives the folder no name of that form";
    SCOPED_TRACE(name->string());

    const platform::FolderHold held = platform::FolderHold::any_folder(*name);

    EXPECT_TRUE(platform::is_regular_file(held, "file.txt"));
    EXPECT_TRUE(platform::is_directory(held, "folder"));
    EXPECT_EQ(platform::read_text_file(held, "file.txt"), wxString("text"));
    EXPECT_NO_THROW(platform::FileHold(held, "file.txt"));
    platform::make_private_folder(held, "private");
    {
        const platform::FolderHold private_folder = platform::FolderHold::private_folder(held, "private");
        platform::NewFile made(private_folder, "made.txt");
        made.write("made", 4);
        made.finish(0644);
        EXPECT_TRUE(platform::is_regular_file(private_folder, "made.txt"));
    }
    platform::remove_file(held, "file.txt");
    platform::remove_tree(held, "private");
    EXPECT_FALSE(fs::exists(folder_ / "file.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "private"));

    // The link leads out of the folder: no entry of it, whatever the form.
    EXPECT_FALSE(platform::is_directory(held, "link"));
    EXPECT_FALSE(platform::is_regular_file(held, "link"));
    EXPECT_THROW(platform::FolderHold::private_folder(held, "link"), ProgramError);
    try {
        platform::remove_tree(held, "link");
    } catch (const ProgramError& error) {
        // Wine cannot remove a Unix link without its target, so it refuses.
        EXPECT_TRUE(windows_test::running_under_wine()) << error.what();
    }
    EXPECT_EQ(read_bytes(outside_ / "keep.txt"), "keep");
}

INSTANTIATE_TEST_SUITE_P(Forms, HeldFolderName, testing::ValuesIn(forms),
                         [](const testing::TestParamInfo<NameForm>& info) { return info.param.name; });

// Names carry no volume: a link to the same path on another drive is named as
// the folder's own entry would be, and only the volume tells the two apart.
TEST(HeldFolder, ALinkToTheSamePathOnAnotherDriveIsNoEntry)
{
    TempFolder base;
    const fs::path folder = base.path() / "folder";
    fs::create_directories(folder);
    TempFolder other;
    const windows_test::MappedDrive drive(other.path());
    if (drive.root().empty())
        GTEST_SKIP() << "no drive letter could be mapped";
    const fs::path twin = drive.root() / folder.relative_path() / "link";
    fs::create_directories(twin);
    write_bytes(twin / "keep.txt", "keep");
    windows_test::FolderLink link(folder / "link", twin);
    ASSERT_TRUE(link.valid());
    ASSERT_EQ(read_bytes(folder / "link" / "keep.txt"), "keep") << "the link leads to the twin";
    const platform::FolderHold held = platform::FolderHold::any_folder(folder);

    EXPECT_FALSE(platform::is_directory(held, "link"));
    EXPECT_THROW(platform::FolderHold::private_folder(held, "link"), ProgramError);
    try {
        platform::remove_tree(held, "link");
    } catch (const ProgramError& error) {
        EXPECT_TRUE(windows_test::running_under_wine()) << error.what();
    }
    EXPECT_EQ(read_bytes(twin / "keep.txt"), "keep");
}

}  // namespace
