// A scenario written back as a scenario file: ParseText(WriteScenario(s)) gives s again
// (up to the positions in the file), so a generated game can be kept and replayed.
#pragma once

#include <string>

#include "sim/scenario/scenario.h"

namespace sim::scenario {

std::string WriteScenario(const Scenario& scenario);

}  // namespace sim::scenario
