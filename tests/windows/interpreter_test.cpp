// run_through_interpreter on Windows: a full path that no character can split
// or turn into another command, a bare name found in the current folder
// first, no visible console window, and output read to its end.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "platform.h"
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

TEST(RunThroughInterpreter, AFullPathRunsExactlyTheToolWithItsOneArgumentWhateverTheFoldersAreNamed)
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

        platform::run_through_interpreter({tool, {"-v"}});

        EXPECT_FALSE(anything_named_pwned_below(base.path())) << "a command hidden in the path ran";
        const std::string expected = call_record(current, "-v\n");
        if (wine && hostile.under_wine == UnderWine::expands_again) {
            const std::string recorded = read_bytes(calls);
            EXPECT_TRUE(recorded.empty() || recorded == expected) << recorded;
            continue;
        }
        EXPECT_EQ(read_bytes(calls), expected) << "one call, in the current folder, with the one argument -v";
        EXPECT_TRUE(fs::is_regular_file(current / "update.log")) << "the simulator did its work";
    }
}

TEST(RunThroughInterpreter, ABareNameIsFoundInTheCurrentFolderBeforeThePath)
{
    TempFolder base;
    const fs::path current = base.path() / "current folder";
    const fs::path on_path = base.path() / "on path";
    fs::create_directories(current);
    fs::create_directories(on_path);
    fs::copy_file(dock_simulator, current / "VmmDPTool64.exe");
    // A different program of the same name on the search path: it leaves a
    // probe record when it is the one that runs.
    fs::copy_file(console_window_probe, on_path / "VmmDPTool64.exe");
    const fs::path calls = base.path() / "calls.txt";
    const fs::path probe_record = base.path() / "probe.txt";
    ScopedVariable record(L"CORVEXA_DOCK_SIM_ARGS_FILE", calls.wstring());
    ScopedVariable probe(L"CONSOLE_WINDOW_PROBE_FILE", probe_record.wstring());
    ScopedVariable path(L"PATH", on_path.wstring() + L";" + _wgetenv(L"PATH"));
    ScopedCurrentFolder in_current(current);

    platform::run_through_interpreter({"VmmDPTool64.exe", {"-u", "image.fullrom"}});

    EXPECT_EQ(read_bytes(calls), call_record(current, "-u\nimage.fullrom\n"));
    EXPECT_FALSE(fs::exists(probe_record)) << "the program on the search path ran";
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
        GTEST_SKIP() << "a program in a new console sees no visible console window here: "
                     << read_bytes(probe_record);

    platform::run_through_interpreter({console_window_probe, {}});

    const std::string state = read_bytes(probe_record);
    EXPECT_TRUE(state == "none" || state == "hidden") << "console window: " << state;
}

TEST(RunThroughInterpreter, ReadsTheProgramsOutputToItsEnd)
{
    TempFolder base;
    const fs::path flood_record = base.path() / "flood.txt";
    ScopedVariable flood(L"OUTPUT_FLOOD_RECORD_FILE", flood_record.wstring());

    auto run = std::async(std::launch::async, [] { platform::run_through_interpreter({output_flood, {}}); });
    if (run.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        // The call is stuck on a full pipe; it cannot be abandoned, so end here.
        std::fputs("run_through_interpreter did not return after 2 minutes\n", stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    run.get();
    EXPECT_EQ(read_bytes(flood_record), std::to_string(1024 * 1024)) << "bytes the reader took";
}
