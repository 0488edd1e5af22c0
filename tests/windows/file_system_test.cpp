// The Windows file-system side of the platform layer: existence tests that
// answer false on errors, remove_tree that never follows a link out of the
// tree, and the temporary folder that is determined once.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform.h"
#include "program_error.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using windows_test::read_bytes;
using windows_test::ScopedVariable;
using windows_test::TempFolder;
using windows_test::write_bytes;

TEST(ExistenceTests, AnswerOnlyForWhatIsThereAndFalseOnErrors)
{
    TempFolder folder;
    const fs::path file = folder.path() / "file.txt";
    write_bytes(file, "x");
    struct Case {
        const char* what;
        fs::path path;
        bool regular_file;
        bool directory;
    };
    const Case cases[] = {
        {"file", file, true, false},
        {"folder", folder.path(), false, true},
        {"missing", folder.path() / "missing", false, false},
        {"path through a file", file / "inner", false, false},
        {"wildcard in the name", folder.path() / "f*.txt", false, false},
        {"empty path", fs::path(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::is_regular_file(c.path), c.regular_file);
        EXPECT_EQ(platform::is_directory(c.path), c.directory);
    }
}

namespace {

enum class LinkKind { symbolic_link, junction };

// Makes a directory link; true when it leads to the target's files.
bool make_directory_link(LinkKind kind, const fs::path& link, const fs::path& target, const fs::path& target_file)
{
    if (kind == LinkKind::symbolic_link) {
        CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    } else {
        // _wsystem runs the line through cmd /c, where mklink is a built-in command.
        const std::wstring command = L"mklink /J \"" + link.wstring() + L"\" \"" + target.wstring() + L"\" >NUL";
        _wsystem(command.c_str());
    }
    return platform::is_regular_file(link / target_file);
}

void make_read_only(const fs::path& path)
{
    SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY);
}

// Files, nested folders, a read-only file and a read-only folder.
void make_tree(const fs::path& tree)
{
    fs::create_directories(tree / "nested" / "deeper");
    write_bytes(tree / "a.txt", "a");
    write_bytes(tree / "nested" / "deeper" / "b.txt", "b");
    write_bytes(tree / "nested" / "read-only.txt", "r");
    make_read_only(tree / "nested" / "read-only.txt");
    fs::create_directories(tree / "read-only folder");
    write_bytes(tree / "read-only folder" / "c.txt", "c");
    make_read_only(tree / "read-only folder");
}

// A tree to delete and, beside it, a folder outside it that links point to.
class RemoveTreeWithLink : public testing::TestWithParam<LinkKind> {
protected:
    void SetUp() override
    {
        fs::create_directories(outside_);
        write_bytes(outside_ / "keep.txt", "keep");
        // Symbolic links need developer mode or a privilege on Windows. Wine 8
        // makes neither kind: its CreateSymbolicLinkW reports success but
        // creates nothing, and its mklink /J fails.
        const fs::path probe = base_.path() / "probe link";
        if (!make_link(probe))
            GTEST_SKIP() << "this system makes no such link for us"
                         << (windows_test::running_under_wine() ? " (Wine)" : "");
        RemoveDirectoryW(probe.c_str());
    }

    bool make_link(const fs::path& link) const { return make_directory_link(GetParam(), link, outside_, "keep.txt"); }

    bool outside_intact() const { return read_bytes(outside_ / "keep.txt") == "keep"; }

    TempFolder base_;
    const fs::path tree_ = base_.path() / "tree";
    const fs::path outside_ = base_.path() / "outside";
};

}  // namespace

TEST(RemoveTree, RemovesFilesFoldersAndReadOnlyEntries)
{
    TempFolder base;
    const fs::path tree = base.path() / "tree";
    make_tree(tree);

    platform::remove_tree(tree);

    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(base.path()));
}

TEST_P(RemoveTreeWithLink, RemovesTheTreeButNothingBehindALinkInIt)
{
    make_tree(tree_);
    ASSERT_TRUE(make_link(tree_ / "nested" / "link"));

    platform::remove_tree(tree_);

    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
    EXPECT_TRUE(outside_intact());
}

TEST_P(RemoveTreeWithLink, RemovesALinkAtTheRootAsALink)
{
    ASSERT_TRUE(make_link(tree_));

    platform::remove_tree(tree_);

    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
    EXPECT_TRUE(outside_intact());
}

INSTANTIATE_TEST_SUITE_P(DirectoryLinks, RemoveTreeWithLink,
                         testing::Values(LinkKind::symbolic_link, LinkKind::junction),
                         [](const testing::TestParamInfo<LinkKind>& info) {
                             return info.param == LinkKind::symbolic_link ? "SymbolicLink" : "Junction";
                         });

namespace {

// The message of the ProgramError that remove_tree throws; nothing when it throws none.
std::optional<std::string> remove_tree_error(const fs::path& path)
{
    try {
        platform::remove_tree(path);
    } catch (const ProgramError& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace

TEST(RemoveTree, ThrowsNamingThePathAndTheCause)
{
    TempFolder base;
    const fs::path missing = base.path() / L"missing Bj\u00f8rn \u65e5\u672c";
    const std::optional<std::string> missing_error = remove_tree_error(missing);
    ASSERT_TRUE(missing_error);
    EXPECT_NE(missing_error->find(missing.string() + " (Windows error 2)"), std::string::npos) << *missing_error;

    const fs::path tree = base.path() / "tree";
    fs::create_directories(tree);
    const fs::path held = tree / "held.txt";
    write_bytes(held, "held");
    // Opened without FILE_SHARE_DELETE, the file cannot be deleted while open.
    const HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    const std::optional<std::string> held_error = remove_tree_error(tree);
    CloseHandle(open);
    ASSERT_TRUE(held_error);
    EXPECT_NE(held_error->find(held.string() + " (Windows error 32)"), std::string::npos) << *held_error;
    EXPECT_EQ(read_bytes(held), "held");
}

TEST(TempDirectory, NamesAnExistingFolderAndStaysTheSame)
{
    const std::optional<fs::path> first = platform::temp_directory();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_absolute()) << first->string();
    EXPECT_TRUE(platform::is_directory(*first)) << first->string();

    // Later changes to TMP and TEMP do not move it.
    TempFolder other;
    ScopedVariable tmp(L"TMP", other.path().wstring());
    ScopedVariable temp(L"TEMP", other.path().wstring());
    EXPECT_EQ(platform::temp_directory(), first);
}
