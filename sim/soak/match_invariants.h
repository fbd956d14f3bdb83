// What every game must show, checked on one run's trace records against the scenario's
// stimuli. Each invariant's exact rule (its tolerances, what counts as a push, a loss,
// a colour in view) is written beside its check in match_invariants.cpp and in
// docs/leader-sim.md. The rules hold for the scenarios the soak makes (pushes whose
// windows do not overlap, console keys outside the harness's key table); a scenario
// with `invariants: match` is checked by the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/game_timeline.h"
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
  uint64_t boot = 1;  // the boot whose game it breaks (1: from the power-on)
};

// Checks the invariants on the records as they come (a listener on the trace), each boot
// (the power-on, then each reset) as a game of its own: the query clock as it goes, the
// rest at the end from the run's timeline (read from the same records) and the console
// lines of the game's texts it keeps. What it keeps grows with what the game did, not
// with the length of the run. `scenario` must outlive it.
class MatchChecker {
 public:
  MatchChecker(const scenario::Scenario& scenario, const ClockTree& clocks);
  MatchChecker(const scenario::Scenario& scenario, const ClockTree&& clocks) = delete;
  void Add(const TraceRecord& record);

  // `end_ns` is where the run stopped: a rule that needs time beyond it (or beyond the
  // reset that ended a boot) is not decided. The breaches come in the order of the
  // invariants, each in the order of the boots and in time order.
  std::vector<Breach> Breaches(const GameTimeline& run, uint64_t end_ns) const;
  // What could not be checked whole: a run that kept less than every record the rules
  // read (more than GameTimeline::kKeptBoots boots, a million commands); empty otherwise.
  std::string Unchecked(const GameTimeline& run) const;

 private:
  // The 0xFF queries of one boot as one chain from its first (Breaches tells the rule).
  struct QueryChain {
    uint64_t boot_ns = 0;
    std::optional<uint64_t> until_ns;  // the reset that ended the boot
    std::optional<uint64_t> first, next;
    uint64_t previous = 0;
    std::vector<Breach> breaks;  // the chain's, in time order
    std::vector<uint64_t> extra;  // queries off the chain, owed to keys
    bool full = false;            // more than kKeptPerBoot of either

    void Add(uint64_t ns);
  };
  static constexpr size_t kKeptPerBoot = 4096;

  const scenario::Scenario& scenario_;
  const ClockTree& clocks_;
  std::vector<QueryChain> chains_;  // of the first GameTimeline::kKeptBoots boots
  uint64_t boots_ = 1;
  std::vector<std::pair<uint64_t, std::string>> lines_;  // the console lines of a text a game owes, without their line end
  // The first colour the eyes showed in each boot kept.
  std::vector<std::optional<std::pair<uint64_t, bool>>> first_colour_;  // (ns, blue)
};

// The same on records already made.
std::vector<Breach> CheckMatch(const scenario::Scenario& scenario, const std::vector<TraceRecord>& records,
                               const ClockTree& clocks, uint64_t end_ns);

}  // namespace sim::soak
