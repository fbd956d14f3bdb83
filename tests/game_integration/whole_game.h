// A whole game on the board, as a script of stimuli at exact virtual times: the first
// Load press starts the game, the red beacon comes into view, the Dunk button asks for
// dunk mode, the follower reports its target twice, load mode is asked for again, the
// beacon is lost for a while, and the game runs out at 138 s. The benchmark plays it for
// its figures and compares its traces with and without fast-forward.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/board/leader_board.h"

namespace gamescript {

using sim::kMs;
using sim::kS;

struct Step {
  uint64_t at_ns;
  std::function<void(sim::LeaderBoard&)> act;
};

inline constexpr double kRedBeaconHz = 3333;
inline constexpr uint64_t kWholeGameNs = 140 * kS;

inline std::vector<Step> WholeGame() {
  using Board = sim::LeaderBoard;
  return {
      {500 * kMs, [](Board& b) { b.load_button().PressFor(30 * kMs, 2 * kMs); }},
      {2 * kS, [](Board& b) { b.beacon().Set({.hz = kRedBeaconHz, .jitter = 0.002}); }},
      {5 * kS, [](Board& b) { b.dunk_button().PressFor(150 * kMs, 3 * kMs); }},
      {8 * kS, [](Board& b) { b.follower().QueueAnswer(0x04, 1); }},
      {12 * kS, [](Board& b) { b.Type("b"); }},
      {30 * kS, [](Board& b) { b.load_button().PressFor(40 * kMs); }},
      {60 * kS, [](Board& b) { b.beacon().Off(); }},
      {61'200 * kMs, [](Board& b) { b.beacon().Set({.hz = kRedBeaconHz, .jitter = 0.002}); }},
      {90 * kS, [](Board& b) { b.dunk_button().PressFor(120 * kMs, 2 * kMs); }},
      {95 * kS, [](Board& b) { b.follower().QueueAnswer(0x04, 2); }},
      {131 * kS, [](Board& b) { b.beacon().Off(); }},
  };
}

// Each step fires inside the simulation at its exact time; keep the script alive while
// the board runs.
class Script {
 public:
  Script(sim::LeaderBoard& board, std::vector<Step> steps) : board_(board), steps_(std::move(steps)) {
    sim::Chip& chip = board_.chip();
    for (const Step& step : steps_) {
      auto event = std::make_unique<sim::TimedEvent>(chip.scheduler(), [this, &step] { step.act(board_); });
      event->ScheduleAt(chip.clocks().FromNanoseconds(step.at_ns));
      events_.push_back(std::move(event));
    }
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

 private:
  sim::LeaderBoard& board_;
  std::vector<Step> steps_;
  std::vector<std::unique_ptr<sim::TimedEvent>> events_;
};

}  // namespace gamescript
