// The temporary folder reached through a link that its owner re-points while
// the update runs. Wine shows a Unix link as a plain folder, the way Windows
// shows a junction: TMP names the link, which first leads to the folder where
// the program unpacks its firmware, then to a decoy folder of the user's with
// a recorder in place of the tool and a log of its own. Whenever the link is
// re-pointed, the tool that runs is the genuine one, started by the held
// folder's final path, and the log read is the genuine run's.
//
// The temporary folder is held once per process, so this is a program of its
// own whose one test sets TMP before anything looks at it.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <optional>
#include <string_view>

#include "package_extraction.h"
#include "platform.h"
#include "tool_run.h"
#include "values.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using windows_test::read_bytes;
using windows_test::ScopedVariable;
using windows_test::TempFolder;
using windows_test::write_bytes;

namespace {

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

TEST(TemporaryFolderThroughALink, RePointingItNeverRunsOrReadsAnythingButTheHeldFolder)
{
    TempFolder base;
    const fs::path genuine = base.path() / "genuine";
    const fs::path decoy = base.path() / "decoy";
    const fs::path folder_name = Tolvane::zip_folder.ToStdWstring();
    const fs::path tool_name = Tolvane::_exe_file.ToStdWstring();
    fs::create_directories(genuine);
    // The user's folder: a recorder as the tool, and a log that says a dock is there.
    fs::create_directories(decoy / folder_name);
    fs::copy_file(fs::u8path(RUN_RECORDER), decoy / folder_name / tool_name);
    fs::copy_file(fs::u8path(RUN_RECORDER), decoy / folder_name / Tolvane::_rom_file.ToStdWstring());
    write_bytes(decoy / folder_name / "update.log", "Ver9.99.999 from the decoy\r\nUpdate result: 0\r\n");

    windows_test::FolderLink link(base.path() / "link", genuine);
    ASSERT_TRUE(link.valid());
    ScopedVariable tmp(L"TMP", (base.path() / "link").wstring());
    ScopedVariable temp(L"TEMP", (base.path() / "link").wstring());
    const fs::path recorded = base.path() / "recorded.txt";
    const fs::path programs = base.path() / "programs.txt";
    ScopedVariable recorder(L"RUN_RECORDER_FILE", recorded.wstring());
    ScopedVariable program_record(L"CORVEXA_DOCK_SIM_PROGRAM_FILE", programs.wstring());
    SetEnvironmentVariableW(L"CORVEXA_DOCK_FILE", nullptr);  // no dock: the genuine log says Ver0.00.000
    windows_test::ScopedCurrentFolder back(base.path());

    ASSERT_EQ(platform::temp_directory(), base.path() / "link");
    const platform::FolderHold& temp_folder = platform::temp_folder();
    ASSERT_EQ(temp_folder.path(), genuine) << "held by its final path";
    package_extraction::unpack_firmware(temp_folder);
    ASSERT_TRUE(fs::is_regular_file(genuine / folder_name / tool_name));

    const char* const moments[] = {
        "holding the firmware folder",
        "firmware folder held",
        "firmware folder entered",
        "tool and image checked",
        "old log removed",
        "tool ran",
        "reading the log",
    };
    for (const char* moment : moments) {
        SCOPED_TRACE(moment);
        link.point_to(genuine);
        fs::remove(recorded);
        fs::remove(programs);
        bool repointed = false;
        tool_run::at_step_for_tests = [&](std::string_view step) {
            if (step == moment) {
                link.point_to(decoy);
                repointed = true;
            }
        };

        std::optional<wxString> log;
        {
            const platform::FolderHold folder = tool_run::hold_firmware_folder(base.path() / "link" / folder_name);
            tool_run::run_in_firmware_folder(folder, {tool_name, {"-v"}});
            log = tool_run::read_log(folder);
        }
        tool_run::at_step_for_tests = nullptr;

        EXPECT_TRUE(repointed);
        EXPECT_EQ(read_bytes(programs), utf8(genuine / folder_name / tool_name) + "\n")
            << "the genuine tool, started by the held folder's final path";
        EXPECT_EQ(read_bytes(recorded), "") << "the decoy's program ran";
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->StartsWith("Ver0.00.000")) << log->ToStdString();
        EXPECT_EQ(read_bytes(decoy / folder_name / "update.log"), "Ver9.99.999 from the decoy\r\nUpdate result: 0\r\n")
            << "the decoy's log was touched";
    }
    link.point_to(genuine);
}
