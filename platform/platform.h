#pragma once
// What the updater needs from the operating system. One implementation per
// platform (posix.cpp, windows.cpp); the rest of the program sees only this.

#include <cstddef>
#include <cstdint>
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

// Far beyond any log the flashing tool writes; a larger file is read only up
// to here, so that a planted giant file cannot exhaust memory or time.
inline constexpr std::size_t text_file_read_limit = 4 * 1024 * 1024;

// The file's first text_file_read_limit bytes (all of a smaller file) as text
// in the system's ANSI code page (Windows) or the locale's encoding (POSIX).
// Nothing when it is missing, is a link, junction or anything but a regular
// file, or cannot be read or decoded; no error leaves it.
std::optional<wxString> read_text_file(const std::filesystem::path& path) noexcept;

// --- the firmware folder and the files in it ---
//
// A private folder is a real folder (no link, no junction) that only this
// program can change: on POSIX owned by the effective user and writable by
// nobody else; on Windows owned by Administrators or SYSTEM, with a protected
// access list that grants full control to those two and nobody else.

// Holds a private folder open, reached without following a link at its path,
// until the object goes. Windows lets nobody rename or delete the folder
// meanwhile, so its path keeps naming the folder that was checked. Throws
// ProgramError when the path names no private folder.
class FolderHold {
public:
    explicit FolderHold(const std::filesystem::path& path);
    ~FolderHold();
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Makes the held folder the process's current folder.
    void enter() const;

private:
    friend class FileHold;
    friend class NewFile;
    std::filesystem::path path_;
    std::intptr_t handle_;
};

// Makes the folder at path private: whatever stands there and is not a private
// folder (a link, a junction, a file, a folder of someone else's or one that
// others may write) is removed without following links, and a private folder is
// made in its place (mode 0700 on POSIX). Throws ProgramError when it cannot.
void make_private_folder(const std::filesystem::path& path);

// A regular file, opened without following a link and held until the object
// goes: Windows lets others read and run it, but nobody write, rename or
// delete it. Throws ProgramError when it is missing or no regular file.
class FileHold {
public:
    FileHold(const FolderHold& folder, const std::filesystem::path& name);
    explicit FileHold(const std::filesystem::path& path);
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    // Up to size bytes from offset into buffer; 0 at the end. Throws ProgramError.
    std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size) const;

private:
    std::intptr_t handle_;
};

// A file made anew in a held folder. Whatever stood under its name (a file, a
// link) is removed first and never written through; a folder there makes the
// constructor throw. A file left unfinished stays as far as it was written.
class NewFile {
public:
    NewFile(const FolderHold& folder, const std::filesystem::path& name);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void write(const void* data, std::size_t size);
    // Closes the file and gives it the POSIX permission bits mode (no set-id or
    // sticky bit; Windows has no such bits). Throws when anything was not written.
    void finish(unsigned mode);

private:
    std::filesystem::path path_;
    std::intptr_t handle_;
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
