#pragma once
// A FIFO stands where the unpacking opens the flashing tool in its own
// firmware folder, so that a test holds the worker at that point until it
// lets the worker's open return.

#include <chrono>
#include <filesystem>

// Waits until a reader has the FIFO open (is waiting in its open), then opens
// and closes the writing end, which lets that open return; false when no
// reader came in time.
bool release_fifo_reader(const std::filesystem::path& fifo, std::chrono::seconds timeout);
