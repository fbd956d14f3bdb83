// reset: the reset pin (MCLR) pulled low, so the chip starts again.
#pragma once

#include "sim/board/leader_board.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"

namespace sim::scenario::kinds {

// Handles a stimulus without data: ResetPin carries no value, so Parse only checks the word, Write
// gives a fixed text and Apply pulls the board's reset.
struct ResetKind {
  using Models = std::tuple<ResetPin>;
  static inline const StimulusWords kWords{"reset", "a reset", {}, {"`reset: mclr`"}, {"{at: 12 s, reset: mclr}"}};

  static Stimulus::Action Parse(const YAML::Node& node) {
    using namespace reading;
    const std::string& pin = Scalar(node["reset"], "reset: mclr (the reset pin)").Scalar();
    // The match is exact, so MCLR in capitals is refused, and the message shows the word that was
    // found.
    if (pin != "mclr") Refuse(node["reset"], "expected reset: mclr (the reset pin), got \"" + pin + "\"");
    return ResetPin{};
  }

  static std::string Write(const ResetPin&) { return "reset: mclr"; }

  static void Apply(const ResetPin&, LeaderBoard& board) { board.PullReset(); }
};

}  // namespace sim::scenario::kinds
