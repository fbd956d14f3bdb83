// led: the colour the eyes show at a moment.
#pragma once

#include <optional>

#include "sim/core/duration.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"

namespace sim::scenario::kinds {

// Judges the eye colour as a state at one moment. Parse yields the wanted colour; a State built
// for the moment folds the led records passed to Add into a current colour, and Seen compares that
// with the wanted one and words the finding. Records have to come in time order, since the last
// one added wins.
struct LedKind {
  using Models = std::tuple<LedExpect>;
  static constexpr Timing kTiming = Timing::kState;
  static inline const ExpectationWords kWords{"led",
                                              "an LED expectation",
                                              {},
                                              "expect the other colour instead",
                                              {"`led: red, blue or off`"},
                                              {"{led: blue, at: 3 s}", "{led: red, at: 4 s}", "{led: off, at: 0 s}"}};

  static LedExpect Parse(const YAML::Node& node) {
    const std::string colour = reading::Word(node["led"], {"red", "blue", "off"}, "an eye colour");
    // Whatever is neither red nor blue becomes off, so a colour added to the word list needs its
    // own case here.
    return LedExpect{colour == "red" ? EyeColour::kRed : colour == "blue" ? EyeColour::kBlue : EyeColour::kOff};
  }

  static std::string Write(const LedExpect& led) { return std::string("led: ") + Name(led.colour); }

  static std::string Expected(const LedExpect& led) { return std::string("eyes ") + Name(led.colour); }

  // The colour of the eyes at that moment, from the led records before it.
  class State {
   public:
    State(const LedExpect& led, const ClockTree& clocks, uint64_t at_ns)
        : wanted_(led.colour), clocks_(clocks), at_ns_(at_ns), when_(clocks.FromNanoseconds(at_ns)) {}

    bool Add(const TraceRecord& record, uint64_t) {
      // A record at exactly the moment still counts; a later one leaves the state as it was and
      // returns false.
      if (record.time > when_) return false;
      const auto* seen = record.As<trace::Led>();
      if (seen == nullptr) return true;
      // Both colours lit at once reads as off, the same as neither lit.
      const EyeColour now = seen->red && !seen->blue ? EyeColour::kRed : seen->blue && !seen->red ? EyeColour::kBlue : EyeColour::kOff;
      // A record that repeats the colour keeps the earlier time; an off record that comes first
      // leaves since_ empty, so Seen says "since power-on".
      if (now != colour_) colour_ = now, since_ = record.time;
      return true;
    }

    StateSeen Seen() const {
      return {colour_ == wanted_, std::string("eyes ") + Name(colour_) + " at " + FormatSeconds(at_ns_) +
                                      (since_ ? " (since " + FormatSeconds(clocks_.Nanoseconds(*since_)) + ")" : " (since power-on)")};
    }

   private:
    EyeColour wanted_;
    const ClockTree& clocks_;
    uint64_t at_ns_;
    Cycles when_;
    EyeColour colour_ = EyeColour::kOff;
    std::optional<Cycles> since_;  // the led record that set it; none: off from power-on
  };

 private:
  static const char* Name(EyeColour colour) {
    return colour == EyeColour::kRed ? "red" : colour == EyeColour::kBlue ? "blue" : "off";
  }
};

}  // namespace sim::scenario::kinds
