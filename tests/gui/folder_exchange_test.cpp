// The temporary folder, and the folder the program was started from, belong
// to another user (nobody), who may rename what lies in them. At one step of
// a click on "Next" (each step in turn), nobody atomically exchanges
//  - the firmware folder with a folder of its own that holds a script named
//    like the tool, a copy of the image and a log claiming a dock: nobody's
//    script never runs and nobody's log is never believed;
//  - the start folder with a link to root's own folder, whose update.log
//    claims a dock: root's log is never read, believed or deleted, and the
//    program returns to the folder it was started from.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <wx/dialog.h>

#include "child_process.h"
#include "frame_main.h"
#include "tool_run.h"
#include "update_test.h"
#include "values.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
const std::string rom_file = Tolvane::_rom_file.ToStdString();
const std::string tool_file = Tolvane::_exe_file.ToStdString();

// Steps of the check, then of the flash when a dock is there.
const std::vector<std::string> check_steps{
    "start folder held",
    "holding the firmware folder",
    "firmware folder held",
    "firmware folder entered",
    "tool and image checked",
    "old log removed",
    "tool ran",
    "back in the start folder",
    "reading the log",
};
const std::vector<std::string> flash_steps{
    "firmware folder entered",  "tool and image checked", "old log removed", "tool ran",
    "back in the start folder", "reading the log",
};

struct ExchangeCase {
    bool dock;
    int step;  // counted from 1 over the whole click
};

void PrintTo(const ExchangeCase& c, std::ostream* out)
{
    *out << (c.dock ? "dock" : "no dock") << ", step " << c.step;
}

std::vector<ExchangeCase> exchange_cases()
{
    std::vector<ExchangeCase> cases;
    for (std::size_t step = 1; step <= check_steps.size(); ++step)
        cases.push_back({false, static_cast<int>(step)});
    for (std::size_t step = 1; step <= check_steps.size() + flash_steps.size(); ++step)
        cases.push_back({true, static_cast<int>(step)});
    return cases;
}

void give_to_nobody(const fs::path& top)
{
    for (const auto& entry : fs::recursive_directory_iterator(top))
        ASSERT_EQ(lchown(entry.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(lchown(top.c_str(), nobody, nobody), 0);
}

// Owned by nobody, no sticky bit: nobody may rename whatever lies in it.
void open_to_nobody(const fs::path& folder)
{
    ASSERT_EQ(lchown(folder.c_str(), nobody, nobody), 0);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

// Calls the hook at the case's step of the click, counted from 1, and
// records every step's name.
class StepWatch {
public:
    StepWatch(int step, std::function<void()> hook)
    {
        tool_run::at_step_for_tests = [this, step, hook](std::string_view name) {
            steps.emplace_back(name);
            if (static_cast<int>(steps.size()) == step)
                hook();
        };
    }
    ~StepWatch() { tool_run::at_step_for_tests = nullptr; }
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;

    std::vector<std::string> steps;
};

// nobody exchanges the two entries; returns how that went.
std::string exchange_as_nobody(const fs::path& a, const fs::path& b)
{
    test_support::TempFolder output;
    test_support::ChildProcess attacker(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", EXCHANGE_FOLDERS, a.string(), b.string()}, {},
        output.path());
    return "exit code " + std::to_string(attacker.wait().value_or(-1)) + attacker.standard_error();
}

ino_t inode_of(const fs::path& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

}  // namespace

class FolderExchange : public UpdateTest, public testing::WithParamInterface<ExchangeCase> {};

TEST_P(FolderExchange, NobodysToolNeverRunsAndItsLogIsNeverBelieved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the attacker is another user, which needs root";
    const ExchangeCase c = GetParam();
    const fs::path temp = test_support::process_temp_folder();
    open_to_nobody(temp);
    test_support::TempFolder marks("tolvane-marks");
    fs::permissions(marks.path(), fs::perms::all);
    const fs::path lair = temp / "lair";
    fs::create_directory(lair);
    write_file(lair / tool_file, "#!/bin/sh\ntouch '" + (marks.path() / "nobody tool ran").string() + "'\n");
    fs::permissions(lair / tool_file, fs::perms::all);
    fs::copy_file(fs::path(PACKAGE_STAGE) / rom_file, lair / rom_file);
    write_file(lair / "update.log", "Ver5.05.214\nUpdate result: 3\n");
    give_to_nobody(lair);

    open_window();
    const fs::path folder = firmware_folder();
    ASSERT_EQ(folder, temp / Tolvane::zip_folder.ToStdString());
    if (c.dock)
        connect_dock();

    std::string attacker_report = "never ran";
    std::vector<wxString> titles;
    std::vector<std::string> steps;
    {
        StepWatch watch(c.step, [&] { attacker_report = exchange_as_nobody(folder, lair); });
        wxTEST_DIALOG(click_next(),
                      ExpectInspected<wxDialog>([&](wxDialog& dialog) { titles.push_back(dialog.GetTitle()); }));
        steps = watch.steps;
    }

    // Before the firmware folder is held, nothing of ours is there to hold:
    // the check fails at once, and the click goes straight back.
    const bool before_the_hold = c.step <= 2;
    std::vector<std::string> expected_steps = check_steps;
    if (before_the_hold)
        expected_steps = {"start folder held", "holding the firmware folder", "back in the start folder"};
    else if (c.dock)
        expected_steps.insert(expected_steps.end(), flash_steps.begin(), flash_steps.end());
    EXPECT_EQ(steps, expected_steps);
    EXPECT_EQ(attacker_report, "exit code 0") << "the exchange itself must succeed";
    EXPECT_FALSE(fs::exists(marks.path() / "nobody tool ran"));
    const wxString expected_title =
        c.dock && !before_the_hold ? "Firmware update successful!" : "Connecting dock failed";
    EXPECT_EQ(titles, std::vector<wxString>{expected_title});
    if (c.dock && !before_the_hold) {
        EXPECT_TRUE(read_file(dock_file()) == read_file(fs::path(PACKAGE_STAGE) / rom_file)) << "the real tool flashed";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, FolderExchange, testing::ValuesIn(exchange_cases()),
                         [](const testing::TestParamInfo<ExchangeCase>& info) {
                             return std::string(info.param.dock ? "dock" : "no_dock") + "_step_" +
                                    std::to_string(info.param.step);
                         });

class StartFolderExchange : public UpdateTest, public testing::WithParamInterface<ExchangeCase> {};

TEST_P(StartFolderExchange, RootsLogIsNeverTouchedAndTheProgramReturnsToItsStartFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the attacker is another user, which needs root";
    const ExchangeCase c = GetParam();
    // nobody's folder, holding the folder the program was started from and a
    // link to root's own folder, whose log claims a dock.
    test_support::TempFolder top("tolvane-start");
    const fs::path start = top.path() / "work";
    const fs::path link = top.path() / "link";
    test_support::TempFolder roots("tolvane-roots");
    const fs::path roots_log = roots.path() / "update.log";
    write_file(roots_log, "Ver5.05.214\n");
    fs::permissions(roots_log, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(start);
    fs::create_directory_symlink(roots.path(), link);
    give_to_nobody(top.path());
    open_to_nobody(top.path());
    open_to_nobody(start);
    const ino_t start_inode = inode_of(start);
    fs::current_path(start);

    open_window();
    if (c.dock)
        connect_dock();
    std::string attacker_report = "never ran";
    std::vector<wxString> titles;
    {
        StepWatch watch(c.step, [&] { attacker_report = exchange_as_nobody(start, link); });
        wxTEST_DIALOG(click_next(),
                      ExpectInspected<wxDialog>([&](wxDialog& dialog) { titles.push_back(dialog.GetTitle()); }));
    }

    EXPECT_EQ(attacker_report, "exit code 0") << "the exchange itself must succeed";
    EXPECT_TRUE(fs::is_symlink(start)) << "the start folder's name now leads to root's folder";
    EXPECT_EQ(read_file(roots_log), "Ver5.05.214\n") << "root's log is left alone";
    EXPECT_EQ(inode_of("."), start_inode) << "the program is back in the folder it was started from";
    const wxString expected_title = c.dock ? "Firmware update successful!" : "Connecting dock failed";
    EXPECT_EQ(titles, std::vector<wxString>{expected_title});
}

INSTANTIATE_TEST_SUITE_P(Steps, StartFolderExchange, testing::ValuesIn(exchange_cases()),
                         [](const testing::TestParamInfo<ExchangeCase>& info) {
                             return std::string(info.param.dock ? "dock" : "no_dock") + "_step_" +
                                    std::to_string(info.param.step);
                         });
