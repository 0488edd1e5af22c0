#pragma once
// Small pieces shared by the POSIX files of the platform layer.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform.h"

namespace platform::posix {

// Closes a file descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    void reset(int descriptor = -1)
    {
        if (valid())
            close(descriptor_);
        descriptor_ = descriptor;
    }
    int release()
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

private:
    int descriptor_;
};

// A ProgramError with the system's text for the error number.
[[noreturn]] void fail(const std::string& what, int error_number);

inline int fd_of(const FolderHold& folder)
{
    return static_cast<int>(folder.native_handle());
}

// A name that stays inside the folder it is looked up in: not empty, no
// separator, not "." or "..".
bool is_plain_name(const std::filesystem::path& name) noexcept;
// Throws ProgramError naming it when it is not.
void require_plain_name(const std::filesystem::path& name);

// The first text_file_read_limit bytes of an open file as text in the
// locale's encoding; nothing when it is no regular file or cannot be read or
// decoded. Never throws.
std::optional<wxString> read_text_from(int descriptor) noexcept;

}  // namespace platform::posix
