// The Windows file-system side of the platform layer: existence tests that
// answer false on errors, folders held by their final path, remove_tree that
// never follows a link out of the tree nor a path that was re-pointed, and the
// temporary folder that is determined once.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform.h"
#include "program_error.h"
#include "remove_tree_hook.h"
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
    write_bytes(base.path() / "beside.txt", "beside");

    platform::remove_tree(platform::FolderHold::any_folder(base.path()), "tree");

    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(read_bytes(base.path() / "beside.txt"), "beside");
}

TEST(RemoveTree, AMissingNameIsNothingToRemove)
{
    TempFolder base;
    EXPECT_NO_THROW(platform::remove_tree(platform::FolderHold::any_folder(base.path()), "missing"));
}

TEST_P(RemoveTreeWithLink, RemovesTheTreeButNothingBehindALinkInIt)
{
    make_tree(tree_);
    ASSERT_TRUE(make_link(tree_ / "nested" / "link"));

    platform::remove_tree(platform::FolderHold::any_folder(base_.path()), "tree");

    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
    EXPECT_TRUE(outside_intact());
}

TEST_P(RemoveTreeWithLink, RemovesALinkAtTheRootAsALink)
{
    ASSERT_TRUE(make_link(tree_));

    platform::remove_tree(platform::FolderHold::any_folder(base_.path()), "tree");

    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
    EXPECT_TRUE(outside_intact());
}

INSTANTIATE_TEST_SUITE_P(DirectoryLinks, RemoveTreeWithLink,
                         testing::Values(LinkKind::symbolic_link, LinkKind::junction),
                         [](const testing::TestParamInfo<LinkKind>& info) {
                             return info.param == LinkKind::symbolic_link ? "SymbolicLink" : "Junction";
                         });

namespace {

std::optional<std::string> remove_tree_error_held(const platform::FolderHold& folder, const fs::path& name)
{
    try {
        platform::remove_tree(folder, name);
    } catch (const ProgramError& error) {
        return error.what();
    }
    return std::nullopt;
}

// The message of the ProgramError that remove_tree throws; nothing when it throws none.
std::optional<std::string> remove_tree_error(const fs::path& folder, const fs::path& name)
{
    try {
        platform::remove_tree(platform::FolderHold::any_folder(folder), name);
    } catch (const ProgramError& error) {
        return error.what();
    }
    return std::nullopt;
}

}  // namespace

TEST(RemoveTree, ThrowsNamingThePathAndTheCause)
{
    TempFolder base;
    const fs::path tree = base.path() / L"tree Bj\u00f8rn \u65e5\u672c";
    fs::create_directories(tree);
    const fs::path held = tree / "held.txt";
    write_bytes(held, "held");
    // Opened without FILE_SHARE_DELETE, the file cannot be deleted while open.
    const HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    const std::optional<std::string> held_error = remove_tree_error(base.path(), tree.filename());
    CloseHandle(open);
    ASSERT_TRUE(held_error);
    EXPECT_NE(held_error->find(held.string() + " (Windows error 32)"), std::string::npos) << *held_error;
    EXPECT_EQ(read_bytes(held), "held");
}

// Under Wine a Unix link is what a junction is on Windows: a folder to the
// programs, re-pointed at will by whoever owns its parent.
TEST(RemoveTree, NothingBehindALinkGoesAndTheLinkIsNeverEntered)
{
    const struct {
        const char* what;
        fs::path link;  // relative to the base folder; the tree is "tree"
    } cases[] = {
        {"link inside the tree", fs::path("tree") / "nested" / "link"},
        {"link in place of the tree", "tree"},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.what);
        TempFolder base;
        const fs::path outside = base.path() / "outside";
        make_tree(outside);
        if (sample.link != "tree")
            make_tree(base.path() / "tree");
        windows_test::FolderLink link(base.path() / sample.link, outside);
        ASSERT_TRUE(link.valid());

        const std::optional<std::string> error = remove_tree_error(base.path(), "tree");

        EXPECT_EQ(read_bytes(outside / "nested" / "deeper" / "b.txt"), "b") << "deleted through the link";
        EXPECT_EQ(read_bytes(outside / "a.txt"), "a") << "deleted through the link";
        if (error) {
            // Wine shows no Unix link as a link: it cannot be removed without its target.
            EXPECT_TRUE(windows_test::running_under_wine()) << *error;
            EXPECT_NE(error->find((base.path() / sample.link).string()), std::string::npos) << *error;
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(base.path() / "tree")));
        }
    }
}

// The folders on the tree's path are re-pointed while the tree goes: a folder
// above is renamed away and, at the old path, a link to a copy of the tree
// outside it stands. Windows refuses such a rename while anything below is
// open; Wine allows it. Every entry is reached through its parent's handle,
// so the old path and what it leads to now play no part.
TEST(RemoveTree, AFolderRenamedMidwayTakesNothingOutsideAlong)
{
    const char* const moments[] = {"tree", "nested"};
    for (const char* moment : moments) {
        SCOPED_TRACE(moment);
        TempFolder base;
        const fs::path outer = base.path() / "outer";
        const fs::path parent = outer / "parent";
        const fs::path outside = base.path() / "outside";
        make_tree(parent / "tree");
        make_tree(outside / "tree");
        const auto held_parent = platform::FolderHold::any_folder(parent);
        std::optional<windows_test::FolderLink> link;
        bool renamed = false;
        platform::remove_tree_entry_opened_for_tests = [&](const fs::path& entry) {
            if (renamed || entry.filename() != moment)
                return;
            renamed = MoveFileExW(outer.c_str(), (base.path() / "outer moved").c_str(), 0);
            if (!renamed)
                return;
            fs::create_directories(parent);
            link.emplace(parent / "tree", outside / "tree");
        };

        const std::optional<std::string> error = remove_tree_error_held(held_parent, "tree");
        platform::remove_tree_entry_opened_for_tests = nullptr;

        if (!renamed) {
            EXPECT_FALSE(windows_test::running_under_wine()) << "Wine lets a folder above an open one be renamed";
            continue;
        }
        ASSERT_TRUE(link && link->valid());
        EXPECT_EQ(read_bytes(outside / "tree" / "nested" / "deeper" / "b.txt"), "b") << "deleted through the old path";
        EXPECT_EQ(read_bytes(outside / "tree" / "a.txt"), "a") << "deleted through the old path";
        // Under Wine an entry opened after the rename lies under the new name,
        // not under the path its folder was held by, so it is refused.
        if (error)
            EXPECT_NE(error->find("is no entry of"), std::string::npos) << *error;
        else
            EXPECT_FALSE(fs::exists(base.path() / "outer moved" / "parent" / "tree")) << "the held tree stays";
    }
}

// A tree deeper than the limit is refused with the program's own error,
// naming the entry, instead of running out of handles.
TEST(RemoveTree, ADeeperTreeThanTheLimitIsRefusedNamingTheEntry)
{
    const struct {
        int levels;  // folders in the chain, the tree's own included
        bool removed;
    } cases[] = {{platform::remove_tree_depth_limit, true}, {platform::remove_tree_depth_limit + 1, false}};
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.levels);
        TempFolder base;
        // Made with the long-path prefix: the chain is longer than MAX_PATH.
        std::wstring deepest = L"\\\\?\\" + base.path().wstring() + L"\\tree";
        ASSERT_TRUE(CreateDirectoryW(deepest.c_str(), nullptr));
        for (int level = 1; level < sample.levels; ++level) {
            deepest += L"\\d";
            ASSERT_TRUE(CreateDirectoryW(deepest.c_str(), nullptr)) << level;
        }

        const std::optional<std::string> error = remove_tree_error(base.path(), "tree");

        if (sample.removed) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_FALSE(fs::exists(base.path() / "tree"));
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find("deeper than"), std::string::npos) << *error;
            EXPECT_NE(error->find("\\d\\d"), std::string::npos) << "names the entry: " << *error;
            if (windows_test::running_under_wine())
                windows_test::run_unix({"/bin/rm", "-rf", "--", windows_test::unix_path(base.path() / "tree")});
            else
                fs::remove_all(L"\\\\?\\" + base.path().wstring() + L"\\tree");
        }
    }
}

TEST(FolderHold, AnyFolderIsHeldByItsFinalPathAndRefusesWhatIsNoFolder)
{
    TempFolder base;
    const fs::path real = base.path() / "real";
    fs::create_directories(real);
    write_bytes(base.path() / "file", "file");
    windows_test::FolderLink link(base.path() / "link", real);
    ASSERT_TRUE(link.valid());

    EXPECT_EQ(platform::FolderHold::any_folder(real).path(), real);
    EXPECT_EQ(platform::FolderHold::any_folder(base.path() / "link").path(), real) << "the link is followed, once";
    link.point_to(base.path());
    EXPECT_EQ(platform::FolderHold::any_folder(base.path() / "link").path(), base.path());
    for (const fs::path& what : {base.path() / "missing", base.path() / "file", fs::path()}) {
        SCOPED_TRACE(what.string());
        EXPECT_THROW(platform::FolderHold::any_folder(what), ProgramError);
    }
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
