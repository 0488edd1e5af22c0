#include "fifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <future>

namespace fs = std::filesystem;

// Reads a FIFO to its end while the worker writes the archive into it; the
// byte count, or nothing when no writer came in time.
std::optional<std::size_t> drain_fifo(const fs::path& fifo, std::chrono::seconds timeout)
{
    auto reader = std::async(std::launch::async, [fifo] {
        const int fd = open(fifo.c_str(), O_RDONLY);  // waits for the writer
        std::size_t total = 0;
        char buffer[64 * 1024];
        ssize_t count = 0;
        while ((count = read(fd, buffer, sizeof buffer)) > 0)
            total += static_cast<std::size_t>(count);
        close(fd);
        return total;
    });
    if (reader.wait_for(timeout) == std::future_status::ready)
        return reader.get();
    const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the reader's open return
    close(release);
    return std::nullopt;
}
