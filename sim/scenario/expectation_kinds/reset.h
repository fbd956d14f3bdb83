// reset: the processor reset (a `reset` record), for whatever cause.
#pragma once

#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"

namespace sim::scenario::kinds {

struct ResetExpectKind {
  using Models = std::tuple<ResetExpect>;
  static constexpr Timing kTiming = Timing::kEvent;
  static inline const ExpectationWords kWords{
      "reset", "a reset expectation", {}, "", {"`reset: true`"}, {"{reset: true, never: true}", "{reset: true, after: 1 s, count: 2}"}};

  static ResetExpect Parse(const YAML::Node& node) {
    using namespace reading;
    // Any value once meant a reset to look for: false must not read as the opposite of itself.
    const YAML::Node& value = node["reset"];
    if (value.IsScalar() && Lower(value.Scalar()) == "false") {
      Refuse(value, "reset: false would still look for a reset; for none, write {reset: true, never: true}");
    }
    Word(value, {"true"}, "reset");
    return ResetExpect{};
  }

  static std::string Write(const ResetExpect&) { return "reset: true"; }

  static std::string Expected(const ResetExpect&) { return "a processor reset"; }

  using Record = trace::Reset;
  static bool Matches(const ResetExpect&, const trace::Reset&) { return true; }
  static std::string Show(const trace::Reset& reset) { return " (" + reset.cause + ")"; }
};

}  // namespace sim::scenario::kinds
