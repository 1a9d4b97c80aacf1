#pragma once

#include <vector>

#include "launcher_session.h"
#include "scenario.h"

namespace launcher_sim {

// Plays the steps in order. A wait that times out ends the scenario early. An exit step
// ends this process on the spot, leaving the helper behind.
// Returns whether every wait was met.
bool play_scenario(Launcher_session& session, const std::vector<Step>& steps);

}  // namespace launcher_sim
