#pragma once
// A path that one thread writes and another reads, guarded by its own lock so
// a reader sees either the empty path or the whole new one.

#include <filesystem>
#include <mutex>

class GuardedPath {
public:
    std::filesystem::path get() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(const std::filesystem::path& value)
    {
        std::lock_guard lock(mutex_);
        value_ = value;
    }

private:
    mutable std::mutex mutex_;
    std::filesystem::path value_;
};
