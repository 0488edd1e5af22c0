#pragma once
// What the updater needs from the operating system. One implementation per
// platform (posix.cpp, windows.cpp); the rest of the program sees only this.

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

// The whole file as text in the system's ANSI code page (Windows) or the
// locale's encoding (POSIX); nothing when it is missing, unreadable or undecodable.
std::optional<wxString> read_text_file(const std::filesystem::path& path);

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

// A program and its arguments for the command interpreter. The program may be
// a full path, protected so that nothing in it can split it or change what
// runs, or a bare file name, looked up in the current folder first.
struct InterpreterCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // the program's own fixed words, nothing from outside
};

// Runs the command through the command interpreter in a hidden window, reads its
// standard output to the end and drops it. The exit status is not examined.
// Throws ProgramError when the interpreter cannot be started or read.
void run_through_interpreter(const InterpreterCommand& command);

}  // namespace platform
