// A picture of a run as an SVG timeline, drawn from the trace records: the game's
// phases, every command byte sent to the follower with its name, the follower's
// answers, the three servos' positions, the eye colour, the button presses, the beacon,
// the console lines and the expectations that failed. Readable without knowing the code:
// every lane is labelled, legends name the phases and the command bytes, labels that
// would overlap are left out (the marks keep their text on hover).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/game_timeline.h"
#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"

namespace sim {

// An expectation's verdict as the picture shows it: the failed and undecided ones are
// marked over their window, the passed ones counted.
struct PictureExpectation {
  enum class Verdict { kPassed, kFailed, kUndecided };
  Verdict verdict;
  uint64_t from_ns;
  uint64_t to_ns;  // inclusive; UINT64_MAX: to the end of the run
  int line;        // in the scenario file
  std::string text;  // what was expected and what happened
};

struct PictureOptions {
  std::string title = "leader board";
  double width_px = 1400;
  // The part of the run to draw (nanoseconds from power-on); none: all of it.
  std::optional<uint64_t> from_ns, to_ns;
  std::vector<PictureExpectation> expectations;
};

std::string DrawGamePicture(const std::vector<TraceRecord>& records, const ClockTree& clocks, uint64_t end_ns,
                            const PictureOptions& options = {});
// The same from a timeline already read from the records.
std::string DrawGamePicture(const GameTimeline& run, uint64_t end_ns, const PictureOptions& options = {});

}  // namespace sim
