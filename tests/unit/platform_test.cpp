// The POSIX platform layer: running the tool through the command interpreter
// from folders with hostile names, the temporary folder, existence tests,
// reading text files and deleting folder trees.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "files.h"
#include "platform.h"
#include "process_temp.h"
#include "program_error.h"

namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

void write_script(const fs::path& path, const std::string& body)
{
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Enters a folder for one test and goes back to where it was.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCurrentFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Runs body in a forked child, whose static state is its own; the child's
// exit code is returned (body's result, 255 on an exception).
int in_child_process(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        int result = 255;
        try {
            result = body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child process: %s\n", error.what());
        }
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string describe(const std::optional<fs::path>& path)
{
    return path ? path->string() : "<none>";
}

}  // namespace

// --- running a program through the command interpreter ---

TEST(PlatformInterpreter, HostileFolderNamesNeitherSplitThePathNorRunAnythingElse)
{
    const char* folder_names[] = {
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
        "Zo\xC3\xAB \xC3\x98re \xE6\x9D\xB1\xE4\xBA\xAC",
        "all ' \" & % ^ ! ( ) ; $ ` $(touch pwned) \xC3\xA9",
    };
    for (const char* name : folder_names) {
        SCOPED_TRACE(name);
        TempFolder base;
        const fs::path folder = base.path() / name;
        fs::create_directories(folder);
        fs::create_directory(base.path() / "cwd");
        const fs::path tool = folder / "VmmDPTool64.exe";
        fs::copy_file(DOCK_SIMULATOR, tool);
        const fs::path calls = base.path() / "calls.txt";
        ScopedVariable record("CORVEXA_DOCK_SIM_ARGS_FILE", calls.string());
        ScopedCurrentFolder current(base.path() / "cwd");

        platform::run_through_interpreter({tool, {"-v"}});

        EXPECT_EQ(read_file(calls), (base.path() / "cwd").string() + "\n-v\n--\n") << "one call with one argument";
        EXPECT_TRUE(fs::is_regular_file(base.path() / "cwd" / "update.log")) << "the simulator itself ran";
        for (const auto& entry : fs::recursive_directory_iterator(base.path()))
            EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    }
}

// Programs of the tool's name in the current folder and on the search path,
// each leaving a mark when it runs, for the lookups the full path must avoid.
class PlantedTools {
public:
    explicit PlantedTools(const fs::path& base)
        : cwd_(base / "cwd"), on_path_(base / "on path"), path_("PATH", on_path_.string() + ":" + std::getenv("PATH"))
    {
        for (const fs::path& folder : {cwd_, on_path_}) {
            fs::create_directories(folder);
            write_script(folder / "VmmDPTool64.exe", "touch \"$(dirname \"$0\")/planted copy ran\"\n");
        }
    }
    const fs::path& cwd() const { return cwd_; }
    bool any_ran() const { return fs::exists(cwd_ / "planted copy ran") || fs::exists(on_path_ / "planted copy ran"); }

private:
    fs::path cwd_;
    fs::path on_path_;
    ScopedVariable path_;
};

TEST(PlatformInterpreter, AFullPathRunsThatProgramWhateverTheCurrentFolderAndTheSearchPathHold)
{
    TempFolder base;
    const PlantedTools planted(base.path());
    const fs::path tool = base.path() / "firmware" / "VmmDPTool64.exe";
    fs::create_directories(tool.parent_path());
    fs::copy_file(DOCK_SIMULATOR, tool);
    const fs::path calls = base.path() / "calls.txt";
    const fs::path programs = base.path() / "programs.txt";
    ScopedVariable record("CORVEXA_DOCK_SIM_ARGS_FILE", calls.string());
    ScopedVariable record_program("CORVEXA_DOCK_SIM_PROGRAM_FILE", programs.string());
    ScopedCurrentFolder current(planted.cwd());

    platform::run_through_interpreter({tool, {"-u", "image.fullrom"}});

    EXPECT_EQ(read_file(calls), planted.cwd().string() + "\n-u\nimage.fullrom\n--\n");
    EXPECT_EQ(read_file(programs), tool.string() + "\n") << "started by its full path";
    EXPECT_FALSE(planted.any_ran());
}

TEST(PlatformInterpreter, AProgramThatIsNoFullPathIsRefusedAndNothingRuns)
{
    TempFolder base;
    const PlantedTools planted(base.path());
    ScopedCurrentFolder current(planted.cwd());
    for (const char* program : {"VmmDPTool64.exe", "./VmmDPTool64.exe", "../cwd/VmmDPTool64.exe", ""}) {
        SCOPED_TRACE(program);
        EXPECT_THROW(platform::run_through_interpreter({program, {"-v"}}), ProgramError);
        EXPECT_FALSE(planted.any_ran());
    }
}

TEST(PlatformInterpreter, AProgramThatDoesNotExistIsReportedByTheShellNotThrown)
{
    TempFolder base;
    const fs::path missing = base.path() / "no such tool.exe";
    const fs::path error_file = base.path() / "stderr.txt";
    const int saved = dup(STDERR_FILENO);
    const int redirected = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(redirected, STDERR_FILENO);
    close(redirected);
    EXPECT_NO_THROW(platform::run_through_interpreter({missing, {"-v"}}));
    dup2(saved, STDERR_FILENO);
    close(saved);
    const std::string error = read_file(error_file);
    EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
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
        const fs::path tool = base.path() / "tool";
        const fs::path id_file = base.path() / "background id";
        write_script(tool, "echo before\n" + std::string(sample.command) + " &\necho $! > '" + id_file.string() +
                               "'\necho after\n");

        auto run = std::async(std::launch::async, [&] { platform::run_through_interpreter({tool, {}}); });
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
    const fs::path tool = base.path() / "tool";
    write_script(tool, "exec >&-\nsleep 0.5\ntouch \"$(dirname \"$0\")/finished\"\n");
    platform::run_through_interpreter({tool, {}});
    EXPECT_TRUE(fs::exists(base.path() / "finished"));
}

TEST(PlatformInterpreter, OutputBeyondThePipeBufferIsReadToItsEnd)
{
    TempFolder base;
    const fs::path chatty = base.path() / "chatty";
    write_script(chatty, "head -c 1048576 /dev/zero\ntouch \"$(dirname \"$0\")/finished\"\n");
    // Runs on a thread of its own so that a hang fails the test instead of stalling it.
    auto run = std::make_shared<std::promise<void>>();
    auto done = run->get_future();
    std::thread([run, chatty] {
        try {
            platform::run_through_interpreter({chatty, {}});
            run->set_value();
        } catch (...) {
            run->set_exception(std::current_exception());
        }
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "blocked on a full pipe";
    EXPECT_NO_THROW(done.get());
    EXPECT_TRUE(fs::exists(base.path() / "finished"));
}

// --- the temporary folder ---

// Each case runs in a child process of its own: the folder is determined on
// the first call only, and a later change of TMPDIR makes no difference.
TEST(PlatformTemporaryFolder, FollowsTmpdirOnceOrIsNothingWhenItIsNoFolder)
{
    TempFolder base;
    fs::create_directory(base.path() / "given");
    fs::create_directory(base.path() / "later");
    write_file(base.path() / "a file", "");
    const struct {
        fs::path tmpdir;
        std::optional<fs::path> expected;
    } cases[] = {
        {base.path() / "given", base.path() / "given"},
        {base.path() / "missing", std::nullopt},
        {base.path() / "a file", std::nullopt},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.tmpdir);
        const fs::path answers = base.path() / "answers.txt";
        const int exit_code = in_child_process([&] {
            setenv("TMPDIR", sample.tmpdir.c_str(), 1);
            const std::string first = describe(platform::temp_directory());
            setenv("TMPDIR", (base.path() / "later").c_str(), 1);
            write_file(answers, first + "\n" + describe(platform::temp_directory()) + "\n");
            return 0;
        });
        ASSERT_EQ(exit_code, 0);
        const std::string expected = describe(sample.expected);
        EXPECT_EQ(read_file(answers), expected + "\n" + expected + "\n");
    }
}

// --- existence tests and reading files ---

TEST(PlatformFiles, ExistenceTestsAnswerNoOnMissingPathsAndErrors)
{
    TempFolder base;
    const fs::path& b = base.path();
    write_file(b / "file", "x");
    fs::create_directory(b / "folder");
    fs::create_symlink(b / "loop a", b / "loop b");
    fs::create_symlink(b / "loop b", b / "loop a");
    std::error_code loop_error;
    (void)fs::status(b / "loop a", loop_error);
    ASSERT_TRUE(loop_error) << "a link loop is an error to examine, not a missing path";

    const struct {
        fs::path path;
        bool regular_file;
        bool directory;
    } cases[] = {
        {b / "file", true, false},
        {b / "folder", false, true},
        {b / "missing", false, false},
        {b / "file" / "below a file", false, false},
        {b / "loop a", false, false},
        {b / "loop a" / "below a loop", false, false},
        {"", false, false},
    };
    for (const auto& sample : cases) {
        EXPECT_EQ(platform::is_regular_file(sample.path), sample.regular_file) << sample.path;
        EXPECT_EQ(platform::is_directory(sample.path), sample.directory) << sample.path;
    }
}

TEST(PlatformFiles, ExistenceTestsAnswerNoWithoutPermissionToLook)
{
    TempFolder base;
    const fs::path locked = base.path() / "locked";
    fs::create_directories(locked / "folder");
    write_file(locked / "file", "x");
    fs::permissions(locked, fs::perms::owner_all);
    // Root may look anywhere; a child that has given up root may not.
    const int exit_code = in_child_process([&] {
        if (geteuid() != 0)
            fs::permissions(locked, fs::perms::none);
        else if (setgid(65534) != 0 || setuid(65534) != 0)
            return 10;
        std::error_code error;
        (void)fs::status(locked / "file", error);
        if (!error)
            return 11;  // the folder is not locked after all
        return (platform::is_regular_file(locked / "file") ? 1 : 0) |
               (platform::is_directory(locked / "folder") ? 2 : 0);
    });
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(exit_code, 0) << "1: regular file seen, 2: folder seen, 10/11: cannot set up";
}

TEST(PlatformFiles, ReadTextFileGivesTheWholeTextOrNothing)
{
    TempFolder base;
    const std::string text = "Ver5.05.214\r\nVMM5210 found\n\tlast line without break";
    write_file(base.path() / "text.log", text);
    write_file(base.path() / "empty.log", "");
    write_file(base.path() / "undecodable.log", std::string("Ver\xFF\xFE", 5));
    fs::create_directory(base.path() / "folder.log");
    // A link to a real log elsewhere is not followed; a FIFO does not hold up the read.
    fs::create_symlink(base.path() / "text.log", base.path() / "link.log");
    ASSERT_EQ(mkfifo((base.path() / "fifo.log").c_str(), 0600), 0);

    const struct {
        const char* name;
        std::optional<wxString> expected;
    } cases[] = {
        {"text.log", wxString(text)},      {"empty.log", wxString()},    {"missing.log", std::nullopt},
        {"undecodable.log", std::nullopt}, {"folder.log", std::nullopt}, {"link.log", std::nullopt},
        {"fifo.log", std::nullopt},
    };
    for (const auto& sample : cases) {
        const auto read = platform::read_text_file(base.path() / sample.name);
        EXPECT_EQ(read.has_value(), sample.expected.has_value()) << sample.name;
        if (read && sample.expected)
            EXPECT_EQ(read->utf8_string(), sample.expected->utf8_string()) << sample.name;
    }
}

namespace {

// The peak of this process's resident memory since the last reset, in KiB.
long peak_resident_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Starts the peak over from the memory resident now.
bool reset_peak_resident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_resident_kib() > 0;
}

}  // namespace

TEST(PlatformFiles, ReadTextFileReadsAGiantFileOnlyUpToItsLimit)
{
    TempFolder base;
    const fs::path giant = base.path() / "update.log";
    const std::size_t size = 100 * 1024 * 1024;
    {
        // Sparse: the hole costs no disk space and reads as NUL bytes.
        std::ofstream file(giant, std::ios::binary);
        file << "Ver5.05.214\n";
        file.seekp(static_cast<std::streamoff>(size - 17));
        file << "Update result: 0\n";
    }
    ASSERT_EQ(fs::file_size(giant), size);
    ASSERT_TRUE(reset_peak_resident());
    const long before = peak_resident_kib();

    const auto text = platform::read_text_file(giant);

    const long grown_mib = (peak_resident_kib() - before) / 1024;
    ASSERT_TRUE(text);
    EXPECT_EQ(text->length(), platform::text_file_read_limit);
    EXPECT_TRUE(text->StartsWith("Ver5.05.214\n"));
    EXPECT_FALSE(text->Contains("Update result: 0")) << "what lies beyond the limit is not read";
    // Wide characters of the limit's bytes and a copy in between; the whole
    // file would take hundreds of MiB.
    EXPECT_LT(grown_mib, 64) << "peak memory grew by " << grown_mib << " MiB";
}

// --- deleting folder trees ---

TEST(PlatformFiles, RemoveTreeRemovesLinksAsLinksAndLeavesTheOutsideAlone)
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
             fs::create_symlink(tree / "missing", tree / "dangling");
         }},
        {"link to a folder",
         [](const fs::path& tree, const fs::path& outside) { fs::create_directory_symlink(outside, tree); }},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.name);
        TempFolder base;
        OutsideFolder outside;
        const fs::path tree = base.path() / "tree";
        sample.make(tree, outside.path());

        platform::remove_tree(tree);

        EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
        EXPECT_TRUE(outside.untouched());
    }
}
