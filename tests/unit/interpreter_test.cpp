// Running the tool through the command interpreter in a held folder: what
// runs, where, with which search path, and when the run counts as ended, also
// on a kernel without pidfd_open.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "files.h"
#include "forked.h"
#include "platform.h"
#include "process_temp.h"
#include "program_error.h"
#include "scoped_environment.h"
#include "syscall_filter.h"

namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

const std::string tool_name = "VmmDPTool64.exe";

void write_script(const fs::path& path, const std::string& body)
{
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Enters a folder for one test and goes back to where it was.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCurrentFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

// A script that leaves a mark beside itself when it runs.
void plant_marking_script(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    write_script(path, "touch \"$(dirname \"$0\")/planted copy ran\"\n");
}

bool any_planted_copy_ran(const fs::path& base)
{
    for (const auto& entry : fs::recursive_directory_iterator(base))
        if (entry.path().filename() == "planted copy ran")
            return true;
    return false;
}

// Runs the program in the folder on a thread of its own, so that a hang fails
// the test instead of stalling it. Nothing when it has not ended in time.
std::optional<std::exception_ptr> run_with_timeout(const fs::path& folder, const platform::InterpreterCommand& command,
                                                   std::chrono::seconds timeout)
{
    auto result = std::make_shared<std::promise<std::exception_ptr>>();
    auto done = result->get_future();
    std::thread([result, folder, command] {
        try {
            const auto held = platform::FolderHold::any_folder(folder);
            platform::run_through_interpreter(held, command);
            result->set_value(nullptr);
        } catch (...) {
            result->set_value(std::current_exception());
        }
    }).detach();
    if (done.wait_for(timeout) != std::future_status::ready)
        return std::nullopt;
    return done.get();
}

}  // namespace

TEST(PlatformInterpreter, HostileFolderAndProgramNamesNeitherSplitTheCommandNorRunAnythingElse)
{
    const char* names[] = {
        "with blanks  in it",
        "single'quote",
        "double\"quote",
        "amp&percent%caret^bang!",
        "paren(s);semi",
        "dollar$HOME${PATH}",
        "back`touch pwned`quote",
        "$(touch pwned)",
        "'; touch pwned; '",
        "\"& touch pwned &\"",
        "-dash first",
        "Zo\xC3\xAB \xC3\x98re \xE6\x9D\xB1\xE4\xBA\xAC",
        "all ' \" & % ^ ! ( ) ; $ ` $(touch pwned) \xC3\xA9",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempFolder base;
        const fs::path folder = base.path() / name;
        fs::create_directories(folder);
        fs::copy_file(DOCK_SIMULATOR, folder / name);
        const fs::path calls = base.path() / "calls.txt";
        ScopedEnvironment env;
        env.set("CORVEXA_DOCK_SIM_ARGS_FILE", calls.string());

        platform::run_through_interpreter(platform::FolderHold::any_folder(folder), {name, {"-v"}});

        EXPECT_EQ(read_file(calls), folder.string() + "\n-v\n--\n") << "one call with one argument, in the folder";
        EXPECT_TRUE(fs::is_regular_file(folder / "update.log")) << "the simulator itself ran";
        for (const auto& entry : fs::recursive_directory_iterator(base.path()))
            EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    }
}

// After the hold, the folder's path is made to name another folder with a
// program of the same name, and the current folder and the search path hold
// more: the run starts in the held folder all the same, and runs its program.
TEST(PlatformInterpreter, TheHeldFolderRunsItsOwnProgramWhateverItsPathTheCurrentFolderAndTheSearchPathNameNow)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    const fs::path moved = base.path() / "moved";
    fs::create_directories(folder);
    fs::copy_file(DOCK_SIMULATOR, folder / tool_name);
    plant_marking_script(base.path() / "cwd" / tool_name);
    plant_marking_script(base.path() / "on path" / tool_name);
    const fs::path calls = base.path() / "calls.txt";
    const fs::path programs = base.path() / "programs.txt";
    ScopedEnvironment env;
    env.set("CORVEXA_DOCK_SIM_ARGS_FILE", calls.string());
    env.set("CORVEXA_DOCK_SIM_PROGRAM_FILE", programs.string());
    env.set("PATH", (base.path() / "on path").string() + ":/usr/bin:/bin");
    ScopedCurrentFolder current(base.path() / "cwd");

    const auto held = platform::FolderHold::any_folder(folder);
    fs::rename(folder, moved);
    plant_marking_script(folder / tool_name);
    platform::run_through_interpreter(held, {tool_name, {"-u", "image.fullrom"}});

    EXPECT_EQ(read_file(calls), moved.string() + "\n-u\nimage.fullrom\n--\n");
    EXPECT_EQ(read_file(programs), "./" + tool_name + "\n") << "named relative to the folder it starts in";
    EXPECT_FALSE(any_planted_copy_ran(base.path()));
}

TEST(PlatformInterpreter, AProgramThatIsNoPlainNameIsRefusedAndNothingRuns)
{
    TempFolder base;
    const fs::path folder = base.path() / "firmware";
    plant_marking_script(folder / "sub" / tool_name);
    plant_marking_script(base.path() / "cwd" / tool_name);
    plant_marking_script(base.path() / tool_name);
    ScopedCurrentFolder current(base.path() / "cwd");
    const auto held = platform::FolderHold::any_folder(folder);
    const std::string programs[] = {
        "",
        ".",
        "..",
        "./" + tool_name,
        "sub/" + tool_name,
        "../" + tool_name,
        "../cwd/" + tool_name,
        (base.path() / tool_name).string(),
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        EXPECT_THROW(platform::run_through_interpreter(held, {program, {"-v"}}), ProgramError);
        EXPECT_FALSE(any_planted_copy_ran(base.path()));
    }
}

TEST(PlatformInterpreter, AProgramThatDoesNotExistIsReportedByTheShellNotThrown)
{
    TempFolder base;
    const fs::path error_file = base.path() / "stderr.txt";
    const int saved = dup(STDERR_FILENO);
    const int redirected = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(redirected, STDERR_FILENO);
    close(redirected);
    EXPECT_NO_THROW(
        platform::run_through_interpreter(platform::FolderHold::any_folder(base.path()), {"no such tool.exe", {"-v"}}));
    dup2(saved, STDERR_FILENO);
    close(saved);
    const std::string error = read_file(error_file);
    EXPECT_NE(error.find("no such tool.exe"), std::string::npos) << error;
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
}

// The interpreter and the tool get the system's folders as their search path,
// whatever this process's PATH is; the rest of the environment is passed on.
TEST(PlatformInterpreter, RunsGetTheSystemsSearchPathAndTheRestOfTheEnvironment)
{
    TempFolder base;
    const fs::path planted = base.path() / "planted";
    fs::create_directories(planted);
    write_script(planted / "tolvane-helper", "touch \"" + (base.path() / "helper ran").string() + "\"\n");
    write_script(planted / "sh", "touch \"" + (base.path() / "planted sh ran").string() + "\"\n");
    const fs::path folder = base.path() / "firmware";
    fs::create_directories(folder);
    write_script(folder / "recorder",
                 "printf '%s' \"$PATH\" > path.txt\n"
                 "printf '%s' \"$TOLVANE_PASSED_ON\" > passed.txt\n"
                 "tolvane-helper 2>/dev/null\n"
                 "sh -c true\n");
    const std::optional<std::string> caller_paths[] = {
        planted.string() + ":/usr/bin:/bin",
        planted.string(),
        "",
        std::nullopt,
    };
    for (const auto& caller_path : caller_paths) {
        SCOPED_TRACE(caller_path.value_or("<unset>"));
        ScopedEnvironment env;
        env.set("PATH", caller_path);
        env.set("TOLVANE_PASSED_ON", "kept");

        platform::run_through_interpreter(platform::FolderHold::any_folder(folder), {"recorder", {}});

        EXPECT_EQ(read_file(folder / "path.txt"), "/usr/bin:/bin");
        EXPECT_EQ(read_file(folder / "passed.txt"), "kept");
        EXPECT_FALSE(fs::exists(base.path() / "helper ran"));
        EXPECT_FALSE(fs::exists(base.path() / "planted sh ran"));
        fs::remove(folder / "path.txt");
        fs::remove(folder / "passed.txt");
    }
}

TEST(PlatformInterpreter, TheRunEndsWithTheInterpreterThoughABackgroundProcessHoldsTheOutput)
{
    const struct {
        const char* name;
        const char* command;  // run in the background, inheriting the output pipe
        bool outlives_the_run;
    } cases[] = {
        {"quiet", "sleep 30", true},
        // Keeps the pipe from ever being empty; it dies once nobody reads.
        {"flooding", "yes", false},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        TempFolder base;
        const fs::path id_file = base.path() / "background id";
        write_script(base.path() / "tool", "echo before\n" + std::string(sample.command) + " &\necho $! > '" +
                                               id_file.string() + "'\necho after\n");

        auto run = std::async(std::launch::async, [&] {
            platform::run_through_interpreter(platform::FolderHold::any_folder(base.path()), {"tool", {}});
        });
        const bool ended = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;

        // The quiet one must still be there to prove anything; it is ended
        // here, by its id, so that a run still waiting for it ends too.
        const std::string recorded_id = read_file(id_file);
        const pid_t background = recorded_id.empty() ? 0 : static_cast<pid_t>(std::stol(recorded_id));
        const bool alive = background > 0 && kill(background, 0) == 0;
        if (alive)
            kill(background, SIGTERM);
        EXPECT_TRUE(ended) << "waited for the pipe's end instead of the interpreter's";
        EXPECT_NO_THROW(run.get());
        if (sample.outlives_the_run) {
            EXPECT_TRUE(alive) << "the background process was there to hold the pipe";
        }
    }
}

TEST(PlatformInterpreter, TheRunLastsUntilTheInterpreterEndsThoughItClosedItsOutputEarlier)
{
    TempFolder base;
    write_script(base.path() / "tool", "exec >&-\nsleep 0.5\ntouch finished\n");
    platform::run_through_interpreter(platform::FolderHold::any_folder(base.path()), {"tool", {}});
    EXPECT_TRUE(fs::exists(base.path() / "finished"));
}

TEST(PlatformInterpreter, OutputBeyondThePipeBufferIsReadToItsEnd)
{
    TempFolder base;
    write_script(base.path() / "chatty", "head -c 1048576 /dev/zero\ntouch finished\n");
    const auto outcome = run_with_timeout(base.path(), {"chatty", {}}, std::chrono::seconds(60));
    ASSERT_TRUE(outcome) << "blocked on a full pipe";
    EXPECT_EQ(*outcome, nullptr);
    EXPECT_TRUE(fs::exists(base.path() / "finished"));
}

// Where pidfd_open is missing, the run is still watched until the interpreter
// ends: a tool that writes more than the pipe holds, after a while, is neither
// cut off by a closed pipe nor waited for past its end by a background holder.
TEST(PlatformInterpreter, WithoutPidfdOpenTheRunStillEndsExactlyWithTheInterpreter)
{
    const struct {
        const char* name;
        const char* script;
        bool background;  // leaves "sleep 30" holding the pipe
    } cases[] = {
        {"slow and chatty", "sleep 0.5\nhead -c 1048576 /dev/zero\ntouch finished\n", false},
        {"background holder", "echo before\nsleep 30 &\necho $! > 'background id'\nsleep 0.3\ntouch finished\n", true},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        TempFolder base;
        write_script(base.path() / "tool", sample.script);

        const int outcome = in_child_process([&] {
            if (!make_pidfd_open_unavailable())
                return 10;
            if (syscall(SYS_pidfd_open, getpid(), 0) >= 0 || errno != ENOSYS)
                return 11;
            const auto result = run_with_timeout(base.path(), {"tool", {}}, std::chrono::seconds(20));
            if (!result)
                return 12;
            if (*result)
                std::rethrow_exception(*result);
            return fs::exists(base.path() / "finished") ? 0 : 13;
        });

        const std::string recorded_id = read_file(base.path() / "background id");
        const pid_t background = recorded_id.empty() ? 0 : static_cast<pid_t>(std::stol(recorded_id));
        const bool alive = background > 0 && kill(background, 0) == 0;
        if (alive)
            kill(background, SIGTERM);
        EXPECT_EQ(outcome, 0) << "10/11: no filter; 12: the run outlived the interpreter; 13: the tool was cut "
                                 "off; 255: the run threw";
        if (sample.background) {
            EXPECT_TRUE(alive) << "the background process was there to hold the pipe";
        }
    }
}
