// Output Compare 1 to 5 in PWM mode: OCxCON, OCxR, OCxRS.
//
// With ON = 1 and OCM = 110 or 111 the unit drives its output function (OC1-OC5,
// routed to pins by PPS) from its time base, Timer 2 (OCTSEL = 0) or Timer 3
// (OCTSEL = 1):
//   - at each period start (the timer's match, TMR back to 0) OCxRS is copied to OCxR
//     and the output goes high, unless OCxR is 0 (the output stays low);
//   - when TMR reaches OCxR the output goes low. An OCxR above PR never matches, so
//     the output stays high for the whole period.
// So the output is high for OCxR counts of every period of PR + 1 counts. A new OCxRS
// shows from the next period; a write to OCxR acts on the running period.
// The copy at the period start is what the facts mark as not confirmed in the data
// sheet text. When the unit is switched on the output starts low and the first period
// start brings it high. A stopped time base freezes the output.
//
// Not modelled (a trace record names them when used): the other compare modes
// (OCM = 001 to 101; the unit then drives nothing), the fault input of mode 111 (it
// behaves as 110 and OCFLT stays 0) and 32-bit compare (OC32). In PWM mode the unit
// raises no OCxIF of its own; the timer's flag marks the period.
#pragma once

#include <cstdint>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pps.h"
#include "sim/peripherals/timer.h"
#include "sim/peripherals/unmodelled_bits.h"

namespace sim {

struct OutputCompareInstance {
  const char* con;
  const char* r;
  const char* rs;
  OutputFunction output;
};

inline constexpr OutputCompareInstance kOutputCompares[5] = {
    {"OC1CON", "OC1R", "OC1RS", OutputFunction::kOC1}, {"OC2CON", "OC2R", "OC2RS", OutputFunction::kOC2},
    {"OC3CON", "OC3R", "OC3RS", OutputFunction::kOC3}, {"OC4CON", "OC4R", "OC4RS", OutputFunction::kOC4},
    {"OC5CON", "OC5R", "OC5RS", OutputFunction::kOC5},
};

class OutputCompare {
 public:
  OutputCompare(ChipContext context, Pps& pps, Timer& timer2, Timer& timer3, const OutputCompareInstance& instance);
  OutputCompare(const OutputCompare&) = delete;
  OutputCompare& operator=(const OutputCompare&) = delete;
  void Reset();

  bool pwm_active() const;
  // The unit's output level (meaningful while pwm_active()).
  bool output() const { return output_; }

 private:
  Timer& time_base() const;
  void OnControlWritten(uint32_t old_value, uint32_t new_value);
  void OnPeriodStart(const Timer& timer);
  void ScheduleCompare();
  void OnCompare();
  void SetOutput(bool level);
  void UpdateOutput();

  ChipContext context_;
  Pps& pps_;
  Timer& timer2_;
  Timer& timer3_;
  const OutputCompareInstance& instance_;
  Register* con_;
  Register* r_;
  Register* rs_;
  UnmodelledBits unmodelled_;
  bool output_ = false;
  bool other_mode_noted_ = false;
  TimedEvent compare_;
};

}  // namespace sim
