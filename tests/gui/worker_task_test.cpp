// The worker's unpacking task seen from the main window: what it leaves in the
// temporary folder, the reports it posts, and what becomes of them when the
// window is gone first.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <wx/eventfilter.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "files.h"
#include "dialog_hook.h"
#include "frame_main.h"
#include "fifo.h"
#include "log_capture.h"
#include "main_window_test.h"
#include "platform.h"
#include "process_temp.h"
#include "sending_end.h"
#include "values.h"
#include "wait_for.h"

namespace fs = std::filesystem;
using test_support::process_temp_folder;

namespace {

const std::vector<std::string> members{Tolvane::_rom_file.ToStdString(), Tolvane::_exe_file.ToStdString(),
                                       "update.log"};

fs::path firmware_folder()
{
    return process_temp_folder() / "vov5210_5_05_214";
}

// Every worker report in order: as it was posted, with the number of log
// records written by then (noted on the posting thread, at that moment), and
// as it reached a handler on the GUI thread.
class ReportRecorder : public wxEventFilter {
public:
    struct Post {
        wxEventType type;
        std::size_t records_before;
    };
    struct Report {
        wxEventType type;
        std::optional<wxString> data;
    };

    explicit ReportRecorder(const LogCapture& log) : log_(log)
    {
        SendingEnd::at_post_for_tests = [this](wxEventType type) {
            const std::size_t records = log_.first_lines().size();
            std::lock_guard lock(mutex_);
            posts_.push_back({type, records});
        };
        wxEvtHandler::AddFilter(this);
    }
    ~ReportRecorder() override
    {
        wxEvtHandler::RemoveFilter(this);
        FrameMain::executor->wait_until_idle();  // no post is under way
        SendingEnd::at_post_for_tests = nullptr;
    }

    int FilterEvent(wxEvent& event) override
    {
        if (const auto* report = dynamic_cast<const ResultEvent*>(&event))
            reports.push_back({report->GetEventType(), report->data});
        return Event_Skip;
    }

    std::vector<Post> posts() const
    {
        std::lock_guard lock(mutex_);
        return posts_;
    }

    std::vector<Report> reports;

private:
    const LogCapture& log_;
    mutable std::mutex mutex_;
    std::vector<Post> posts_;
};

// Each of the three reports was posted after the error had been logged.
void expect_posted_after_one_record(const ReportRecorder& recorder)
{
    const auto posts = recorder.posts();
    ASSERT_EQ(posts.size(), 3u);
    for (const auto& post : posts)
        EXPECT_EQ(post.records_before, 1u) << "report " << post.type << " was posted before the error was logged";
}

void expect_welcome_state(FrameMain& window)
{
    EXPECT_TRUE(window.process_btn->IsEnabled());
    EXPECT_FALSE(window.wait);
    EXPECT_FALSE(wxIsBusy());
    EXPECT_EQ(window.static_text->GetLabel(), Tolvane::_message_text);
}

}  // namespace

using WorkerTask = MainWindowTest;

TEST_F(WorkerTask, FirstStartFillsTheFirmwareFolderThenPostsTheThreeReportsInOrder)
{
    LogCapture log;
    ReportRecorder recorder(log);
    write_file(process_temp_folder() / "fw_temp.zip", "left by an interrupted run");
    open_window();
    ASSERT_TRUE(test_support::wait_for([&] { return recorder.reports.size() >= 3; }));

    EXPECT_EQ(window->firmware_folder->get(), process_temp_folder() / "vov5210_5_05_214");
    for (const std::string& member : members)
        EXPECT_TRUE(read_file(firmware_folder() / member) == read_file(fs::path(PACKAGE_STAGE) / member)) << member;
    EXPECT_FALSE(fs::exists(fs::symlink_status(process_temp_folder() / "fw_temp.zip")))
        << "the leftover archive stayed";

    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_EQ(recorder.reports[0].type, FrameMain::EVT_GUI_WAIT_CURSOR_DISABLE.GetValue());
    EXPECT_FALSE(recorder.reports[0].data);
    EXPECT_EQ(recorder.reports[1].type, FrameMain::EVT_GUI_PROCESS_BTN_ENABLE.GetValue());
    EXPECT_FALSE(recorder.reports[1].data);
    EXPECT_EQ(recorder.reports[2].type, FrameMain::EVT_GUI_STATIC_TEXT_UPDATE.GetValue());
    EXPECT_EQ(recorder.reports[2].data, Tolvane::_message_text);
    expect_welcome_state(*window);
    EXPECT_TRUE(log.first_lines().empty());
}

TEST_F(WorkerTask, AFailedUnpackingIsLoggedAndTheWindowGoesOnAsAfterSuccess)
{
    fs::create_directories(firmware_folder() / Tolvane::_exe_file.ToStdString());
    LogCapture log;
    ReportRecorder recorder(log);
    open_window();
    ASSERT_TRUE(test_support::wait_for([&] { return recorder.reports.size() >= 3; }));

    const auto records = log.first_lines();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(Tolvane::_exe_file.ToStdString()), std::string::npos) << records[0];
    EXPECT_NE(log.text().find("package_extraction"), std::string::npos) << "the record carries its trace";
    ASSERT_EQ(recorder.reports.size(), 3u);
    expect_posted_after_one_record(recorder);
    EXPECT_EQ(recorder.reports[2].data, Tolvane::_message_text);
    expect_welcome_state(*window);
}

// A tree far deeper than any removal goes, planted at the firmware folder's
// name and open to everybody, so that it must go: the unpacking fails with the
// program's own error naming the entry, logged like any other failure.
TEST_F(WorkerTask, APlantedTreeTooDeepToRemoveFailsTheUnpackingWithALoggedErrorNamingIt)
{
    const std::string name = Tolvane::zip_folder.ToStdString();
    make_folder_chain(process_temp_folder(), name, 3000);
    fs::permissions(firmware_folder(), fs::perms::all);
    LogCapture log;
    ReportRecorder recorder(log);
    open_window();
    ASSERT_TRUE(test_support::wait_for([&] { return recorder.reports.size() >= 3; }));
    remove_folder_chain(process_temp_folder(), name);

    const auto records = log.first_lines();
    ASSERT_EQ(records.size(), 1u);
    std::string entry = (process_temp_folder() / name).string();
    for (int level = 1; level <= platform::remove_tree_depth_limit; ++level)
        entry += "/d";
    EXPECT_EQ(records[0].rfind("(root): cannot remove " + entry + ": ", 0), 0u) << records[0];
    EXPECT_NE(log.text().find("remove_tree"), std::string::npos) << "the record carries its trace";
    ASSERT_EQ(recorder.reports.size(), 3u);
    expect_posted_after_one_record(recorder);
    expect_welcome_state(*window);
}

TEST_F(WorkerTask, WindowClosedDuringTheUnpackingGetsNoReportAndEachFailedPostIsLogged)
{
    // A FIFO in place of the tool holds the worker in its integrity check until the test lets it go.
    fs::create_directory(firmware_folder());
    fs::permissions(firmware_folder(), fs::perms::owner_all);
    const fs::path fifo = firmware_folder() / Tolvane::_exe_file.ToStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LogCapture log;
    ReportRecorder recorder(log);
    open_window(false);

    wxTEST_DIALOG(window->Close(), wxExpectModal<wxMessageDialog>(wxID_YES).Describe("the exit question"));
    ASSERT_TRUE(wait_until_window_gone());
    EXPECT_TRUE(log.first_lines().empty()) << "the worker is still held";

    EXPECT_TRUE(release_fifo_reader(fifo, std::chrono::seconds(60))) << "the worker never reached the tool";
    FrameMain::executor->wait_until_idle();
    test_support::process_pending_events();

    const auto records = log.first_lines();
    ASSERT_GE(records.size(), 3u);
    const std::vector<std::string> last_three(records.end() - 3, records.end());
    EXPECT_EQ(last_three, std::vector<std::string>(3, "(root): cannot post to the main window: it no longer exists"));
    EXPECT_TRUE(recorder.reports.empty()) << "a report reached a handler";
}

// The temporary folder is determined once per process, so this needs a
// process of its own (ctest gives every test one).
TEST_F(WorkerTask, WithoutATemporaryFolderNothingIsPostedOrLoggedAndTheWindowStaysBusy)
{
    if (testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "run this test alone: it must be the first to ask for the temporary folder";
    setenv("TMPDIR", (process_temp_folder() / "missing").c_str(), 1);
    LogCapture log;
    ReportRecorder recorder(log);
    open_window(false);
    FrameMain::executor->wait_until_idle();
    test_support::process_pending_events();

    EXPECT_FALSE(platform::temp_directory());
    EXPECT_TRUE(window->firmware_folder->get().empty());
    EXPECT_FALSE(window->process_btn->IsEnabled());
    EXPECT_TRUE(window->wait);
    EXPECT_TRUE(wxIsBusy());
    EXPECT_EQ(window->static_text->GetLabel(), Tolvane::_message_check_system_text);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_TRUE(log.first_lines().empty());
    setenv("TMPDIR", process_temp_folder().c_str(), 1);
}
