// The expectations' verdicts in the form the picture marks them, so that the picture
// needs nothing of the scenario file.
#pragma once

#include <vector>

#include "sim/board/game_picture.h"
#include "sim/scenario/expectations.h"

namespace leader_sim {

std::vector<sim::PictureExpectation> PictureExpectations(const std::vector<sim::scenario::Outcome>& outcomes);

}  // namespace leader_sim
