/*
 * Stands a regular file in for the dock's chip flash, found through the environment. chip_version
 * validates the file's whole contents as a firmware image and reports its version. flash_chip
 * writes the new image beside the chip file, then renames it over the chip file. read_file
 * supplies whole-file reads.
 */
#include "simulated_dock.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "environment_knobs.h"
#include "firmware_image_format.h"

namespace fs = std::filesystem;

namespace dock_simulator {

std::optional<Dock> find_dock()
{
    const auto chip_file = path_from_environment(kDockFileVariable);
    std::error_code error;
    // No dock when the variable is unset or its path is not a regular file; the error_code keeps
    // is_regular_file from throwing.
    if (!chip_file || !fs::is_regular_file(*chip_file, error))
        return std::nullopt;
    return Dock{*chip_file};
}

std::string chip_version(const Dock& dock)
{
    // A chip of another size cannot hold an image; don't read what may be huge.
    std::error_code error;
    // On error file_size returns the all-ones value, which also fails the size test.
    if (fs::file_size(dock.chip_file, error) != firmware_image::kImageSize || error)
        return kBlankChipVersion;
    const auto flash = read_file(dock.chip_file);
    if (!flash)
        return kBlankChipVersion;
    const auto check = firmware_image::validate_image(*flash);
    // Any fault from validate_image is dropped and reported as a blank chip.
    return check.ok() ? *check.version : kBlankChipVersion;
}

std::optional<std::string> flash_chip(const Dock& dock, std::span<const std::uint8_t> image)
{
    fs::path staging = dock.chip_file;
    // For example, "dock.bin" is staged as "dock.bin.writing".
    staging += ".writing";
    std::error_code ignored;
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
            return "cannot create " + staging.string();
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        out.close();
        // close flushes, so checking after it also catches a failed flush.
        if (!out) {
            fs::remove(staging, ignored);
            return "cannot write " + staging.string();
        }
    }
    std::error_code error;
    fs::rename(staging, dock.chip_file, error);
    if (error) {
        fs::remove(staging, ignored);
        return "cannot replace " + dock.chip_file.string() + ": " + error.message();
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reaching end of file is expected, so only bad() counts as a read failure.
    if (in.bad())
        return std::nullopt;
    return bytes;
}

}  // namespace dock_simulator
