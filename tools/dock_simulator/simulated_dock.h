// The simulated dock: a file standing for the VMM5210 chip's flash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dock_simulator {

// What a blank or unknown chip (flash not holding a valid image) reports.
inline constexpr const char* kBlankChipVersion = "1.00.000";

struct Dock {
    std::filesystem::path chip_file;
};

// The connected dock, from CORVEXA_DOCK_FILE; nothing when none is connected.
std::optional<Dock> find_dock();

// Version of the firmware on the chip, or kBlankChipVersion.
std::string chip_version(const Dock& dock);

// Replaces the chip's contents with `image`. Writes beside the chip file and
// renames, so a failed write leaves the old contents whole. Returns the
// reason on failure.
std::optional<std::string> flash_chip(const Dock& dock, std::span<const std::uint8_t> image);

// The whole file, or nothing if it cannot be read.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

}  // namespace dock_simulator
