// A picture of a run as an SVG timeline, drawn from the trace records: the game's
// phases, every command byte sent to the follower with its name, the follower's
// answers, the three servos' positions, the eye colour, the button presses and the
// beacon. Readable without knowing the code: every lane is labelled and a legend names
// the command bytes.
#pragma once

#include <string>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"

namespace sim {

struct PictureOptions {
  std::string title = "leader board";
  double width_px = 1400;
};

std::string DrawGamePicture(const std::vector<TraceRecord>& records, const ClockTree& clocks, uint64_t end_ns,
                            const PictureOptions& options = {});

}  // namespace sim
