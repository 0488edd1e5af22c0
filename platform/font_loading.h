#pragma once
// Getting the toolkit's fonts ready while the rest of the start-up runs.

namespace platform {

// Starts the toolkit's loading of its font configuration in the background
// and returns at once. Without it the loading begins only when the first
// window with text is built, which then waits for it. Nothing else changes:
// the toolkit would load the same configuration anyway.
void start_loading_fonts();

}  // namespace platform
