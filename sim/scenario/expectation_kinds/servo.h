// servo: the pulse width a servo received: changed to it in a window (an event), or the
// last one it received before a moment (a state, with at).
#pragma once

#include <cmath>
#include <cstdio>
#include <optional>

#include "sim/core/duration.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/scenario_writing.h"

namespace sim::scenario::kinds {

// Checks a servo's pulse width in two ways that share one tolerance, Near. As an event, Matches
// tests a single servo record for channel and width. As a state, State keeps the latest width its
// channel received up to the moment, and Seen judges that one. Parse supplies the channel and
// width both ways use, and Text gives the expected and the seen width the same wording.
struct ServoKind {
  using Models = std::tuple<ServoExpect>;
  static constexpr Timing kTiming = Timing::kEventOrState;
  static inline const ExpectationWords kWords{
      "servo",
      "a servo expectation",
      {"width_us"},
      "give a window instead of at for a width that must not be set",
      {"`servo: 1, 2 or 4`"},
      {"{servo: 4, width_us: 674.8, at: 5 s}", "{servo: 1, width_us: 2250, within: [4.9995 s, 5.0005 s]}",
       "{servo: 4, width_us: 2250, within: [5 s, 9 s], never: true}"}};

  static ServoExpect Parse(const YAML::Node& node) {
    using namespace reading;
    const int channel = static_cast<int>(Integer(node["servo"], "a servo channel: 1, 2 or 4", 1, 4));
    // The range 1 to 4 lets 3 through, so it is refused separately.
    if (channel == 3) Refuse(node["servo"], "expected a servo channel: 1, 2 or 4, got 3 (no servo on OC3)");
    if (!node["width_us"]) Refuse(node, "a servo expectation needs width_us: MICROSECONDS");
    return ServoExpect{channel, Number(node["width_us"], "a pulse width in microseconds", 0, 20000)};
  }

  static std::string Write(const ServoExpect& servo) {
    return "servo: " + std::to_string(servo.channel) + ", width_us: " + writing::Shortest(servo.width_us);
  }

  static std::string Expected(const ServoExpect& servo) { return Text(servo.channel, servo.width_us); }

  using Record = trace::Servo;
  static bool Matches(const ServoExpect& servo, const trace::Servo& seen) {
    return seen.channel == servo.channel && Near(seen.width_us, servo.width_us);
  }
  static std::string Show(const trace::Servo& seen) {
    char width[32];
    std::snprintf(width, sizeof width, "%.1f", seen.width_us);
    return " " + std::to_string(seen.channel) + " width " + width + " us";
  }

  // The width the servo received last before that moment.
  class State {
   public:
    State(const ServoExpect& servo, const ClockTree&, uint64_t at_ns) : servo_(servo), at_ns_(at_ns) {}

    bool Add(const TraceRecord& record, uint64_t ns) {
      // Compared in nanoseconds, so no clock conversion is needed; a record at exactly at_ns_
      // still counts.
      if (ns > at_ns_) return false;
      const auto* seen = record.As<trace::Servo>();
      // Records of other kinds or channels are passed over; each match overwrites the one before,
      // so records must come in time order.
      if (seen != nullptr && seen->channel == servo_.channel) {
        width_ = seen->width_us;
        measured_ns_ = ns;
      }
      return true;
    }

    StateSeen Seen() const {
      // With no pulse seen the expectation is unmet whatever width it names, even 0.
      if (!width_) return {false, "no pulse on that servo yet"};
      return {Near(*width_, servo_.width_us), Text(servo_.channel, *width_) + " (reported at " + FormatSeconds(measured_ns_) + ")"};
    }

   private:
    ServoExpect servo_;
    uint64_t at_ns_;
    std::optional<double> width_;
    // Holds a real time once width_ is set; Seen returns before using it otherwise.
    uint64_t measured_ns_ = 0;
  };

 private:
  // The bound is strict: for an expected 2250, a width of 2249.75 passes and 2250.5 does not.
  static bool Near(double width_us, double expected_us) { return std::fabs(width_us - expected_us) < 0.5; }
  static std::string Text(int channel, double width_us) {
    char text[96];
    std::snprintf(text, sizeof text, "servo %d width %.1f us", channel, width_us);
    return text;
  }
};

}  // namespace sim::scenario::kinds
