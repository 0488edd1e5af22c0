/*
 * Lets a test hold a simulator call by creating the pause file, and release it by deleting it.
 */
#include "pause_file.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "environment_knobs.h"

namespace dock_simulator {

void wait_while_paused()
{
    const auto pause_file = path_from_environment(kPauseFileVariable);
    if (!pause_file)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::error_code error;
    // An error from exists counts as no file; after two minutes the wait ends even if the file
    // remains.
    while (std::filesystem::exists(*pause_file, error) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace dock_simulator
