// POSIX side of the platform layer: the temporary folder, existence tests and
// reading text files, by path and inside held folders.

#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <wx/strconv.h>

#include "posix_support.h"
#include "program_error.h"

namespace fs = std::filesystem;

namespace platform {

namespace posix {

// Declared [[noreturn]] in posix_support.h, so callers place nothing after it; the message ends in
// the system's text, such as "cannot remove /tmp/x: " followed by the reason for that errno.
void fail(const std::string& what, int error_number)
{
    throw ProgramError(what + ": " + std::strerror(error_number));
}

bool is_plain_name(const fs::path& name) noexcept
{
    const std::string& text = name.native();
    // A '/' would let the name walk into another folder, and "." or ".." would reach the folder
    // itself or its parent. So "a/../b" is refused by the separator test alone.
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

void require_plain_name(const fs::path& name)
{
    if (!is_plain_name(name))
        throw ProgramError("'" + name.string() + "' is no plain name inside a folder");
}

std::optional<wxString> read_text_from(int descriptor) noexcept
{
    try {
        struct stat info {};
        // A failed open reaches here as -1 and yields nothing. fstat judges the file actually
        // opened, not whatever the path names now.
        if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        std::string bytes;
        char buffer[64 * 1024];
        while (bytes.size() < text_file_read_limit) {
            // The last read is shortened so the total never passes the limit: with 100 bytes left
            // below it, wanted is 100.
            const std::size_t wanted = std::min(sizeof buffer, text_file_read_limit - bytes.size());
            const ssize_t count = read(descriptor, buffer, wanted);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        // An empty file is valid, empty text. It must be told apart here because a failed decode
        // below also gives an empty string.
        if (bytes.empty())
            return wxString();
        // wxConvLibc decodes by the current C locale.
        wxString text(bytes.data(), wxConvLibc, bytes.size());
        if (text.empty())
            return std::nullopt;  // not valid in the locale's encoding
        return text;
    } catch (...) {
        return std::nullopt;  // out of memory, say: the file counts as unreadable
    }
}

}  // namespace posix

using posix::Descriptor;

std::optional<fs::path> temp_directory()
{
    // Initialised once. A failure is kept too, so later calls answer nothing without trying again.
    static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
        std::error_code error;
        fs::path path = fs::temp_directory_path(error);
        if (error)
            return std::nullopt;
        return path;
    }();
    return folder;
}

bool is_regular_file(const fs::path& path) noexcept
{
    std::error_code error;
    // The error_code overload turns any error into false. Unlike the held-folder versions, a link
    // is followed.
    return fs::is_regular_file(path, error);
}

bool is_directory(const fs::path& path) noexcept
{
    std::error_code error;
    return fs::is_directory(path, error);
}

namespace {

// O_NOFOLLOW refuses a link; O_NONBLOCK keeps a FIFO planted there from
// holding up the open until somebody writes to it.
constexpr int text_open_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool has_type(const FolderHold& folder, const fs::path& name, mode_t type) noexcept
{
    struct stat info {};
    // With AT_SYMLINK_NOFOLLOW a link reports its own type, so it matches neither a file nor a
    // folder. The name is checked first so "../x" never reaches fstatat.
    return posix::is_plain_name(name) && fstatat(posix::fd_of(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           (info.st_mode & S_IFMT) == type;
}

}  // namespace

std::optional<wxString> read_text_file(const fs::path& path) noexcept
{
    const Descriptor file(open(path.c_str(), text_open_flags));
    return posix::read_text_from(file.get());
}

std::optional<wxString> read_text_file(const FolderHold& folder, const fs::path& name) noexcept
{
    // openat with a separator in the name would reach outside the held folder.
    if (!posix::is_plain_name(name))
        return std::nullopt;
    const Descriptor file(openat(posix::fd_of(folder), name.c_str(), text_open_flags));
    return posix::read_text_from(file.get());
}

bool is_regular_file(const FolderHold& folder, const fs::path& name) noexcept
{
    return has_type(folder, name, S_IFREG);
}

bool is_directory(const FolderHold& folder, const fs::path& name) noexcept
{
    return has_type(folder, name, S_IFDIR);
}

void remove_file(const FolderHold& folder, const fs::path& name)
{
    posix::require_plain_name(name);
    // With flags 0, unlinkat fails on a folder and removes a link itself. ENOENT means the name is
    // already gone.
    if (unlinkat(posix::fd_of(folder), name.c_str(), 0) != 0 && errno != ENOENT)
        posix::fail("cannot remove " + (folder.path() / name).string(), errno);
}

}  // namespace platform
