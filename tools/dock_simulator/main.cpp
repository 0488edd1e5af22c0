// Dock simulator: answers the vendor tool's command line
//   -v           device check; update.log starts with "Ver<version>"
//   -u <image>   flash; update.log holds "Update result: <code>"
// against a simulated dock (see simulated_dock.h).
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "call_record.h"
#include "environment_knobs.h"
#include "firmware_image_format.h"
#include "pause_file.h"
#include "simulated_dock.h"
#include "update_log.h"

namespace {

using namespace dock_simulator;

// Result codes written after "Update result: ". Only success is 0, and no
// failure code starts with 0, so "Update result: 0" never appears on failure.
// Failure lines never echo file names either, for the same reason.
constexpr int kResultSuccess = 0;
constexpr int kResultUsage = 1;
constexpr int kResultNoDock = 2;
constexpr int kResultBadImage = 3;
constexpr int kResultWriteFailed = 4;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kNoDeviceLine = "No VMM5210 device found";
constexpr const char* kNoDockVersion = "0.00.000";

std::string result_log(int code, const std::string& reason)
{
    return "Update result: " + std::to_string(code) + "\n" + reason + "\n";
}

// Both outcomes of the check are reports, not failures of the tool.
int check_device()
{
    const auto dock = find_dock();
    const std::string version = dock ? chip_version(*dock) : kNoDockVersion;
    const std::string human_line = dock ? "VMM5210 found" : kNoDeviceLine;
    std::cout << human_line << (dock ? ", firmware " + version : "") << '\n';
    if (!write_update_log("Ver" + version + "\n" + human_line + "\n")) {
        std::cerr << "cannot write update.log\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

int fail_update(int code, const std::string& reason, const std::string& detail)
{
    std::cout << "Update failed: " << reason << '\n';
    if (!detail.empty())
        std::cerr << detail << '\n';
    if (!write_update_log(result_log(code, reason)))
        std::cerr << "cannot write update.log\n";
    return kExitFailure;
}

int update_device(const std::string& image_argument)
{
    const auto dock = find_dock();
    if (!dock)
        return fail_update(kResultNoDock, kNoDeviceLine, "");

    const std::filesystem::path image_path(image_argument);  // relative to the current directory
    const auto image = read_file(image_path);
    if (!image)
        return fail_update(kResultBadImage, "Bad firmware image: cannot be read", "cannot read " + image_argument);
    const auto check = firmware_image::validate_image(*image);
    if (!check.ok())
        return fail_update(kResultBadImage, "Bad firmware image: " + std::string(firmware_image::describe(check.fault)),
                           image_argument + ": " + std::string(firmware_image::describe(check.fault)));

    if (const auto error = flash_chip(*dock, *image))
        return fail_update(kResultWriteFailed, "Writing the firmware to the VMM5210 failed", *error);

    const std::string done = "VMM5210 updated to firmware " + *check.version;
    std::cout << done << '\n';
    if (!write_update_log(result_log(kResultSuccess, done))) {
        std::cerr << "cannot write update.log\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

int usage_error(const std::string& program)
{
    std::cerr << "usage: " << program << " -v\n"
              << "       " << program << " -u <firmware image>\n";
    write_update_log(result_log(kResultUsage, "Invalid command line"));
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        if (!record_call(arguments))
            std::cerr << "cannot append to " << kArgsFileVariable << " file\n";
        if (!record_program(argc > 0 ? argv[0] : ""))
            std::cerr << "cannot append to " << kProgramFileVariable << " file\n";
        wait_while_paused();

        if (arguments.size() == 1 && arguments[0] == "-v")
            return check_device();
        if (arguments.size() == 2 && arguments[0] == "-u")
            return update_device(arguments[1]);
        const std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "dock_simulator";
        return usage_error(program);
    } catch (const std::exception& error) {
        std::cerr << "dock simulator: " << error.what() << '\n';
        return kExitFailure;
    }
}
