// run_through_interpreter on Windows: the system's cmd.exe, never the one
// COMSPEC names; a program in the held folder, started by the folder's final
// path that no character can split or turn into another command, in that
// folder, and nothing else; the system's folders as the only search path; no
// visible console window; output read to its end; and a run that ends with
// the interpreter.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform.h"
#include "program_error.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using windows_test::read_bytes;
using windows_test::ScopedCurrentFolder;
using windows_test::ScopedVariable;
using windows_test::TempFolder;

namespace {

const fs::path dock_simulator = fs::u8path(DOCK_SIMULATOR);
const fs::path console_window_probe = fs::u8path(CONSOLE_WINDOW_PROBE);
const fs::path output_flood = fs::u8path(OUTPUT_FLOOD);
const fs::path run_recorder = fs::u8path(RUN_RECORDER);
const fs::path background_holder = fs::u8path(BACKGROUND_HOLDER);
const fs::path environment_probe = fs::u8path(ENVIRONMENT_PROBE);

// Runs a program where it lies, its folder held.
void run_program(const fs::path& program, const std::vector<std::string>& arguments)
{
    platform::run_through_interpreter(platform::FolderHold::any_folder(program.parent_path()),
                                      {program.filename(), arguments});
}

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What the simulator appends for one call: its current folder, each
// argument on its own line, then "--".
std::string call_record(const fs::path& folder, const std::string& arguments)
{
    return utf8(folder) + "\n" + arguments + "--\n";
}

bool anything_named_pwned_below(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().stem() == "pwned")
            return true;
    return false;
}

// How Wine's cmd.exe treats a folder name, where it differs from Windows'.
enum class UnderWine {
    like_windows,
    // Wine expands a %NAME% found inside an expanded value once more, where
    // Windows' cmd.exe never rescans it. The path then names no program, so
    // under Wine the tool may not run at all; nothing else may run either.
    expands_again,
    // Wine expands %TOLVANE_TOOL_PATH% inside its own value without end until
    // cmd.exe crashes into Wine's crash dialog, which would hang the test.
    not_run,
};

struct HostileFolder {
    const wchar_t* name;
    UnderWine under_wine;
};

// Windows names cannot hold " < > | * ? : / \, so a name cannot close the
// quotes around the path; the dangers are what cmd.exe does inside quotes.
// Wine's cmd.exe splits a line at & before it expands variables, so under
// Wine the & cases catch only a path written into the line unquoted; Windows'
// cmd.exe would also run what follows an & in an unquoted expanded variable.
const HostileFolder hostile_folders[] = {
    {L"with blanks  in it", UnderWine::like_windows},
    {L"a & mkdir pwned & b", UnderWine::like_windows},
    {L"a) & mkdir pwned & (b", UnderWine::like_windows},
    {L"%PATH%", UnderWine::expands_again},
    {L"%TOLVANE_TOOL_PATH%", UnderWine::not_run},
    {L"100%", UnderWine::like_windows},
    {L"50% & mkdir pwned & %", UnderWine::like_windows},
    {L"caret^ ^& mkdir pwned ^&^", UnderWine::like_windows},
    {L"bang!PATH! !", UnderWine::like_windows},
    {L"semi;colon,comma=equals", UnderWine::like_windows},
    {L"dollar$PATH $(mkdir pwned)", UnderWine::like_windows},
    {L"back`mkdir pwned`tick", UnderWine::like_windows},
    {L"single'quote' & mkdir pwned & '", UnderWine::like_windows},
    {L"Bj\u00f8rn \u00dcn\u00efc\u00f8d\u00e9 \u65e5\u672c", UnderWine::like_windows},
    {L"all ^ ! ( ) ; & % $ ` ' \u00e9 \u65e5", UnderWine::like_windows},
};

}  // namespace

TEST(RunThroughInterpreter, TheToolRunsExactlyWithItsOneArgumentInItsFolderWhateverTheFoldersAreNamed)
{
    const bool wine = windows_test::running_under_wine();
    for (const HostileFolder& hostile : hostile_folders) {
        if (wine && hostile.under_wine == UnderWine::not_run)
            continue;
        SCOPED_TRACE(utf8(hostile.name));
        TempFolder base;
        const fs::path current = base.path() / "current";
        const fs::path tool = base.path() / hostile.name / L"VmmDPTool64.exe";
        fs::create_directories(current);
        fs::create_directories(tool.parent_path());
        fs::copy_file(dock_simulator, tool);
        const fs::path calls = base.path() / "calls.txt";
        ScopedVariable record(L"CORVEXA_DOCK_SIM_ARGS_FILE", calls.wstring());
        ScopedCurrentFolder in_current(current);

        platform::run_through_interpreter(platform::FolderHold::any_folder(tool.parent_path()),
                                          {"VmmDPTool64.exe", {"-v"}});

        EXPECT_FALSE(anything_named_pwned_below(base.path())) << "a command hidden in the path ran";
        const std::string expected = call_record(tool.parent_path(), "-v\n");
        if (wine && hostile.under_wine == UnderWine::expands_again) {
            const std::string recorded = read_bytes(calls);
            EXPECT_TRUE(recorded.empty() || recorded == expected) << recorded;
            continue;
        }
        EXPECT_EQ(read_bytes(calls), expected) << "one call, in the tool's folder, with the one argument -v";
        EXPECT_TRUE(fs::is_regular_file(tool.parent_path() / "update.log")) << "the simulator did its work";
    }
}

// Where an interpreter or a search would take a program from, recorders of
// the tool's name stand: in the current folder, on the search path, and where
// COMSPEC points. NoDefaultCurrentDirectoryInExePath would send a search for
// a bare name past the current folder to the search path.
class PlantedPrograms {
public:
    explicit PlantedPrograms(const fs::path& base)
        : current_(base / "current folder"),
          on_path_(base / "on path"),
          comspec_(base / "comspec" / "cmd.exe"),
          recorded_(base / "recorded.txt"),
          record_(L"RUN_RECORDER_FILE", recorded_.wstring()),
          path_(L"PATH", on_path_.wstring() + L";" + _wgetenv(L"PATH")),
          comspec_variable_(L"COMSPEC", comspec_.wstring()),
          no_current_folder_(L"NoDefaultCurrentDirectoryInExePath", L"1")
    {
        for (const fs::path& program : {current_ / "VmmDPTool64.exe", on_path_ / "VmmDPTool64.exe", comspec_}) {
            fs::create_directories(program.parent_path());
            fs::copy_file(run_recorder, program);
        }
    }
    const fs::path& current() const { return current_; }
    // What the recorders wrote: empty when none of them ran.
    std::string recorded() const { return read_bytes(recorded_); }

private:
    fs::path current_;
    fs::path on_path_;
    fs::path comspec_;
    fs::path recorded_;
    ScopedVariable record_;
    ScopedVariable path_;
    ScopedVariable comspec_variable_;
    ScopedVariable no_current_folder_;
};

TEST(RunThroughInterpreter, TheSystemInterpreterRunsTheToolByTheFoldersFinalPathWhateverTheEnvironmentNames)
{
    TempFolder base;
    const PlantedPrograms planted(base.path());
    const fs::path tool = base.path() / "firmware" / "VmmDPTool64.exe";
    fs::create_directories(tool.parent_path());
    fs::copy_file(dock_simulator, tool);
    const fs::path calls = base.path() / "calls.txt";
    const fs::path programs = base.path() / "programs.txt";
    ScopedVariable record(L"CORVEXA_DOCK_SIM_ARGS_FILE", calls.wstring());
    ScopedVariable record_program(L"CORVEXA_DOCK_SIM_PROGRAM_FILE", programs.wstring());
    ScopedCurrentFolder in_current(planted.current());

    platform::run_through_interpreter(platform::FolderHold::any_folder(tool.parent_path()),
                                      {"VmmDPTool64.exe", {"-u", "image.fullrom"}});

    EXPECT_EQ(read_bytes(calls), call_record(tool.parent_path(), "-u\nimage.fullrom\n"));
    EXPECT_EQ(read_bytes(programs), utf8(tool) + "\n") << "started by its full path";
    EXPECT_EQ(planted.recorded(), "") << "a planted program ran";
}

TEST(RunThroughInterpreter, AProgramThatIsNoPlainNameInTheFolderIsRefusedAndNothingRuns)
{
    TempFolder base;
    const PlantedPrograms planted(base.path());
    const fs::path held = planted.current() / "held";
    fs::create_directories(held);
    const auto held_folder = platform::FolderHold::any_folder(held);
    ScopedCurrentFolder in_current(planted.current());
    const fs::path recorder_in_current = planted.current() / "VmmDPTool64.exe";
    for (const fs::path& program :
         {fs::path(L"..\\VmmDPTool64.exe"), fs::path(L".\\..\\VmmDPTool64.exe"), fs::path(L"\\VmmDPTool64.exe"),
          fs::path(L"C:VmmDPTool64.exe"), fs::path(L"../VmmDPTool64.exe"), recorder_in_current, fs::path(L".."),
          fs::path(L"."), fs::path()}) {
        SCOPED_TRACE(utf8(program));
        EXPECT_THROW(platform::run_through_interpreter(held_folder, {program, {"-v"}}), ProgramError);
    }
    EXPECT_EQ(planted.recorded(), "") << "a planted program ran";
}

// The interpreter and the tool look up programs and DLLs on PATH: only the
// system's own folders may be there, whatever the unelevated caller's PATH
// holds. The rest of the environment is the caller's.
TEST(RunThroughInterpreter, TheRunsSearchPathHoldsOnlyTheSystemsFolders)
{
    wchar_t system[MAX_PATH];
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::string expected = utf8(std::wstring(system) + L";" + windows + L";" + windows + L"\\System32\\Wbem");

    TempFolder base;
    const fs::path planted = base.path() / "planted";
    fs::create_directories(planted);
    const std::wstring callers_path = _wgetenv(L"PATH") != nullptr ? _wgetenv(L"PATH") : L"";
    const struct {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"a folder of the user's first", planted.wstring() + L";" + callers_path},
        {"only the user's folder", planted.wstring()},
        {"empty", L""},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.what);
        const fs::path record = base.path() / "environment.txt";
        fs::remove(record);
        ScopedVariable path(L"PATH", sample.path);
        ScopedVariable probe(L"ENVIRONMENT_PROBE_FILE", record.wstring());
        ScopedVariable kept(L"TOLVANE_KEPT_VARIABLE", L"kept as it is");

        run_program(environment_probe, {"PATH", "TOLVANE_KEPT_VARIABLE"});

        EXPECT_EQ(read_bytes(record), "PATH=" + expected + "\nTOLVANE_KEPT_VARIABLE=kept as it is\n");
    }
}

// cmd.exe works only in a current folder, and starts only a program, whose
// path is shorter than MAX_PATH: a longer one is refused before anything runs.
TEST(RunThroughInterpreter, AToolPathOfMaxPathOrMoreIsRefused)
{
    TempFolder base;
    const std::wstring tool_name = L"VmmDPTool64.exe";
    const std::wstring start = base.path().wstring() + L"\\";
    const struct {
        std::size_t tool_path_length;
        bool runs;
    } cases[] = {{MAX_PATH - 60, true}, {MAX_PATH, false}, {MAX_PATH + 40, false}};
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.tool_path_length);
        const std::size_t folder_length = sample.tool_path_length - 1 - tool_name.size();
        ASSERT_GT(folder_length, start.size());
        const std::wstring folder = start + std::wstring(folder_length - start.size(), L'f');
        // Made and held through the long-path prefix, which has no such limit.
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(dock_simulator.c_str(), (L"\\\\?\\" + folder + L"\\" + tool_name).c_str(), TRUE));
        const fs::path calls = base.path() / "calls.txt";
        fs::remove(calls);
        ScopedVariable record(L"CORVEXA_DOCK_SIM_ARGS_FILE", calls.wstring());
        const auto hold_and_run = [&] {
            const auto held = platform::FolderHold::any_folder(L"\\\\?\\" + folder);
            platform::run_through_interpreter(held, {tool_name, {"-v"}});
        };
        if (sample.runs) {
            EXPECT_NO_THROW(hold_and_run());
            EXPECT_FALSE(read_bytes(calls).empty()) << "the tool did not run";
        } else {
            // Wine gives no final path longer than MAX_PATH, so there the
            // longest folder is refused already when it is held.
            EXPECT_THROW(hold_and_run(), ProgramError);
            EXPECT_EQ(read_bytes(calls), "") << "the tool ran";
        }
        DeleteFileW((L"\\\\?\\" + folder + L"\\" + tool_name).c_str());
        DeleteFileW((L"\\\\?\\" + folder + L"\\update.log").c_str());
        RemoveDirectoryW((L"\\\\?\\" + folder).c_str());
    }
}

TEST(RunThroughInterpreter, TheRunEndsWithTheInterpreterThoughABackgroundProgramHoldsTheOutput)
{
    const struct {
        const char* mode;  // what the program left behind does with the inherited output pipe
        bool outlives_the_run;
    } cases[] = {
        {"quiet", true},
        // Keeps the pipe from ever being empty; it ends once nobody reads.
        {"flooding", false},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.mode);
        TempFolder base;
        const fs::path id_file = base.path() / "background id.txt";
        ScopedVariable id(L"BACKGROUND_HOLDER_ID_FILE", id_file.wstring());

        auto run = std::async(std::launch::async, [&] { run_program(background_holder, {sample.mode}); });
        const bool ended = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;

        // The quiet one must still be there to prove anything; it is ended
        // here, by its id, so that a run still waiting for it ends too.
        const std::string recorded_id = read_bytes(id_file);
        const DWORD background = recorded_id.empty() ? 0 : std::stoul(recorded_id);
        const HANDLE held = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, background);
        DWORD exit_code = 0;
        const bool alive = held != nullptr && GetExitCodeProcess(held, &exit_code) && exit_code == STILL_ACTIVE;
        if (held != nullptr) {
            if (alive)
                TerminateProcess(held, 0);
            CloseHandle(held);
        }
        EXPECT_TRUE(ended) << "waited for the pipe's end instead of the interpreter's";
        EXPECT_NO_THROW(run.get());
        if (sample.outlives_the_run) {
            EXPECT_TRUE(alive) << "the background program was there to hold the pipe";
        }
    }
}

TEST(RunThroughInterpreter, TheProgramGetsNoVisibleConsoleWindow)
{
    TempFolder base;
    const fs::path probe_record = base.path() / "console.txt";
    ScopedVariable probe(L"CONSOLE_WINDOW_PROBE_FILE", probe_record.wstring());

    // The probe must see a console window when it has one: started directly
    // in a console of its own, it reports a visible one. (A terminal that
    // hosts new consoles in a window of its own, such as Windows Terminal,
    // may hide the console window from its programs.)
    std::wstring command_line = L"\"" + console_window_probe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(console_window_probe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (read_bytes(probe_record) != "visible")
        GTEST_SKIP() << "a program in a new console sees no visible console window here: " << read_bytes(probe_record);

    run_program(console_window_probe, {});

    const std::string state = read_bytes(probe_record);
    EXPECT_TRUE(state == "none" || state == "hidden") << "console window: " << state;
}

TEST(RunThroughInterpreter, ReadsTheProgramsOutputToItsEnd)
{
    TempFolder base;
    const fs::path flood_record = base.path() / "flood.txt";
    ScopedVariable flood(L"OUTPUT_FLOOD_RECORD_FILE", flood_record.wstring());

    auto run = std::async(std::launch::async, [] { run_program(output_flood, {}); });
    if (run.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        // The call is stuck on a full pipe; it cannot be abandoned, so end here.
        std::fputs("run_through_interpreter did not return after 2 minutes\n", stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    run.get();
    EXPECT_EQ(read_bytes(flood_record), std::to_string(1024 * 1024)) << "bytes the reader took";
}
