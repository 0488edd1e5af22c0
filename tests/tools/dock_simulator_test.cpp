// The dock simulator as a real process in a real folder, run the way the
// updater runs the vendor tool; results are read only from update.log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware_image_format.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The bare file name the tests place in the package folder; every update case passes this one name
// to -u.
constexpr const char* kImageName = "Trevalon_fw_vostrana_rxlnmpswp_lnpol_0x1D_Ver5_05_214.fullrom";
// Success is judged only by this text appearing in update.log, and failures are checked for its
// absence.
constexpr const char* kSuccessMarker = "Update result: 0";

// Reads the first whitespace-separated token, where the simulator puts the version (e.g.
// "Ver5.04.100"). An empty log gives an empty string.
std::string first_word(const std::string& text)
{
    std::string word;
    std::istringstream(text) >> word;
    return word;
}

// Flips the low bit of one byte inside the payload, so the size and header checks still pass but
// the checksum does not. The index requires an image longer than 200000 bytes.
Bytes corrupted(Bytes image)
{
    image[200000] ^= 0x01;
    return image;
}

// A package folder the tool runs in, and a dock folder holding the chip file.
class DockSimulator : public testing::Test {
protected:
    DockSimulator()
    {
        // Both folders are created before each test: run() uses package_ as the working folder,
        // and chip_ needs its parent. The chip file itself is left for each case to create.
        fs::create_directory(package_);
        fs::create_directory(chip_.parent_path());
    }

    // Runs the simulator in the package folder; `dock_file` becomes
    // CORVEXA_DOCK_FILE (left unset when nothing).
    tools_test::ChildResult run(std::vector<std::string> arguments, std::optional<std::string> dock_file,
                                std::map<std::string, std::string> environment = {})
    {
        // An absent dock_file leaves the variable out entirely, which differs from setting it
        // empty. run_child also drops inherited CORVEXA_ variables, so unset really means unset.
        if (dock_file)
            environment["CORVEXA_DOCK_FILE"] = *dock_file;
        return tools_test::run_child({DOCK_SIMULATOR_PATH, std::move(arguments), package_, std::move(environment)});
    }

    // Overload for the usual case: the dock file is the chip path, whether or not the chip file
    // exists yet.
    tools_test::ChildResult run(std::vector<std::string> arguments)
    {
        return run(std::move(arguments), chip_.string());
    }

    // Read from package_, the working folder the simulator is run in.
    std::string update_log() const { return tools_test::read_text(package_ / "update.log"); }

    // Files in the dock folder besides the chip: a leftover would mean a
    // half-done write.
    std::vector<fs::path> dock_folder_extras() const
    {
        std::vector<fs::path> extras;
        // Entries are built from chip_.parent_path(), so the chip itself compares equal to chip_
        // and is left out.
        for (const auto& entry : fs::directory_iterator(chip_.parent_path()))
            if (entry.path() != chip_)
                extras.push_back(entry.path());
        return extras;
    }

    // Declared before the paths so it is constructed first; package_ and chip_ are initialised
    // from it in declaration order.
    tools_test::TempFolder root_;
    const fs::path package_ = root_.path() / "package";
    const fs::path chip_ = root_.path() / "dock" / "chip.bin";
    // Built in memory for each test. old_image_ is what a connected chip holds before an update,
    // and new_image_ is what it must hold after one.
    const Bytes old_image_ = firmware_image::build_image("5.04.100");
    const Bytes new_image_ = firmware_image::build_image("5.05.214");
};

// --- -v -------------------------------------------------------------------

struct CheckCase {
    const char* name;
    // Prepares the chip and returns CORVEXA_DOCK_FILE's value (nothing: unset).
    std::function<std::optional<std::string>(const fs::path& chip)> connect;
    // The token expected at the very start of update.log.
    const char* first_word;
    // A substring expected somewhere in the log's human-readable text.
    const char* human_line;
};

// Lets gtest name the case by its label in failure output instead of dumping the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeviceCheck : public DockSimulator, public testing::WithParamInterface<CheckCase> {};

TEST_P(DeviceCheck, ReportsTheChipVersion)
{
    const auto dock_file = GetParam().connect(chip_);

    // The exit code is checked for 0 in every case, including no dock: the outcome is reported
    // only through update.log.
    const auto result = run({"-v"}, dock_file);

    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_FALSE(result.standard_output.empty());
    const std::string log = update_log();
    EXPECT_EQ(first_word(log), GetParam().first_word);
    EXPECT_NE(log.find(GetParam().human_line), std::string::npos) << log;
}

// The version token when no device is reachable. An unset variable, an empty one, a missing file
// and a folder all read this way.
const auto kNoDock = "Ver0.00.000";
// The token for a device that is present but holds no valid image. All-0xFF, zero-length and
// checksum-broken chips all read as this.
const auto kBlankChip = "Ver1.00.000";

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceCheck,
    testing::Values(
        CheckCase{"variable_unset", [](const fs::path&) { return std::nullopt; }, kNoDock, "No VMM5210 device found"},
        CheckCase{"variable_empty", [](const fs::path&) { return std::string(); }, kNoDock, "No VMM5210 device found"},
        CheckCase{"file_missing", [](const fs::path& chip) { return chip.string(); }, kNoDock,
                  "No VMM5210 device found"},
        CheckCase{"path_is_a_folder", [](const fs::path& chip) { return chip.parent_path().string(); }, kNoDock,
                  "No VMM5210 device found"},
        CheckCase{"chip_with_image",
                  [](const fs::path& chip) {
                      // The same version as old_image_, so the expected token is "Ver5.04.100".
                      tools_test::write_bytes(chip, firmware_image::build_image("5.04.100"));
                      return chip.string();
                  },
                  "Ver5.04.100", "VMM5210 found"},
        CheckCase{"blank_chip",
                  [](const fs::path& chip) {
                      // A full-size chip of kImageSize bytes, every one 0xFF.
                      tools_test::write_bytes(chip, Bytes(firmware_image::kImageSize, 0xFF));
                      return chip.string();
                  },
                  kBlankChip, "VMM5210 found"},
        CheckCase{"empty_chip_file",
                  [](const fs::path& chip) {
                      // A zero-length file still counts as a connected device, unlike a missing
                      // file.
                      tools_test::write_bytes(chip, Bytes{});
                      return chip.string();
                  },
                  kBlankChip, "VMM5210 found"},
        CheckCase{"chip_with_corrupt_image",
                  [](const fs::path& chip) {
                      // One flipped payload bit is not reported as an error. The chip reads like a
                      // blank one.
                      tools_test::write_bytes(chip, corrupted(firmware_image::build_image("5.04.100")));
                      return chip.string();
                  },
                  kBlankChip, "VMM5210 found"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- -u success ------------------------------------------------------------

struct UpdateCase {
    const char* name;
    bool blank_chip;           // otherwise the chip holds 5.04.100
    bool absolute_image_path;  // otherwise the bare file name, as the updater passes it
};

void PrintTo(const UpdateCase& c, std::ostream* out)
{
    *out << c.name;
}

class SuccessfulUpdate : public DockSimulator, public testing::WithParamInterface<UpdateCase> {};

TEST_P(SuccessfulUpdate, FlashesTheChipAndLogsTheMarker)
{
    // The chip is written before the image, so both cases start from a connected dock.
    tools_test::write_bytes(chip_, GetParam().blank_chip ? Bytes(firmware_image::kImageSize, 0xFF) : old_image_);
    tools_test::write_bytes(package_ / kImageName, new_image_);
    // The relative form resolves against package_, the simulator's working folder.
    const std::string image_argument = GetParam().absolute_image_path ? (package_ / kImageName).string() : kImageName;

    const auto update = run({"-u", image_argument});

    EXPECT_EQ(update.exit_code, 0) << update.standard_error;
    EXPECT_FALSE(update.standard_output.empty());
    EXPECT_NE(update_log().find(kSuccessMarker), std::string::npos) << update_log();
    EXPECT_EQ(tools_test::read_bytes(chip_), new_image_);
    // No staging or other temporary file may remain beside the chip after a successful write.
    EXPECT_TRUE(dock_folder_extras().empty());

    // A -v run rewrites update.log, so its first token confirms the chip now reads as the new
    // version.
    ASSERT_EQ(run({"-v"}).exit_code, 0);
    EXPECT_EQ(first_word(update_log()), "Ver5.05.214");
}

INSTANTIATE_TEST_SUITE_P(Cases, SuccessfulUpdate,
                         testing::Values(UpdateCase{"older_firmware_relative_path", false, false},
                                         UpdateCase{"blank_chip_absolute_path", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- -u failures -------------------------------------------------------------

struct FailureCase {
    const char* name;
    bool dock_connected;              // otherwise CORVEXA_DOCK_FILE names a missing file
    std::optional<Bytes> image_file;  // nothing: the image file does not exist
    // Optional preparation run after the chip and image are written; nullptr skips it.
    std::function<void(const fs::path& chip)> extra_setup;
    // A substring that must appear in update.log.
    const char* expected_result;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedUpdate : public DockSimulator, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedUpdate, LogsANonZeroResultAndLeavesTheChipAlone)
{
    const FailureCase& c = GetParam();
    if (c.dock_connected)
        tools_test::write_bytes(chip_, old_image_);
    if (c.image_file)
        tools_test::write_bytes(package_ / kImageName, *c.image_file);
    if (c.extra_setup)
        c.extra_setup(chip_);
    // The snapshot is taken after setup, so folders a case creates on purpose (such as ".writing")
    // are not counted against the run.
    const auto extras_before = dock_folder_extras();

    const auto result = run({"-u", kImageName});

    // Any non-zero exit passes here. Failures are told apart only by the result number in the log.
    EXPECT_NE(result.exit_code, 0);
    const std::string log = update_log();
    EXPECT_NE(log.find(c.expected_result), std::string::npos) << log;
    EXPECT_EQ(log.find(kSuccessMarker), std::string::npos) << log;
    // With a dock, the chip must stay byte-for-byte unchanged. Without one, the missing chip file
    // must not be created as a side effect.
    if (c.dock_connected)
        EXPECT_EQ(tools_test::read_bytes(chip_), old_image_);
    else
        EXPECT_FALSE(fs::exists(chip_)) << "a missing dock must not be created";
    EXPECT_EQ(dock_folder_extras(), extras_before);
}

// A namespace-scope constant so the case table can copy, truncate and corrupt it.
const Bytes kGoodImage = firmware_image::build_image("5.05.214");

// Result numbers in these cases are 2 for no dock, 3 for any image problem (including a missing
// file) and 4 for a failed chip write. Result 1 is used for bad command lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedUpdate,
    testing::Values(FailureCase{"no_dock", false, kGoodImage, nullptr, "Update result: 2"},
                    FailureCase{"corrupt_image", true, corrupted(kGoodImage), nullptr, "Update result: 3"},
                    FailureCase{"truncated_image", true, Bytes(kGoodImage.begin(), kGoodImage.begin() + 4096), nullptr,
                                "Update result: 3"},
                    FailureCase{"not_an_image", true, Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, nullptr,
                                "Update result: 3"},
                    FailureCase{"image_file_missing", true, std::nullopt, nullptr, "Update result: 3"},
                    // The staging file cannot be created where the write would go.
                    FailureCase{"chip_write_fails", true, kGoodImage,
                                [](const fs::path& chip) { fs::create_directory(fs::path(chip) += ".writing"); },
                                "Update result: 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- command line --------------------------------------------------------------

TEST_F(DockSimulator, RejectsAnyOtherCommandLine)
{
    // The chip holds the old image, so each rejected command line, even one naming an image, can
    // be shown to leave it intact.
    tools_test::write_bytes(chip_, old_image_);
    const std::vector<std::vector<std::string>> command_lines{
        {}, {"-x"}, {"-u"}, {"-v", "extra"}, {"-u", "a.fullrom", "b.fullrom"}, {"-V"}, {"--update", kImageName}};

    for (const auto& arguments : command_lines) {
        // The log is deleted before each run, so the checks see only this command line's output
        // and not the previous iteration's.
        fs::remove(package_ / "update.log");
        const auto result = run(arguments);

        // Usage errors exit with 2 and log result 1. In contrast, -v exits 0 whatever it finds.
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(arguments);
        EXPECT_NE(result.standard_error.find("usage"), std::string::npos) << result.standard_error;
        const std::string log = update_log();
        EXPECT_NE(log.find("Update result: 1"), std::string::npos) << log;
        EXPECT_EQ(log.find(kSuccessMarker), std::string::npos) << log;
        EXPECT_EQ(tools_test::read_bytes(chip_), old_image_);
    }
}

// --- knobs -----------------------------------------------------------------------

TEST_F(DockSimulator, NoLogKnobLeavesUpdateLogUntouched)
{
    // Starting from the shipped log means a log the tool rewrote can be told apart from an
    // untouched one.
    const std::string shipped_log = tools_test::read_text(SHIPPED_UPDATE_LOG_PATH);
    tools_test::write_text(package_ / "update.log", shipped_log);
    tools_test::write_bytes(chip_, old_image_);
    tools_test::write_bytes(package_ / kImageName, new_image_);
    const std::map<std::string, std::string> no_log{{"CORVEXA_DOCK_SIM_NO_LOG", "1"}};

    EXPECT_EQ(run({"-v"}, chip_.string(), no_log).exit_code, 0);
    EXPECT_EQ(update_log(), shipped_log);

    EXPECT_EQ(run({"-u", kImageName}, chip_.string(), no_log).exit_code, 0);
    EXPECT_EQ(update_log(), shipped_log);
    // Both -v and -u still exit 0 under the knob, and the chip is flashed.
    EXPECT_EQ(tools_test::read_bytes(chip_), new_image_) << "only the log is suppressed, not the flash";

    // The log is removed so the bad-command-line run can show the knob stops it creating a log as
    // well.
    fs::remove(package_ / "update.log");
    EXPECT_NE(run({"-x"}, chip_.string(), no_log).exit_code, 0);
    EXPECT_FALSE(fs::exists(package_ / "update.log"));
}

TEST_F(DockSimulator, ArgsFileKnobRecordsEachCall)
{
    const fs::path calls = root_.path() / "calls.txt";
    const std::map<std::string, std::string> record{{"CORVEXA_DOCK_SIM_ARGS_FILE", calls.string()}};
    const std::string spaced_name = "image with spaces.fullrom";

    run({"-v"}, chip_.string(), record);
    run({"-u", spaced_name}, chip_.string(), record);
    // The last call has no arguments and no dock variable. It is still recorded, as a folder line
    // followed directly by "--".
    run({}, std::nullopt, record);

    // The expectation uses the canonical working folder, matching the form the simulator records.
    const std::string folder = fs::canonical(package_).string();
    // The spaced name stays on a single line, which shows the argument reached the simulator
    // unsplit.
    const std::string expected = folder + "\n-v\n--\n" + folder + "\n-u\n" + spaced_name + "\n--\n" + folder + "\n--\n";
    EXPECT_EQ(tools_test::read_text(calls), expected);
}

TEST_F(DockSimulator, ProgramFileKnobRecordsTheNameItWasStartedBy)
{
    const fs::path programs = root_.path() / "programs.txt";
    const std::map<std::string, std::string> record{{"CORVEXA_DOCK_SIM_PROGRAM_FILE", programs.string()}};

    run({"-v"}, chip_.string(), record);
    run({"-u", kImageName}, chip_.string(), record);

    const std::string program = DOCK_SIMULATOR_PATH;
    // One line per run, each holding the program path exactly as run_child passed it as argv[0].
    EXPECT_EQ(tools_test::read_text(programs), program + "\n" + program + "\n");
}

TEST_F(DockSimulator, PauseFileKnobHoldsTheAnswerWhileTheFileExists)
{
    const fs::path calls = root_.path() / "calls.txt";
    const fs::path pause = root_.path() / "pause";
    tools_test::write_bytes(chip_, old_image_);
    tools_test::write_text(pause, "");
    const std::map<std::string, std::string> knobs{{"CORVEXA_DOCK_SIM_ARGS_FILE", calls.string()},
                                                   {"CORVEXA_DOCK_SIM_PAUSE_FILE", pause.string()}};

    // Runs on another thread so this one can watch the record file while the simulator is held.
    auto check = std::async(std::launch::async, [&] { return run({"-v"}, chip_.string(), knobs); });
    // Destroyed before the future, whose end waits for the simulator's.
    struct Unpause {
        const fs::path& file;
        // Removing the pause file on every exit path, including a failed ASSERT, lets the
        // simulator end. Otherwise the future's destructor would block forever.
        ~Unpause() { fs::remove(file); }
    } unpause{pause};
    // Polls until the call record ends with "--\n", meaning the simulator has reached the pause.
    // 60 s is the upper bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(fs::exists(calls) && tools_test::read_text(calls).ends_with("--\n")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(calls)) << "the call is recorded before the pause";

    // If the call has still not finished after 500 ms, it is taken as held by the pause file.
    EXPECT_EQ(check.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(package_ / "update.log")) << "no answer while the file exists";

    // This removal releases the simulator. Unpause later finds nothing left to delete.
    fs::remove(pause);
    const auto result = check.get();
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // Once released, the held call answers with the chip's actual version.
    EXPECT_EQ(first_word(update_log()), "Ver5.04.100");
}

}  // namespace
