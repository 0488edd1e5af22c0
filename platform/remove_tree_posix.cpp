// Removing a folder tree through descriptors only: each entry is opened
// relative to its parent's descriptor without following a link and removed
// relative to that parent, so a folder renamed, exchanged or replaced by a
// link midway never leads the removal outside the tree.

#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "posix_support.h"
#include "program_error.h"

namespace fs = std::filesystem;

namespace platform {

using posix::Descriptor;
using posix::fail;

namespace {

struct DirectoryCloser {
    void operator()(DIR* listing) const { closedir(listing); }
};

// The names in the open folder. Listed once: whatever appears later is not
// ours to chase, and the folder's removal then fails and says so.
std::vector<std::string> names_in(int folder, const fs::path& shown)
{
    // fdopendir takes the descriptor over; a copy keeps ours for the removals.
    const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        fail("cannot list " + shown.string(), errno);
    const std::unique_ptr<DIR, DirectoryCloser> listing(fdopendir(copy));
    if (!listing) {
        const int error = errno;
        close(copy);
        fail("cannot list " + shown.string(), error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (entry == nullptr)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (errno != 0)
        fail("cannot list " + shown.string(), errno);
    return names;
}

bool is_folder_at(int parent, const char* name)
{
    struct stat status {};
    return fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Removes the entry of that name in the parent folder with everything in it.
// depth counts the folders above it inside the tree; shown is its path, for
// messages only.
void remove_entry(int parent, const std::string& name, const fs::path& shown, int depth)
{
    // Anything but a folder (a file, a link, a FIFO...) goes as it is.
    if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if ((errno != EISDIR && errno != EPERM) || !is_folder_at(parent, name.c_str()))
        fail("cannot remove " + shown.string(), errno);
    if (depth >= remove_tree_depth_limit)
        throw ProgramError("cannot remove " + shown.string() + ": folders nested deeper than " +
                           std::to_string(remove_tree_depth_limit) + " levels");

    const Descriptor folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno == ENOENT)
            return;  // gone meanwhile
        if (errno == ENOTDIR || errno == ELOOP) {
            // Replaced by a file or a link since the check: that goes as it is.
            if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
                return;
        }
        fail("cannot open " + shown.string(), errno);
    }
    for (const std::string& child : names_in(folder.get(), shown))
        remove_entry(folder.get(), child, shown / child, depth + 1);
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return;
    // The name was given to a file or a link while the folder was emptied
    // through its descriptor: that goes as it is.
    if (errno != ENOTDIR || unlinkat(parent, name.c_str(), 0) != 0)
        fail("cannot remove " + shown.string(), errno);
}

}  // namespace

void remove_tree(const FolderHold& folder, const fs::path& name)
{
    posix::require_plain_name(name);
    remove_entry(posix::fd_of(folder), name.native(), folder.path() / name, 0);
}

}  // namespace platform
