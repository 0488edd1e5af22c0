// Held folders on POSIX: what may be held, and that everything inside one is
// reached through the hold, never through its path looked up again: files,
// the temporary folder, and removing trees that change while they are removed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "files.h"
#include "forked.h"
#include "platform.h"
#include "process_temp.h"
#include "program_error.h"
#include "syscall_filter.h"

namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

// User id handed to lchown in the root-only case, so that the planted folder's owner differs from
// the test's.
constexpr uid_t nobody = 65534;

// Looks at the entry itself, not at a link's target: a dangling link still counts as present, so a
// removal must take the link too.
bool exists_as_such(const fs::path& path)
{
    return fs::exists(fs::symlink_status(path));
}

}  // namespace

// --- holding folders ---

TEST(HeldFolder, AnyFolderFollowsLinksOnceAndRefusesWhatIsNoFolder)
{
    // Layout: real/inside.txt, a link named link that points to real, and an empty plain file
    // named file.
    TempFolder base;
    fs::create_directory(base.path() / "real");
    write_file(base.path() / "real" / "inside.txt", "real");
    fs::create_directory_symlink(base.path() / "real", base.path() / "link");
    write_file(base.path() / "file", "");

    // Held through the link: the hold keeps the path as given, yet lookups by name reach
    // inside.txt in real.
    const auto held = platform::FolderHold::any_folder(base.path() / "link");
    EXPECT_EQ(held.path(), base.path() / "link");
    EXPECT_TRUE(platform::is_regular_file(held, "inside.txt"));
    // A missing name and a regular file must both throw ProgramError.
    for (const char* name : {"missing", "file"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(platform::FolderHold::any_folder(base.path() / name), ProgramError);
    }
}

// Each case plants something at base/firmware, and private_folder must hold it only when it is a
// real folder that is not group or world writable and is owned by the test's user; modes 0700 and
// 0755 pass, while a link to a 0700 folder fails.
TEST(HeldFolder, APrivateFolderIsOnlyARealFolderOfOursThatNobodyElseMayChange)
{
    const struct {
        const char* name;
        // plant gets the name to fill and a separate folder that the link case points to.
        std::function<void(const fs::path& at, const fs::path& elsewhere)> plant;
        bool held;
        // Cases marked needs_root are skipped unless the effective user id is 0.
        bool needs_root;
    } cases[] = {
        {"own folder 0700", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, true, false},
        {"own folder 0755",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
         },
         true, false},
        {"link to an own folder",
         [](const fs::path& at, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, at); }, false,
         false},
        {"group writable",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms::owner_all | fs::perms::group_all);
         },
         false, false},
        {"world writable",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms::all);
         },
         false, false},
        {"file", [](const fs::path& at, const fs::path&) { write_file(at, ""); }, false, false},
        {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false, false},
        {"missing", [](const fs::path&, const fs::path&) {}, false, false},
        {"owned by nobody",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             ASSERT_EQ(lchown(at.c_str(), nobody, nobody), 0);
         },
         false, true},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        if (sample.needs_root && geteuid() != 0)
            continue;  // only root can give a folder away
        TempFolder base;
        fs::create_directory(base.path() / "elsewhere");
        // elsewhere is made 0700, so the link case fails because it is a link and not because its
        // target is open to others.
        fs::permissions(base.path() / "elsewhere", fs::perms::owner_all);
        sample.plant(base.path() / "firmware", base.path() / "elsewhere");
        // The parent is held by its path; private_folder then looks up firmware by name inside
        // that hold.
        const auto parent = platform::FolderHold::any_folder(base.path());
        if (sample.held) {
            const auto held = platform::FolderHold::private_folder(parent, "firmware");
            EXPECT_EQ(held.path(), base.path() / "firmware");
        } else {
            EXPECT_THROW(platform::FolderHold::private_folder(parent, "firmware"), ProgramError);
        }
    }
}

// Each call that takes a name must refuse a name that is empty, is a dot entry, holds a slash or
// is absolute: calls that change something throw, and the checks answer false.
TEST(HeldFolder, NamesThatLeaveTheFolderAreRefused)
{
    TempFolder base;
    fs::create_directories(base.path() / "parent" / "child");
    fs::create_directory(base.path() / "sibling");
    write_file(base.path() / "outside.txt", "outside");
    const auto parent = platform::FolderHold::any_folder(base.path() / "parent");
    // child/.. would lead back to parent itself, and the absolute path names a folder that exists,
    // so each must fail because of its form and not because nothing is there.
    const std::string names[] = {"", ".", "..", "../sibling", "child/..", "/tmp", (base.path() / "sibling").string()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_THROW(platform::FolderHold::private_folder(parent, name), ProgramError);
        EXPECT_THROW(platform::make_private_folder(parent, name), ProgramError);
        EXPECT_THROW(platform::remove_tree(parent, name), ProgramError);
        EXPECT_THROW(platform::remove_file(parent, name), ProgramError);
        EXPECT_FALSE(platform::is_directory(parent, name));
    }
    // A real file one level up is probed through '..': it must read as nothing, its removal must
    // throw, and the checks below confirm it and sibling are still in place.
    EXPECT_FALSE(platform::is_regular_file(parent, "../outside.txt"));
    EXPECT_FALSE(platform::read_text_file(parent, "../outside.txt"));
    EXPECT_THROW(platform::remove_file(parent, "../outside.txt"), ProgramError);
    EXPECT_EQ(read_file(base.path() / "outside.txt"), "outside");
    EXPECT_TRUE(fs::is_directory(base.path() / "sibling"));
}

// The folder's path is made to name another folder after the hold: entering,
// reading, checking, removing and making go to the held one all the same.
TEST(HeldFolder, EverythingGoesToTheHeldFolderAfterItsPathNamesAnother)
{
    // The folder gets update.log, an empty fw_temp.zip and a tree fw_temp/sub before it is held.
    TempFolder base;
    const fs::path folder = base.path() / "folder";
    const fs::path moved = base.path() / "moved";
    fs::create_directory(folder);
    for (const fs::path& at : {folder}) {
        write_file(at / "update.log", "held log");
        write_file(at / "fw_temp.zip", "");
        fs::create_directories(at / "fw_temp" / "sub");
    }
    // The hold sits in an optional so the moved-from original can be reset, showing that
    // moved_hold does not depend on it.
    std::optional<platform::FolderHold> held(platform::FolderHold::any_folder(folder));
    // A move leaves the hold as it was.
    const platform::FolderHold moved_hold(std::move(*held));
    held.reset();
    // After the rename and the recreation, folder names a fresh folder holding the same entries,
    // so any lookup by path would reach the planted copies.
    fs::rename(folder, moved);
    fs::create_directory(folder);
    write_file(folder / "update.log", "planted log");
    write_file(folder / "fw_temp.zip", "");
    fs::create_directories(folder / "fw_temp" / "sub");

    // enter changes the process's current folder; it is put back at once so that later path-based
    // checks are unaffected.
    const fs::path saved = fs::current_path();
    moved_hold.enter();
    EXPECT_EQ(fs::current_path(), moved);
    fs::current_path(saved);
    EXPECT_EQ(platform::read_text_file(moved_hold, "update.log").value_or("<none>"), "held log");
    platform::remove_file(moved_hold, "fw_temp.zip");
    platform::remove_tree(moved_hold, "fw_temp");
    platform::make_private_folder(moved_hold, "made");

    // The moved folder loses its file and tree and gains made; the planted folder keeps all of its
    // entries and gets no made.
    EXPECT_FALSE(exists_as_such(moved / "fw_temp.zip"));
    EXPECT_FALSE(exists_as_such(moved / "fw_temp"));
    EXPECT_TRUE(fs::is_directory(moved / "made"));
    EXPECT_TRUE(fs::exists(folder / "fw_temp.zip"));
    EXPECT_TRUE(fs::is_directory(folder / "fw_temp" / "sub"));
    EXPECT_FALSE(exists_as_such(folder / "made"));
}

// Each case in a child process of its own: the temporary folder is held once
// per process.
TEST(HeldFolder, TheTemporaryFolderIsHeldOnceWhateverItsPathNamesLater)
{
    TempFolder base;
    const fs::path given = base.path() / "given";
    fs::create_directory(given);
    // setenv and the hold happen in the child process, and the lambda's return value comes back as
    // outcome.
    const int outcome = in_child_process([&] {
        setenv("TMPDIR", given.c_str(), 1);
        // The first call holds TMPDIR's folder; after that folder is renamed and a new one is made
        // at its path, the second call must return the same object, still report the given path,
        // and make made inside the moved folder.
        const platform::FolderHold& first = platform::temp_folder();
        fs::rename(given, base.path() / "moved");
        fs::create_directory(given);
        const platform::FolderHold& second = platform::temp_folder();
        if (&first != &second || second.path() != given)
            return 1;
        platform::make_private_folder(second, "made");
        return fs::is_directory(base.path() / "moved" / "made") && !fs::exists(given / "made") ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0) << "1: held anew; 2: made through the path";

    // A missing TMPDIR must throw ProgramError on the first call and again on the second, so the
    // failure is never turned into a hold.
    const int missing = in_child_process([&] {
        setenv("TMPDIR", (base.path() / "missing").c_str(), 1);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                platform::temp_folder();
                return 1;
            } catch (const ProgramError&) {
            }
        }
        return 0;
    });
    EXPECT_EQ(missing, 0) << "1: a missing folder was held; 255: another error type";
}

// --- files in a held folder ---

TEST(HeldFolder, FilesAreLookedAtWithoutFollowingLinksAndAFifoHoldsNothingUp)
{
    TempFolder base;
    OutsideFolder outside;
    const fs::path& b = base.path();
    write_file(b / "file", "Ver5.05.214\n");
    fs::create_directory(b / "folder");
    // The links point outside the base, so a check that followed them would take a link for a file
    // or a folder.
    fs::create_symlink(outside.path() / "keep.txt", b / "link to file");
    fs::create_directory_symlink(outside.path(), b / "link to folder");
    // A FIFO with no writer: opening it for reading would block, so read_text_file must report
    // nothing without waiting.
    ASSERT_EQ(mkfifo((b / "fifo").c_str(), 0600), 0);
    const auto held = platform::FolderHold::any_folder(b);

    // Only file is a regular file with text and only folder is a directory; the links, the FIFO
    // and a missing name are neither and read as nothing.
    const struct {
        const char* name;
        bool regular_file;
        bool directory;
        std::optional<std::string> text;
    } cases[] = {
        {"file", true, false, "Ver5.05.214\n"},       {"folder", false, true, std::nullopt},
        {"link to file", false, false, std::nullopt}, {"link to folder", false, false, std::nullopt},
        {"fifo", false, false, std::nullopt},         {"missing", false, false, std::nullopt},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(platform::is_regular_file(held, sample.name), sample.regular_file);
        EXPECT_EQ(platform::is_directory(held, sample.name), sample.directory);
        const auto text = platform::read_text_file(held, sample.name);
        // The result's utf8_string() is wrapped in a std::optional<std::string> so that an absent
        // result compares equal to nullopt.
        EXPECT_EQ(text ? std::optional<std::string>(text->utf8_string()) : std::nullopt, sample.text);
    }
}

// remove_file takes files and links themselves, including a link to a folder, treats a missing
// name as already gone, and throws on a real folder, which stays.
TEST(HeldFolder, RemoveFileRemovesFilesAndLinksAsSuchButNoFolder)
{
    TempFolder base;
    OutsideFolder outside;
    const fs::path& b = base.path();
    write_file(b / "file", "");
    fs::create_symlink(outside.path() / "keep.txt", b / "link to file");
    fs::create_directory_symlink(outside.path(), b / "link to folder");
    fs::create_directory(b / "folder");
    const auto held = platform::FolderHold::any_folder(b);

    for (const char* name : {"file", "link to file", "link to folder", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(platform::remove_file(held, name));
        EXPECT_FALSE(exists_as_such(b / name));
    }
    EXPECT_THROW(platform::remove_file(held, "folder"), ProgramError);
    EXPECT_TRUE(fs::is_directory(b / "folder"));
    // Removing the links must leave their targets as they were.
    EXPECT_TRUE(outside.untouched());
}

// --- removing trees ---

TEST(HeldFolderRemoveTree, RemovesLinksAsLinksAndLeavesTheOutsideAlone)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& tree, const fs::path& outside)> make;
    } cases[] = {
        {"folder holding links",
         [](const fs::path& tree, const fs::path& outside) {
             fs::create_directories(tree / "sub" / "deeper");
             write_file(tree / "own.txt", "own");
             write_file(tree / "sub" / "deeper" / "own.txt", "own");
             fs::create_directory_symlink(outside, tree / "sub" / "to folder");
             fs::create_symlink(outside / "keep.txt", tree / "to file");
             // A dangling link whose target never exists, next to a FIFO in a subfolder: both must
             // go as entries and never be followed or opened.
             fs::create_symlink(tree / "missing", tree / "dangling");
             ASSERT_EQ(mkfifo((tree / "sub" / "fifo").c_str(), 0600), 0);
         }},
        {"link to a folder",
         [](const fs::path& tree, const fs::path& outside) { fs::create_directory_symlink(outside, tree); }},
        {"file", [](const fs::path& tree, const fs::path&) { write_file(tree, "a file"); }},
        {"missing", [](const fs::path&, const fs::path&) {}},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        TempFolder base;
        OutsideFolder outside;
        const fs::path tree = base.path() / "tree";
        sample.make(tree, outside.path());

        // Called once per case on the name tree, whatever it is: a folder, a link to a folder, a
        // file or nothing. None of them may throw, and each must leave nothing at tree.
        platform::remove_tree(platform::FolderHold::any_folder(base.path()), "tree");

        EXPECT_FALSE(exists_as_such(tree));
        EXPECT_TRUE(outside.untouched());
    }
}

// The tree changes at the very moment the removal opens a folder inside it:
// a filter holds that open until the change is made. Whatever the change,
// nothing outside the tree goes.
TEST(HeldFolderRemoveTree, AFolderReplacedOrExchangedMidwayTakesNothingOutsideAlong)
{
    const struct {
        const char* name;
        // tree holds a/inner/deep.txt; the change is made when "inner" is opened.
        std::function<void(const fs::path& tree, const fs::path& side, const fs::path& outside)> change;
    } cases[] = {
        {"the folder being opened becomes a link to outside",
         [](const fs::path& tree, const fs::path& side, const fs::path& outside) {
             // The folder is moved aside and a link to outside/inner takes its name at the moment
             // of the open.
             fs::rename(tree / "a" / "inner", side / "inner moved");
             fs::create_directory_symlink(outside / "inner", tree / "a" / "inner");
         }},
        {"the folder above it is exchanged with a link to outside",
         [](const fs::path& tree, const fs::path& side, const fs::path& outside) {
             fs::create_directory_symlink(outside, side / "link");
             // renameat2 with RENAME_EXCHANGE swaps tree/a and side/link in one step, so tree/a
             // becomes the link while the real folder sits under side.
             if (renameat2(AT_FDCWD, (tree / "a").c_str(), AT_FDCWD, (side / "link").c_str(), RENAME_EXCHANGE) != 0)
                 throw std::runtime_error("cannot exchange");
         }},
        {"the folder above it is renamed away and a link put in its place",
         [](const fs::path& tree, const fs::path& side, const fs::path& outside) {
             // The same outcome in two separate steps: the real folder is renamed away, then a
             // link is made at its old name.
             fs::rename(tree / "a", side / "a moved");
             fs::create_directory_symlink(outside, tree / "a");
         }},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        TempFolder base;
        OutsideFolder outside;
        const fs::path tree = base.path() / "tree";
        const fs::path side = base.path() / "side";
        // Each case starts from tree/a/inner/deep.txt and an empty side folder beside tree.
        fs::create_directories(tree / "a" / "inner");
        fs::create_directory(side);
        write_file(tree / "a" / "inner" / "deep.txt", "own");

        const int outcome = in_child_process([&] {
            // Set by the callback so that the change runs only at the first openat of a name
            // ending in inner, then read at the end to prove that the removal reached that folder.
            std::atomic<bool> changed = false;
            const auto held = platform::FolderHold::any_folder(base.path());
            // When the filter cannot be put in place the case returns 10 instead of passing
            // without a race.
            if (!act_at_each_openat([&](const std::string& name) {
                    if (!changed && fs::path(name).filename() == "inner") {
                        changed = true;
                        sample.change(tree, side, outside.path());
                    }
                }))
                return 10;
            // A ProgramError from the removal is printed, not failed on; the checks that follow
            // are on what is left outside and at the tree path.
            try {
                platform::remove_tree(held, "tree");
            } catch (const ProgramError& error) {
                std::fprintf(stderr, "remove_tree: %s\n", error.what());
            }
            return changed ? 0 : 11;
        });

        EXPECT_EQ(outcome, 0) << "10: no filter; 11: the removal never opened the folder; 255: another error type";
        EXPECT_TRUE(outside.untouched());
        EXPECT_FALSE(exists_as_such(tree / "a" / "inner" / "deep.txt"));
    }
}

// A chain exactly remove_tree_depth_limit deep is removed, while a 3000-deep chain is refused with
// a ProgramError whose message names the entry at the limit.
TEST(HeldFolderRemoveTree, ATreeDeeperThanTheLimitIsRefusedNamingTheEntry)
{
    TempFolder base;
    const auto held = platform::FolderHold::any_folder(base.path());
    make_folder_chain(base.path(), "at the limit", platform::remove_tree_depth_limit);
    make_folder_chain(base.path(), "too deep", 3000);

    EXPECT_NO_THROW(platform::remove_tree(held, "at the limit"));
    EXPECT_FALSE(exists_as_such(base.path() / "at the limit"));
    try {
        platform::remove_tree(held, "too deep");
        ADD_FAILURE() << "removed";
    } catch (const ProgramError& error) {
        const std::string text = error.what();
        // Expected entry: the chain's root followed by one /d per level up to the limit, then a
        // colon; with a limit of 2 this would be <base>/too deep/d/d:.
        std::string entry = (base.path() / "too deep").string();
        for (int level = 1; level <= platform::remove_tree_depth_limit; ++level)
            entry += "/d";
        EXPECT_NE(text.find(entry + ":"), std::string::npos) << text;
    }
    // The refused chain is still in place and is taken away here with the matching helper.
    remove_folder_chain(base.path(), "too deep");
}
