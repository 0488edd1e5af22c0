// POSIX side of held folders and the files in them: everything goes through
// descriptors, each name opened relative to its folder's descriptor without
// following a link, so a path swapped after a check is never written, hashed,
// entered or run.

#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "posix_support.h"
#include "program_error.h"

namespace fs = std::filesystem;

namespace platform {

using posix::Descriptor;
using posix::fail;
using posix::fd_of;

namespace {

constexpr int folder_open_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool is_private(const struct stat& folder)
{
    return S_ISDIR(folder.st_mode) && folder.st_uid == geteuid() && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The descriptor of the private folder of that name in the parent, else -1.
// A FIFO there cannot hold up the open: O_DIRECTORY refuses it first.
int open_private_folder(int parent, const fs::path& name)
{
    Descriptor folder(openat(parent, name.c_str(), folder_open_flags | O_NOFOLLOW));
    struct stat status {};
    if (!folder.valid() || fstat(folder.get(), &status) != 0 || !is_private(status))
        return -1;
    return folder.release();
}

// A regular file's descriptor. In a private folder nobody else can have put a
// FIFO or a device, so the open needs no guard against one that never returns.
int open_regular_file(int folder, const fs::path& name)
{
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open " + name.string(), errno);
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        throw ProgramError(name.string() + " is no regular file");
    }
    return fd;
}

}  // namespace

FolderHold::FolderHold(fs::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

FolderHold::FolderHold(FolderHold&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_)
{
    other.handle_ = -1;
}

FolderHold::~FolderHold()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

FolderHold FolderHold::any_folder(const fs::path& path)
{
    const int fd = open(path.c_str(), folder_open_flags);
    if (fd < 0)
        fail("cannot open the folder " + path.string(), errno);
    return FolderHold(path, fd);
}

FolderHold FolderHold::private_folder(const FolderHold& parent, const fs::path& name)
{
    posix::require_plain_name(name);
    const int fd = open_private_folder(fd_of(parent), name);
    if (fd < 0)
        throw ProgramError((parent.path() / name).string() + " is no folder of this program's own");
    return FolderHold(parent.path() / name, fd);
}

FolderHold FolderHold::current_folder()
{
    const int fd = open(".", folder_open_flags);
    if (fd < 0)
        fail("cannot open the current folder", errno);
    // Only for messages: the hold, not this path, is how the folder is reached.
    std::error_code error;
    fs::path path = fs::current_path(error);
    return FolderHold(error ? fs::path(".") : std::move(path), fd);
}

void FolderHold::enter() const
{
    if (fchdir(static_cast<int>(handle_)) != 0)
        fail("cannot enter " + path_.string(), errno);
}

const FolderHold& temp_folder()
{
    // A failed initialisation throws and is tried again on the next call.
    static const FolderHold held = [] {
        const std::optional<fs::path> path = temp_directory();
        if (!path)
            throw ProgramError("the temporary folder cannot be determined");
        return FolderHold::any_folder(*path);
    }();
    return held;
}

void make_private_folder(const FolderHold& parent, const fs::path& name)
{
    posix::require_plain_name(name);
    const fs::path shown = parent.path() / name;
    if (Descriptor(open_private_folder(fd_of(parent), name)).valid())
        return;
    remove_tree(parent, name);
    if (mkdirat(fd_of(parent), name.c_str(), 0700) != 0)
        fail("cannot create " + shown.string(), errno);
    const Descriptor made(open_private_folder(fd_of(parent), name));
    if (!made.valid())
        throw ProgramError(shown.string() + " was replaced while it was made");
    // The umask may have taken bits away; the owner needs them all.
    if (fchmod(made.get(), 0700) != 0)
        fail("cannot set the permissions of " + shown.string(), errno);
}

FileHold::FileHold(const FolderHold& folder, const fs::path& name) : handle_(-1)
{
    posix::require_plain_name(name);
    handle_ = open_regular_file(fd_of(folder), name);
}

FileHold::FileHold(const fs::path& path) : handle_(open_regular_file(AT_FDCWD, path)) {}

FileHold::~FileHold()
{
    close(static_cast<int>(handle_));
}

std::size_t FileHold::read_at(std::uint64_t offset, void* buffer, std::size_t size) const
{
    for (;;) {
        const ssize_t count = pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            fail("cannot read a held file", errno);
    }
}

NewFile::NewFile(const FolderHold& folder, const fs::path& name) : path_(folder.path() / name), handle_(-1)
{
    posix::require_plain_name(name);
    const int folder_fd = fd_of(folder);
    if (unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT)
        fail("cannot replace " + path_.string(), errno);
    handle_ = openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle_ < 0)
        fail("cannot create " + path_.string(), errno);
}

NewFile::~NewFile()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

void NewFile::write(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t count = ::write(static_cast<int>(handle_), bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            fail("cannot write " + path_.string(), count < 0 ? errno : EIO);
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
}

void NewFile::finish(unsigned mode)
{
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    const bool permitted = fchmod(fd, static_cast<mode_t>(mode & 0777)) == 0;
    const int permission_error = errno;
    if (close(fd) != 0)
        fail("cannot write " + path_.string(), errno);
    if (!permitted)
        fail("cannot set the permissions of " + path_.string(), permission_error);
}

}  // namespace platform
