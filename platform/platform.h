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

// Far beyond any log the flashing tool writes; a larger file is read only up
// to here, so that a planted giant file cannot exhaust memory or time.
inline constexpr std::size_t text_file_read_limit = 4 * 1024 * 1024;

// The file's first text_file_read_limit bytes (all of a smaller file) as text
// in the system's ANSI code page (Windows) or the locale's encoding (POSIX).
// Nothing when it is missing, is a link, junction or anything but a regular
// file, or cannot be read or decoded; no error leaves it.
std::optional<wxString> read_text_file(const std::filesystem::path& path) noexcept;

// --- held folders and what is inside them ---
//
// The program runs elevated, while the temporary folder and every folder and
// link above it belong to the unelevated user, who may rename or re-point
// them at any moment. So a folder is opened once and held, and everything
// inside it is reached through the hold, by a plain name (no separator, no
// "..") opened without following a link; a path is never looked up again.
//
// A private folder is a real folder (no link, no junction) that only this
// program can change: on POSIX owned by the effective user and writable by
// nobody else; on Windows owned by Administrators or SYSTEM, with a protected
// access list that grants full control to those two and nobody else.

// A folder held open until the object goes. Windows lets nobody rename or
// delete a held folder, nor any folder above it.
class FolderHold {
public:
    // The folder at path; links on the way are followed here, once. Nothing
    // is checked about who may change it. Throws ProgramError when there is no
    // folder, or (Windows) when it is not on a local fixed drive, where the
    // bytes checked could differ from the bytes run.
    static FolderHold any_folder(const std::filesystem::path& path);
    // The private folder of that name in parent, opened without following a
    // link. Throws ProgramError when the name holds no private folder.
    static FolderHold private_folder(const FolderHold& parent, const std::filesystem::path& name);
    // The process's current folder, opened while it is the current folder:
    // POSIX "." itself; on Windows nobody can rename the current folder, nor
    // any folder above it, so its path names it at this moment. No drive is
    // refused: the folder a user started the program from may lie anywhere.
    // Throws ProgramError when it cannot be opened.
    static FolderHold current_folder();

    FolderHold(FolderHold&& other) noexcept;
    FolderHold& operator=(FolderHold&&) = delete;
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    ~FolderHold();

    // Where the folder lies, for messages and the window's record. On Windows
    // its final path (no link, no junction, no "\\?\" prefix), which the hold
    // keeps naming this folder; on POSIX the path it was reached by, which
    // nothing uses to find it again.
    const std::filesystem::path& path() const { return path_; }
    // Makes the held folder the process's current folder (POSIX: through the
    // hold itself, which reaches it even where it was renamed or removed;
    // Windows: by its final path, checked to lead to the held folder). Throws
    // ProgramError when it cannot.
    void enter() const;

    std::intptr_t native_handle() const { return handle_; }

private:
    FolderHold(std::filesystem::path path, std::intptr_t handle);
    std::filesystem::path path_;
    std::intptr_t handle_;
};

// The user's temporary folder, held from the first successful call to the end
// of the process, so that every file of the update is made, checked and run in
// that one folder whatever happens to its path. Throws ProgramError when it
// cannot be determined or held.
const FolderHold& temp_folder();

// Whether the name in the folder is a regular file, or a real folder; a link
// is neither. False on any error.
bool is_regular_file(const FolderHold& folder, const std::filesystem::path& name) noexcept;
bool is_directory(const FolderHold& folder, const std::filesystem::path& name) noexcept;

// Removes the file or link (as a link) of that name in the folder; nothing
// when the name is missing. Throws ProgramError, naming the entry, when it is
// a folder or cannot be removed.
void remove_file(const FolderHold& folder, const std::filesystem::path& name);

// Most levels of folders that remove_tree goes down; a deeper tree is refused
// with an error instead of running out of handles.
inline constexpr int remove_tree_depth_limit = 128;

// Removes whatever stands under the name in the folder, with everything in it.
// Every entry is opened relative to its parent's handle without following a
// link, and removed through that handle: a link or junction goes as such, and
// a folder renamed or exchanged midway takes nothing outside along. Nothing
// when the name is missing. Throws ProgramError naming the entry that cannot
// be removed.
void remove_tree(const FolderHold& folder, const std::filesystem::path& name);

// Makes the name in parent a private folder: whatever stands there and is not
// one (a link, a junction, a file, a folder of someone else's or one that
// others may write) is removed as remove_tree does, and a private folder is
// made in its place (mode 0700 on POSIX). Throws ProgramError when it cannot.
void make_private_folder(const FolderHold& parent, const std::filesystem::path& name);

// read_text_file for the name in the held folder.
std::optional<wxString> read_text_file(const FolderHold& folder, const std::filesystem::path& name) noexcept;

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

// A program in a held folder and its arguments, for the command interpreter.
struct InterpreterCommand {
    std::filesystem::path program;       // a plain file name in the folder
    std::vector<std::string> arguments;  // the program's own fixed words, nothing from outside
};

// Runs the program in the held folder through the system's own command
// interpreter (never one that the environment names) in a hidden window,
// with that folder as its current folder and no input, and drops its
// standard output. The interpreter and the program get the system's own
// folders as their search path (Windows: the system folder, the Windows
// folder and its Wbem; POSIX: /usr/bin:/bin), never the user's; the rest of
// the environment is passed on as it is. The program is named through the
// hold (POSIX: relative to the folder entered through its descriptor;
// Windows: by the folder's final path), protected so that nothing in the
// path can split it or change what runs. The run ends when the interpreter
// ends, even while a program it left behind still holds the output pipe. The
// exit status is not examined. Throws ProgramError when the program is no
// plain file name, or when the interpreter cannot be started, watched or read.
void run_through_interpreter(const FolderHold& folder, const InterpreterCommand& command);

}  // namespace platform
