// press: a button pressed, held and released, with contact bounce.
#pragma once

#include "sim/board/leader_board.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/scenario_writing.h"

namespace sim::scenario::kinds {

// Converts between the press keys of a stimulus and a Press, whose times are in nanoseconds, and
// pushes the chosen button on the board.
struct PressKind {
  using Models = std::tuple<Press>;
  static inline const StimulusWords kWords{
      "press", "a press", {"hold", "bounce"}, {"`press: dunk` or `press: load`"},
      {"{at: 0.5 s, press: load, hold: 30 ms, bounce: 2.5 ms}", "{at: 1 s, press: dunk, hold: 150 ms}"}};

  static Stimulus::Action Parse(const YAML::Node& node) {
    using namespace reading;
    const std::string which = Word(node["press"], {"dunk", "load"}, "a button");
    // A press without further keys is held for 150 ms and does not bounce. Word is given only dunk
    // and load, so whatever is not dunk is load.
    Press press{which == "dunk" ? Button::kDunk : Button::kLoad, 150'000'000, 0};
    if (node["hold"]) press.hold_ns = Duration(node["hold"], "the hold time");
    if (node["bounce"]) press.bounce_ns = Duration(node["bounce"], "the bounce time");
    // Compared after both defaults are settled: bounce: 200 ms without a hold is refused against
    // the default 150 ms. The bounce node is sure to exist here, since the default bounce of 0
    // exceeds no hold.
    if (press.bounce_ns > press.hold_ns) Refuse(node["bounce"], "the bounce time is longer than the hold time");
    return press;
  }

  static std::string Write(const Press& press) {
    std::string text = std::string("press: ") + (press.button == Button::kDunk ? "dunk" : "load");
    // The hold is written even when it equals the default, so the text does not depend on the 150
    // ms in Parse.
    text += ", hold: " + writing::Milliseconds(press.hold_ns);
    if (press.bounce_ns != 0) text += ", bounce: " + writing::Milliseconds(press.bounce_ns);
    return text;
  }

  static void Apply(const Press& press, LeaderBoard& board) {
    PushButton& button = press.button == Button::kDunk ? board.dunk_button() : board.load_button();
    button.PressFor(press.hold_ns, press.bounce_ns);
  }
};

}  // namespace sim::scenario::kinds
