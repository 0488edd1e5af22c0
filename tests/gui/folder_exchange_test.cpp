// The temporary folder belongs to another user (nobody), who may rename what
// lies in it. At one step of a click on "Next" (each step in turn), nobody
// atomically exchanges the firmware folder with a folder of its own that holds
// a script named like the tool, a copy of the image and a log claiming a dock.
// Nobody's script never runs and nobody's log is never believed.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
    "holding the firmware folder",
    "firmware folder held",
    "firmware folder entered",
    "tool and image checked",
    "old log removed",
    "tool ran",
    "reading the log",
};
const std::vector<std::string> flash_steps{
    "firmware folder entered", "tool and image checked", "old log removed", "tool ran", "reading the log",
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

}  // namespace

class FolderExchange : public UpdateTest, public testing::WithParamInterface<ExchangeCase> {};

TEST_P(FolderExchange, NobodysToolNeverRunsAndItsLogIsNeverBelieved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the attacker is another user, which needs root";
    const ExchangeCase c = GetParam();
    // Owned by nobody, no sticky bit: nobody may rename whatever lies in it.
    const fs::path temp = test_support::process_temp_folder();
    ASSERT_EQ(lchown(temp.c_str(), nobody, nobody), 0);
    fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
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

    int step = 0;
    std::vector<std::string> steps;
    std::string attacker_report = "never ran";
    tool_run::at_step_for_tests = [&](std::string_view name) {
        steps.emplace_back(name);
        if (++step != c.step)
            return;
        test_support::TempFolder output;
        test_support::ChildProcess attacker(
            "/usr/bin/setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", EXCHANGE_FOLDERS, folder.string(), lair.string()}, {},
            output.path());
        attacker_report = "exit code " + std::to_string(attacker.wait().value_or(-1)) + attacker.standard_error();
    };
    std::vector<wxString> titles;
    wxTEST_DIALOG(click_next(),
                  ExpectInspected<wxDialog>([&](wxDialog& dialog) { titles.push_back(dialog.GetTitle()); }));
    tool_run::at_step_for_tests = nullptr;

    std::vector<std::string> expected_steps = check_steps;
    const bool before_the_hold = c.step == 1;
    if (c.dock && !before_the_hold)
        expected_steps.insert(expected_steps.end(), flash_steps.begin(), flash_steps.end());
    if (before_the_hold)
        expected_steps.resize(1);  // nothing of ours is there to hold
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
