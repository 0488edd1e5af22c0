#pragma once
// A FIFO stands where the unpacking writes its archive, so that a test holds
// the worker at that point until it drains the FIFO.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

// Reads the FIFO to its end while the writer writes into it; the byte count,
// or nothing when no writer came in time.
std::optional<std::size_t> drain_fifo(const std::filesystem::path& fifo, std::chrono::seconds timeout);
