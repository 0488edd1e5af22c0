/*
 * Unblocks a reader waiting to open a FIFO by briefly opening its write end, trying every 10 ms
 * until a reader exists or the timeout passes.
 */
#include "fifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace fs = std::filesystem;

bool release_fifo_reader(const fs::path& fifo, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Without a reader, a non-blocking open for writing fails (ENXIO).
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Opening and closing at once is enough: the reader's open returns as soon as any writer
        // appears.
        if (writer >= 0) {
            close(writer);
            return true;
        }
        // The deadline is checked only after a failed attempt, so a zero timeout still tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
