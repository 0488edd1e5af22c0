#pragma once
// What the updater needs from the operating system. One implementation per
// platform (posix.cpp, windows.cpp); the rest of the program sees only this.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

namespace platform {

// The user's temporary folder, determined on the first call and kept for the
// rest of the process; nothing when it cannot be determined.
std::optional<std::filesystem::path> temp_directory();

// Existence tests that answer false on any error instead of throwing.
bool is_regular_file(const std::filesystem::path& path) noexcept;
bool is_directory(const std::filesystem::path& path) noexcept;

// Deletes a folder with everything in it. Links and junctions are removed as
// links: nothing outside the folder is touched. Throws on the first failure.
void remove_tree(const std::filesystem::path& path);

// Gives an unpacked file the POSIX permission bits its archive recorded, so an
// unpacked program can run; Windows has no such bits and ignores them.
void restore_permissions(const std::filesystem::path& path, unsigned mode);

// Far beyond any log the flashing tool writes; a larger file is read only up
// to here, so that a planted giant file cannot exhaust memory or time.
inline constexpr std::size_t text_file_read_limit = 4 * 1024 * 1024;

// The file's first text_file_read_limit bytes (all of a smaller file) as text
// in the system's ANSI code page (Windows) or the locale's encoding (POSIX).
// Nothing when it is missing, is a link, junction or anything but a regular
// file, or cannot be read or decoded; no error leaves it.
std::optional<wxString> read_text_file(const std::filesystem::path& path) noexcept;

// Keeps a file from being written, replaced or deleted while the object
// lives, so that a file checked before a run is the file that runs. Windows
// holds it open without write or delete sharing (and throws when it cannot);
// POSIX has no such lock and holds nothing.
class FileHold {
public:
    explicit FileHold(const std::filesystem::path& path);
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

private:
    void* handle_ = nullptr;
};

// A program and its arguments for the command interpreter. The program is a
// full path, protected so that nothing in it can split it or change what runs;
// no search path or current folder decides which program that is.
struct InterpreterCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // the program's own fixed words, nothing from outside
};

// Runs the command through the system's own command interpreter (never one
// that the environment names) in a hidden window, with no input, and drops
// its standard output. The run ends when the interpreter ends, even while a
// program it left behind still holds the output pipe. The exit status is not
// examined. Throws ProgramError when the program is no full path, or when the
// interpreter cannot be started, watched or read.
void run_through_interpreter(const InterpreterCommand& command);

}  // namespace platform
