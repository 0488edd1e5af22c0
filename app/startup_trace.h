#pragma once
// Start-up timing for a measurement build (cmake -DTOLVANE_STARTUP_TRACE=ON):
// startup_mark("step") writes the monotonic clock and the calling thread's CPU
// time, in milliseconds, to the standard error stream. bench/startup.sh sets
// them against the moment the program was started. In a normal build it is empty.

#ifdef TOLVANE_STARTUP_TRACE
#include <time.h>

#include <cstdio>

inline void startup_mark(const char* step)
{
    timespec wall{};
    timespec cpu{};
    clock_gettime(CLOCK_MONOTONIC, &wall);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "startup-mark %.3f %.3f %s\n", wall.tv_sec * 1e3 + wall.tv_nsec / 1e6,
                 cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6, step);
}
#else
inline void startup_mark(const char*) {}
#endif
