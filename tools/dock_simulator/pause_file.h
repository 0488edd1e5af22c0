// Lets a test hold the simulator between its call and its answer, so that it
// can change what the updater finds meanwhile, at a moment it knows.
#pragma once

namespace dock_simulator {

// Waits while the file named by CORVEXA_DOCK_SIM_PAUSE_FILE exists. After two
// minutes it goes on all the same, so that a test that never removes the file
// cannot hold the updater for ever.
void wait_while_paused();

}  // namespace dock_simulator
