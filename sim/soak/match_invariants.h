// What every game must show, checked on one run's trace records against the scenario's
// stimuli. Each invariant's exact rule (its tolerances, what counts as a push, a loss,
// a colour in view) is written beside its check in match_invariants.cpp and in
// docs/leader-sim.md. The rules hold for the scenarios the soak makes (pushes whose
// windows do not overlap, console keys outside the harness's key table); a scenario
// with `invariants: match` is checked by the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"
#include "sim/scenario/scenario.h"

namespace sim::soak {

inline constexpr uint64_t kGameNs = 138'000'000'000;  // from the 0x10 to the 0x09

enum class Invariant : uint8_t {
  kGameClock = 1,    // one 0x10, one 0x09, 138 s apart
  kPushes,           // one command per push the leader accepts, none that no push explains
  kLossReported,     // a loss of the beacon while aligned gives 0x08
  kOtherColour,      // a colour (the eyes' first, a 0x01) only from a beacon of its band
  kQueryClock,       // 0xFF every 100 ms for the whole run
  kDunkAtRest,       // the dunk servo back at rest after every 0x05
  kNoReset,          // the processor never resets
  kQuietAfterEnd,    // only queries after the 0x09
  kGameLines,        // the console lines of what the game did
};
inline constexpr int kInvariantCount = 9;

// "game clock", "pushes", ...
std::string_view NameOf(Invariant invariant);

struct Breach {
  Invariant invariant;
  uint64_t at_ns;    // where it shows in the run
  std::string what;  // what was expected and what happened
};

// `end_ns` is where the run stopped: a rule that needs time beyond it is not decided.
// The breaches come in the order of the invariants, each in time order.
std::vector<Breach> CheckMatch(const scenario::Scenario& scenario, const std::vector<TraceRecord>& records,
                               const ClockTree& clocks, uint64_t end_ns);

}  // namespace sim::soak
