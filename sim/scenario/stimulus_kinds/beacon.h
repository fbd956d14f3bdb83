// beacon: the square wave the beacon sensor sees from now on, or none.
#pragma once

#include "sim/board/leader_board.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/scenario_writing.h"

namespace sim::scenario::kinds {

// Carries a beacon change from its YAML node to a Beacon, back to text and onto the board, with a
// frequency of 0 standing for off throughout. Parse and Write agree that jitter and dropout are 0
// unless given: what Write leaves out, Parse fills in.
struct BeaconKind {
  using Models = std::tuple<Beacon>;
  static inline const StimulusWords kWords{
      "beacon", "a beacon change", {"jitter", "dropout"}, {"`beacon: FREQUENCY` or `beacon: off`"},
      {"{at: 2 s, beacon: 3333 Hz, jitter: 0.01, dropout: 0.05}", "{at: 3 s, beacon: 909 Hz}", "{at: 4 s, beacon: off}"}};

  static Stimulus::Action Parse(const YAML::Node& node) {
    using namespace reading;
    Beacon beacon{Frequency(node["beacon"]), 0, 0};
    if (node["jitter"]) beacon.jitter = Number(node["jitter"], "the jitter (a fraction of a period)", 0, 0.5);
    if (node["dropout"]) beacon.dropout = Number(node["dropout"], "the dropout probability", 0, 1);
    return beacon;
  }

  static std::string Write(const Beacon& beacon) {
    // Shortest may choose an exponent: 1000000 becomes 1e+06 Hz, which std::stod in Frequency
    // reads back whole. The unit is Hz even where the file said kHz.
    std::string text = "beacon: " + (beacon.hz > 0 ? writing::Shortest(beacon.hz) + " Hz" : std::string("off"));
    if (beacon.jitter != 0) text += ", jitter: " + writing::Shortest(beacon.jitter);
    if (beacon.dropout != 0) text += ", dropout: " + writing::Shortest(beacon.dropout);
    return text;
  }

  static void Apply(const Beacon& beacon, LeaderBoard& board) { board.beacon().Set({beacon.hz, beacon.jitter, beacon.dropout}); }

 private:
  // std::stod reads the number and reports in used where it stopped; the rest, less its leading
  // spaces, is the unit. For 3.5 kHz used is 3, the unit is kHz and the result 3500.
  static double Frequency(const YAML::Node& node) {
    using namespace reading;
    const std::string& text = Scalar(node, "a beacon frequency such as \"3333 Hz\" or off").Scalar();
    if (Lower(text) == "off") return 0;
    size_t used = 0;
    double value = 0;
    try {
      value = std::stod(text, &used);
    } catch (...) {
      // std::stod throws on text without a leading number and on one outside a double's range;
      // used = 0 sends both to the refusal below.
      used = 0;
    }
    std::string unit = used == 0 ? "" : text.substr(used);
    while (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
    double scale = 0;
    // Any letter case: no other unit of this scale reads like hz or khz (mHz and MHz are not taken).
    if (Lower(unit) == "hz") scale = 1;
    else if (Lower(unit) == "khz") scale = 1000;
    if (used == 0 || scale == 0) Refuse(node, "expected a beacon frequency such as \"3333 Hz\" or off, got \"" + text + "\"");
    value *= scale;
    // Written as !(value > 0) so that nan, which std::stod accepts, is refused as well.
    if (!(value > 0) || value > 1e6) Refuse(node, "beacon frequency must be above 0 and at most 1 MHz, got " + text);
    return value;
  }
};

}  // namespace sim::scenario::kinds
