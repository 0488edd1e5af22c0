// POSIX side of the firmware folder: everything goes through descriptors
// opened without following links, so a path swapped after a check is never
// written, hashed or entered.

#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "program_error.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& what, int error_number)
{
    throw ProgramError(what + ": " + std::strerror(error_number));
}

int fd_of(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

bool is_private(const struct stat& folder)
{
    return S_ISDIR(folder.st_mode) && folder.st_uid == geteuid() && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder's descriptor when the path names a private folder, else -1.
int open_private_folder(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !is_private(status)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A regular file's descriptor. In a private folder nobody else can have put a
// FIFO or a device, so the open needs no guard against one that never returns.
int open_regular_file(int folder_fd, const fs::path& name)
{
    const int fd = openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

FolderHold::FolderHold(const fs::path& path) : path_(path), handle_(open_private_folder(path))
{
    if (handle_ < 0)
        throw ProgramError(path.string() + " is no folder of this program's own");
}

FolderHold::~FolderHold()
{
    close(fd_of(handle_));
}

void FolderHold::enter() const
{
    if (fchdir(fd_of(handle_)) != 0)
        fail("cannot enter " + path_.string(), errno);
}

void make_private_folder(const fs::path& path)
{
    const int existing = open_private_folder(path);
    if (existing >= 0) {
        close(existing);
        return;
    }
    // remove_all removes a link as a link and walks a folder through
    // descriptors, so nothing outside the path is touched.
    fs::remove_all(path);
    if (mkdir(path.c_str(), 0700) != 0)
        fail("cannot create " + path.string(), errno);
    const int made = open_private_folder(path);
    if (made < 0)
        throw ProgramError(path.string() + " was replaced while it was made");
    // The umask may have taken bits away; the owner needs them all.
    const int changed = fchmod(made, 0700);
    close(made);
    if (changed != 0)
        fail("cannot set the permissions of " + path.string(), errno);
}

FileHold::FileHold(const FolderHold& folder, const fs::path& name)
    : handle_(open_regular_file(fd_of(folder.handle_), name))
{
}

FileHold::FileHold(const fs::path& path) : handle_(open_regular_file(AT_FDCWD, path)) {}

FileHold::~FileHold()
{
    close(fd_of(handle_));
}

std::size_t FileHold::read_at(std::uint64_t offset, void* buffer, std::size_t size) const
{
    for (;;) {
        const ssize_t count = pread(fd_of(handle_), buffer, size, static_cast<off_t>(offset));
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            fail("cannot read a held file", errno);
    }
}

NewFile::NewFile(const FolderHold& folder, const fs::path& name) : path_(folder.path() / name), handle_(-1)
{
    const int folder_fd = fd_of(folder.handle_);
    if (unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT)
        fail("cannot replace " + path_.string(), errno);
    handle_ = openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle_ < 0)
        fail("cannot create " + path_.string(), errno);
}

NewFile::~NewFile()
{
    if (handle_ >= 0)
        close(fd_of(handle_));
}

void NewFile::write(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t count = ::write(fd_of(handle_), bytes, size);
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
    const int fd = fd_of(handle_);
    handle_ = -1;
    const bool permitted = fchmod(fd, static_cast<mode_t>(mode & 0777)) == 0;
    const int permission_error = errno;
    if (close(fd) != 0)
        fail("cannot write " + path_.string(), errno);
    if (!permitted)
        fail("cannot set the permissions of " + path_.string(), permission_error);
}

}  // namespace platform
