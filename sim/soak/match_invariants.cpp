#include "sim/soak/match_invariants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <variant>

#include "board/follower_link.h"
#include "sim/board/game_timeline.h"

namespace sim::soak {
namespace {

using scenario::Beacon;
using scenario::Button;
using scenario::Keys;
using scenario::Press;
using scenario::Scenario;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000'000'000;

using board::follower::kDunkComplete;
using board::follower::kDunkMode;
using board::follower::kGameEnd;
using board::follower::kGameStart;
using board::follower::kLoadMode;
using board::follower::kMisaligned;
using board::follower::kQuery;
using board::follower::kTargetReached;
constexpr uint8_t kBeaconSeen = board::follower::kBeacon;

std::string Seconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(ns) / 1e9);
  return text;
}
std::string Millis(double ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ns / 1e6);
  return text;
}
std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

using Transfer = GameTimeline::Transfer;
using Width = GameTimeline::Width;
struct BeaconStep {
  uint64_t ns;
  double hz;  // 0: nothing in view
  double jitter, dropout;
};

enum class Colour { kRed, kBlue };
enum class State { kIdle, kStarted, kLoading, kDunking, kEnded };

const char* NameOf(State state) {
  switch (state) {
    case State::kIdle: return "GameIdle";
    case State::kStarted: return "GameStart";
    case State::kLoading: return "Loading";
    case State::kDunking: return "Dunking";
    case State::kEnded: return "GameEnd";
  }
  return "?";
}

// The leader's state over the run, from the phases its command bytes show. (The soak
// types no key that sends these bytes.)
State StateAt(const GameTimeline::Phases& phases, uint64_t ns) {
  if (phases.end && ns >= *phases.end) return State::kEnded;
  if (phases.dunking && ns >= *phases.dunking) return State::kDunking;
  if (phases.loading && ns >= *phases.loading) return State::kLoading;
  if (phases.start && ns >= *phases.start) return State::kStarted;
  return State::kIdle;
}
std::vector<uint64_t> Changes(const GameTimeline::Phases& phases) {
  std::vector<uint64_t> changes;
  for (const auto& change : {phases.start, phases.loading, phases.dunking, phases.end}) {
    if (change) changes.push_back(*change);
  }
  return changes;
}

// One boot's game as the board played it, from the run's timeline, and what the scenario
// did to it.
struct Run {
  uint64_t boot = 1;
  uint64_t from_ns = 0;  // the boot: power-on or its reset
  uint64_t end_ns = 0;   // the next reset, or where the run stopped
  GameTimeline::Phases phases;
  std::vector<Transfer> transfers;  // of the boot, but for the plain queries
  std::optional<uint64_t> first_query;
  std::optional<std::pair<uint64_t, Colour>> team;  // the first colour the eyes showed
  std::vector<BeaconStep> beacon;  // the scenario's, all of them
  const Marks<Width>* dunk_servo = nullptr;  // the dunk servo's widths over the run
  std::vector<const scenario::Stimulus*> stimuli;  // the scenario's, in the boot

  std::vector<const Transfer*> Sent(uint8_t mosi) const {
    std::vector<const Transfer*> sent;
    for (const Transfer& transfer : transfers) {
      if (transfer.mosi == mosi) sent.push_back(&transfer);
    }
    return sent;
  }
  bool Holds(uint64_t ns) const { return ns >= from_ns && ns < end_ns; }
};

using Breaches = std::vector<Breach>;

// 1. Game clock: exactly one 0x10 and exactly one 0x09, the 0x09 138 s after the 0x10
// within 10 ms either way. A run that stops (or a boot that a reset ends) before 138 s +
// 10 ms after the 0x10 leaves the 0x09 undecided. A game must start in some boot: after
// a reset, whether one starts again depends on the pushes left (the reset itself breaks
// rule 7).
void CheckGameClock(const Run& run, Breaches& out) {
  const auto starts = run.Sent(kGameStart);
  const auto ends = run.Sent(kGameEnd);
  auto breach = [&](uint64_t ns, std::string what) { out.push_back({Invariant::kGameClock, ns, std::move(what)}); };
  if (starts.size() > 1) breach(starts[1]->ns, std::to_string(starts.size()) + " x 0x10, the second at " + Seconds(starts[1]->ns));
  if (ends.size() > 1) breach(ends[1]->ns, std::to_string(ends.size()) + " x 0x09, the second at " + Seconds(ends[1]->ns));
  if (starts.empty()) {
    if (!ends.empty()) breach(ends[0]->ns, "0x09 at " + Seconds(ends[0]->ns) + " with no game started");
    return;
  }
  const uint64_t due = starts[0]->ns + kGameNs;
  constexpr uint64_t kTolerance = 10 * kMs;
  if (ends.empty()) {
    if (run.end_ns >= due + kTolerance) {
      breach(due, "no 0x09: the game started at " + Seconds(starts[0]->ns) + " and never ended");
    }
    return;
  }
  const double late = static_cast<double>(ends[0]->ns) - static_cast<double>(due);
  if (std::fabs(late) > static_cast<double>(kTolerance)) {
    breach(ends[0]->ns, "0x09 at " + Seconds(ends[0]->ns) + ", " + Millis(late) + " off 138 s after the 0x10 at " +
                            Seconds(starts[0]->ns));
  }
}

// 2. Pushes. A push is a press stimulus; its window runs from the press to 50 ms after
// the release's bounce has settled (press + hold + bounce + 50 ms). What it is held for
// counts from when the press's bounce settles (hold - bounce):
//   Dunk: 130 ms or more is a push (debounce 100 ms, plus room for the tick and the
//         loop), 70 ms or less is not (a tap), in between it may go either way;
//   Load: 50 ms or more is a push (debounce 10 ms), shorter may go either way.
// The command a push asks for depends on the leader's state (Phases): in GameIdle
// either button gives 0x10; in Loading and Dunking Dunk gives 0x02 and Load 0x03;
// GameStart and GameEnd accept none. Every 0x10, 0x02 or 0x03 inside a push's window
// that the push's button can give is laid to that push. A push is then owed exactly
// the command of its state (none in GameStart or GameEnd), and a tap none; where the
// leader changes state inside the window for a reason other than this push's own
// command (the first beacon, the game end), or the push may go either way, or it came
// before the first query (the board not yet running), it may give at most one command,
// of a state it met. Every 0x02, 0x03 or 0x10 laid to no push is a breach.
void CheckPushes(const Run& run, Breaches& out) {
  struct Command {
    const Transfer* transfer;
    bool laid = false;
  };
  std::vector<Command> commands;
  for (const Transfer& transfer : run.transfers) {
    if (transfer.mosi == kGameStart || transfer.mosi == kDunkMode || transfer.mosi == kLoadMode) commands.push_back({&transfer});
  }
  const auto first_query = run.first_query;
  auto breach = [&](uint64_t ns, std::string what) { out.push_back({Invariant::kPushes, ns, std::move(what)}); };
  const GameTimeline::Phases& phases = run.phases;

  for (const scenario::Stimulus* pushed : run.stimuli) {
    const scenario::Stimulus& stimulus = *pushed;
    const auto* press = std::get_if<Press>(&stimulus.action);
    if (!press) continue;
    const bool dunk = press->button == Button::kDunk;
    const uint8_t mode = dunk ? kDunkMode : kLoadMode;
    const uint64_t from = stimulus.at_ns;
    const uint64_t to = from + press->hold_ns + press->bounce_ns + 50 * kMs;
    const uint64_t held = press->hold_ns > press->bounce_ns ? press->hold_ns - press->bounce_ns : 0;
    const bool tap = dunk && held <= 70 * kMs;
    const bool sure = dunk ? held >= 130 * kMs : held >= 50 * kMs;
    const std::string name = std::string(dunk ? "Dunk" : "Load") + " push at " + Seconds(from) + " (held " +
                             Millis(static_cast<double>(press->hold_ns)) + ", bounce " +
                             Millis(static_cast<double>(press->bounce_ns)) + ")";

    std::vector<const Transfer*> laid;
    for (Command& command : commands) {
      const Transfer& t = *command.transfer;
      if (command.laid || t.ns < from || t.ns > to || (t.mosi != kGameStart && t.mosi != mode)) continue;
      command.laid = true;
      laid.push_back(&t);
    }
    if (run.end_ns < to && laid.empty()) continue;  // the run stopped before the push was due

    auto owed = [&](State state) -> std::optional<uint8_t> {
      if (state == State::kIdle) return kGameStart;
      if (state == State::kLoading || state == State::kDunking) return mode;
      return std::nullopt;
    };
    auto own = [&](uint64_t ns) {
      return std::any_of(laid.begin(), laid.end(), [&](const Transfer* t) { return t->ns == ns; });
    };
    std::vector<State> met = {StateAt(phases, from)};
    bool changed = false;
    for (uint64_t change : Changes(phases)) {
      if (change <= from || change > to) continue;
      met.push_back(StateAt(phases, change));
      if (!((phases.start && change == *phases.start && own(change)) ||
            (phases.dunking && change == *phases.dunking && own(change)))) {
        changed = true;
      }
    }

    if (tap) {
      for (const Transfer* t : laid) breach(t->ns, Hex(t->mosi) + " at " + Seconds(t->ns) + " for a " + name + ", too short to count");
      continue;
    }
    if (!sure || changed || !first_query || from < *first_query) {
      if (laid.size() > 1) breach(laid[1]->ns, std::to_string(laid.size()) + " commands for one " + name);
      for (const Transfer* t : laid) {
        const bool fits = std::any_of(met.begin(), met.end(), [&](State s) { return owed(s) == t->mosi; });
        if (!fits) breach(t->ns, Hex(t->mosi) + " at " + Seconds(t->ns) + " for a " + name + ", which no state it met asks for");
      }
      continue;
    }
    const State state = met.front();
    const std::optional<uint8_t> expected = owed(state);
    if (!expected) {
      for (const Transfer* t : laid) {
        breach(t->ns, Hex(t->mosi) + " at " + Seconds(t->ns) + " for a " + name + " in " + NameOf(state) + ", which accepts none");
      }
    } else if (laid.empty()) {
      breach(to, "no " + Hex(*expected) + " for a " + name + " in " + NameOf(state) + " by " + Seconds(to));
    } else if (laid.size() > 1) {
      breach(laid[1]->ns, std::to_string(laid.size()) + " commands for one " + name + " in " + NameOf(state));
    } else if (laid[0]->mosi != *expected) {
      breach(laid[0]->ns, Hex(laid[0]->mosi) + " instead of " + Hex(*expected) + " for a " + name + " in " + NameOf(state));
    }
  }
  for (const Command& command : commands) {
    if (!command.laid) {
      breach(command.transfer->ns, Hex(command.transfer->mosi) + " at " + Seconds(command.transfer->ns) + " that no push explains");
    }
  }
}

// 3. Loss reported. A loss is a stretch with no beacon at all (a `beacon: off` until
// the next beacon of any frequency) longer than 113 ms: 10 ms of absence before a check
// counts it, checks 100 ms apart, and 3 ms for the check clock, which restarts when each
// check is handled. It starts at the `beacon: off` (the last rising edge is up to one
// period earlier). The robot is aligned at a loss when the leader's last word about
// the beacon, 0x01 or 0x08, sent after the 0x10 and before 10 ms into the loss (a
// median taken on the last edges may still be on its way), was 0x01: the leader is
// then in Loading or Dunking. Such a loss must give a 0x08 within 120 ms of its start.
// Not decided when the run stops, or the game ends, less than 120 ms into the loss.
void CheckLosses(const Run& run, Breaches& out) {
  if (!run.phases.start) return;
  for (size_t i = 0; i < run.beacon.size(); ++i) {
    if (run.beacon[i].hz > 0 || (i > 0 && run.beacon[i - 1].hz <= 0) || !run.Holds(run.beacon[i].ns)) continue;
    const uint64_t off = run.beacon[i].ns;
    uint64_t on = run.end_ns;
    for (size_t j = i + 1; j < run.beacon.size(); ++j) {
      if (run.beacon[j].hz > 0) {
        on = run.beacon[j].ns;
        break;
      }
    }
    const uint64_t deadline = off + 120 * kMs;
    if (on <= off + 113 * kMs || run.end_ns < deadline) continue;
    if (run.phases.end && *run.phases.end <= deadline) continue;
    const Transfer* last_word = nullptr;
    for (const Transfer& t : run.transfers) {
      if (t.ns >= off + 10 * kMs) break;
      if (t.ns >= *run.phases.start && (t.mosi == kBeaconSeen || t.mosi == kMisaligned)) last_word = &t;
    }
    if (!last_word || last_word->mosi != kBeaconSeen) continue;
    const bool reported = std::any_of(run.transfers.begin(), run.transfers.end(), [&](const Transfer& t) {
      return t.mosi == kMisaligned && t.ns >= off && t.ns <= deadline;
    });
    if (!reported) {
      out.push_back({Invariant::kLossReported, off,
                     "beacon lost at " + Seconds(off) + " for " + Millis(static_cast<double>(on - off)) +
                         " while aligned (0x01 at " + Seconds(last_word->ns) + "): no 0x08 by " + Seconds(deadline)});
    }
  }
}

// The periods of a beacon that misses each pulse with the chance `dropout` in which it
// shows at least `edges` rising edges, but for once in a billion: the smallest K with
// P(Binomial(K, 1 - dropout) < edges) below 1e-9. 8 edges: 8 periods without dropouts,
// 15 at 2 %, 28 at 20 %, 59 at 50 %.
int PeriodsForEdges(int edges, double dropout) {
  if (dropout <= 0) return edges;
  const double missed = std::min(dropout, 0.99), kept = 1 - missed;
  for (int periods = edges;; ++periods) {
    // P(fewer than `edges` of `periods` kept), term by term from none kept.
    double term = std::pow(missed, periods), below = 0;
    for (int i = 0; i < edges; ++i) {
      below += term;
      term *= static_cast<double>(periods - i) / (i + 1) * kept / missed;
    }
    if (below < 1e-9) return periods;
  }
}

bool InBand(double hz, Colour colour) {
  return colour == Colour::kRed ? hz > 3233 && hz < 3433 : hz > 809 && hz < 1009;
}
const char* NameOf(Colour colour) { return colour == Colour::kRed ? "red" : "blue"; }

// The rising edges a step of the beacon surely shows in `ns` (but for once in a billion).
int SureEdges(const BeaconStep& step, uint64_t ns) {
  if (step.hz <= 0) return 0;
  const double periods = std::floor(static_cast<double>(ns) * step.hz / 1e9 / (1 + step.jitter));
  if (periods < 8) return step.dropout > 0 ? 0 : static_cast<int>(periods);
  int edges = 0;
  while (edges < 8 && PeriodsForEdges(edges + 1, step.dropout) <= periods) ++edges;
  return edges;
}

constexpr uint64_t kHandledNs = 5 * kMs;  // from a window's last edge to its median handled
constexpr uint64_t kRestartNs = 10 * kMs;  // no edge for longer: the window starts again

// Whether a median in the band of `colour` handled at `ns` can have been measured on a
// beacon of that band: one was in view until fewer than 8 rising edges of anything else
// before `ns` less 5 ms (by then a window has passed that holds only their periods), with
// no stretch of nothing longer than 10 ms after it (the window starts again after one).
// Otherwise says since when no such beacon was in view.
std::optional<std::string> ColourNotSeen(const Run& run, uint64_t ns, Colour colour) {
  const uint64_t counted_until = ns > kHandledNs ? ns - kHandledNs : 0;
  auto next = std::upper_bound(run.beacon.begin(), run.beacon.end(), ns,
                               [](uint64_t t, const BeaconStep& s) { return t < s.ns; });
  int edges = 0;
  uint64_t end_ns = ns;
  for (auto step = next; step != run.beacon.begin();) {
    --step;
    if (InBand(step->hz, colour)) return std::nullopt;
    const uint64_t from = step->ns, to = std::min(end_ns, counted_until);
    if (step->hz <= 0 && end_ns - from > kRestartNs && from < counted_until) break;
    if (to > from) edges += SureEdges(*step, to - from);
    if (edges >= 8) break;
    end_ns = from;
  }
  // Since the end of the last beacon of the band.
  uint64_t since = 0;
  for (auto step = next; step != run.beacon.begin();) {
    --step;
    if (InBand(step->hz, colour)) {
      since = std::next(step) == run.beacon.end() ? ns : std::next(step)->ns;
      break;
    }
  }
  return std::string("no ") + NameOf(colour) + " beacon was in view" +
         (since == 0 ? " before" : " since " + Seconds(since));
}

// 4. Other colour. The team colour is the first colour the eyes show (red or blue
// alone), which the first median in a band fixes; a colour's band is red 3233 to
// 3433 Hz or blue 809 to 1009 Hz, ends excluded. Whatever pulses the beacons miss and
// whatever else is in view, a colour comes only from a beacon of its band:
//   a. the eyes first show a colour, and a 0x01 is sent for the team colour, only while
//      a beacon of that band is in view or was until fewer than 8 rising edges of other
//      sources before (counted through their dropouts: a median is taken on four
//      periods, a few more when the firmware drops a window), 5 ms for the median to be
//      handled, with no stretch of nothing over 10 ms since (ColourNotSeen);
//   b. nor is a 0x01 sent when, since the 0x08 that ended the alignment before (the
//      first 0x08 after the 0x01 before this one), no beacon of the team's band has
//      been in view: that loss restarted the window of periods.
// A 0x01 before the eyes show any colour is a breach too.
void CheckOtherColour(const Run& run, Breaches& out) {
  auto step_at = [&](uint64_t ns) {  // the first step after `ns`
    return std::upper_bound(run.beacon.begin(), run.beacon.end(), ns, [](uint64_t t, const BeaconStep& s) { return t < s.ns; });
  };
  if (run.team) {
    const auto [ns, colour] = *run.team;
    if (const auto why = ColourNotSeen(run, ns, colour)) {
      out.push_back({Invariant::kOtherColour, ns, std::string("the eyes showed ") + NameOf(colour) + " at " + Seconds(ns) + ": " + *why});
    }
  }
  const auto misaligned = run.Sent(kMisaligned);
  for (const Transfer* sent : run.Sent(kBeaconSeen)) {
    const std::string what = "0x01 at " + Seconds(sent->ns);
    if (!run.team || run.team->first > sent->ns) {
      out.push_back({Invariant::kOtherColour, sent->ns, what + " before the eyes showed a team colour"});
      continue;
    }
    const Colour team = run.team->second;
    if (const auto why = ColourNotSeen(run, sent->ns, team)) {
      out.push_back({Invariant::kOtherColour, sent->ns, what + " for the " + NameOf(team) + " team: " + *why});
      continue;
    }
    // The loss that ended the alignment before this one: the first 0x08 after the 0x01
    // before it (later 0x08 repeat the report and need not restart the window).
    const Transfer* previous = nullptr;
    for (const Transfer* t : run.Sent(kBeaconSeen)) {
      if (t->ns < sent->ns) previous = t;
    }
    if (!previous) continue;
    const auto loss = std::find_if(misaligned.begin(), misaligned.end(),
                                   [&](const Transfer* t) { return t->ns > previous->ns && t->ns < sent->ns; });
    if (loss == misaligned.end()) continue;
    const uint64_t loss_ns = (*loss)->ns;
    auto first = step_at(loss_ns);
    if (first != run.beacon.begin()) --first;  // the step in force at the 0x08
    const bool seen = std::any_of(first, step_at(sent->ns), [&](const BeaconStep& s) { return InBand(s.hz, team); });
    if (!seen) {
      out.push_back({Invariant::kOtherColour, sent->ns,
                     what + ": since the 0x08 at " + Seconds(loss_ns) + " no " + NameOf(team) + " beacon was in view"});
    }
  }
}

// 5. Query clock. The 0xFF queries form one chain from the first, which comes within
// 1 s of power-on (of the boot), to the end of the run (to the reset that ends the boot):
// each next query 97 to 103 ms after the one before (when several 0xFF fall there, the
// one nearest 100 ms), and the last within 103 ms of the end. Every other 0xFF must be
// owed to a console key typed before it (each key sends one 0xFF; a key may be lost to
// the full receive FIFO and send none). The chain is followed as the queries come
// (MatchChecker::QueryChain::Add); this finishes it.
constexpr uint64_t kEarly = 97 * kMs, kDue = 100 * kMs, kLate = 103 * kMs;

void FinishQueryClock(const Run& run, const std::optional<uint64_t>& first, const std::optional<uint64_t>& next,
                      uint64_t previous, const Breaches& breaks, std::vector<uint64_t> extra, Breaches& out) {
  auto breach = [&](uint64_t ns, std::string what) { out.push_back({Invariant::kQueryClock, ns, std::move(what)}); };
  if (!first) {
    if (run.end_ns >= run.from_ns + 1 * kS) breach(run.from_ns, "no 0xFF query at all");
    return;
  }
  out.insert(out.end(), breaks.begin(), breaks.end());
  const uint64_t last = next.value_or(previous);
  if (run.end_ns > last + kLate) {
    breach(last, "no 0xFF query after the one at " + Seconds(last) + " until the end at " + Seconds(run.end_ns));
  }
  std::vector<uint64_t> keys;
  for (const scenario::Stimulus* stimulus : run.stimuli) {
    if (const auto* typed = std::get_if<Keys>(&stimulus->action)) keys.insert(keys.end(), typed->bytes.size(), stimulus->at_ns);
  }
  std::sort(extra.begin(), extra.end());
  size_t key = 0;  // the earliest key not yet owed a 0xFF
  for (uint64_t ns : extra) {
    if (key < keys.size() && keys[key] <= ns) {
      ++key;
    } else {
      breach(ns, "a 0xFF at " + Seconds(ns) + " that is neither a 100 ms query nor a key's");
    }
  }
}

// 6. Dunk at rest. After every 0x05 the dunk servo's measured pulse width is 500 us
// (within 0.5 us) by 50 ms later: the servo service moves it after the leader's event,
// and the width is measured at the end of the next 20 ms pulse period. Not decided when
// within those 50 ms the next dunk starts: a 0x04 answer the leader acts on, which is
// one that finds the dunk armed (the leader arms it on entering Dunking and at each
// later 0x02, and a report it acts on disarms it). An answer up to 1 ms before the 0x05
// counts too: the hold's timeout was queued at the tick before, so the leader handles
// the report after the timeout. Nor when the run stops before the 50 ms.
void CheckDunkAtRest(const Run& run, Breaches& out) {
  std::vector<uint64_t> dunk_starts;
  bool armed = true;  // the first dunk of a game is armed from power-up
  for (const Transfer& t : run.transfers) {
    if (!run.phases.dunking || t.ns < *run.phases.dunking) continue;
    if (run.phases.end && t.ns >= *run.phases.end) break;
    if (t.mosi == kDunkMode) armed = true;
    // The answer of a transfer reaches the leader after its own byte was sent.
    if (t.miso == kTargetReached && armed) {
      armed = false;
      dunk_starts.push_back(t.ns);
    }
  }
  for (const Transfer* complete : run.Sent(kDunkComplete)) {
    const uint64_t by = complete->ns + 50 * kMs;
    if (run.end_ns < by) continue;
    const bool next_dunk = std::any_of(dunk_starts.begin(), dunk_starts.end(),
                                       [&](uint64_t ns) { return ns + kMs >= complete->ns && ns <= by; });
    if (next_dunk) continue;
    std::optional<double> width;
    for (const Width& w : *run.dunk_servo) {
      if (w.ns > by) break;
      width = w.us;
    }
    if (!width || std::fabs(*width - 500.0) > 0.5) {
      char shown[32] = "no pulse";
      if (width) std::snprintf(shown, sizeof shown, "%.1f us", *width);
      out.push_back({Invariant::kDunkAtRest, complete->ns,
                     std::string("the dunk servo at ") + shown + " 50 ms after the 0x05 at " + Seconds(complete->ns) +
                         " (rest: 500 us)"});
    }
  }
}

// 7. No reset: no `reset` record.
constexpr size_t kResetsShown = 100;

void CheckNoReset(const GameTimeline& run, Breaches& out) {
  size_t shown = 0;
  for (const GameTimeline::ResetMark& reset : run.resets) {
    if (shown++ == kResetsShown) break;
    // The boot it ended.
    const auto ended = std::find_if(run.boots.begin(), run.boots.end(),
                                    [&](const GameTimeline::Boot& boot) { return boot.until_ns == reset.ns; });
    out.push_back({Invariant::kNoReset, reset.ns, "processor reset at " + Seconds(reset.ns),
                   ended != run.boots.end() ? ended->number : run.boots.back().number});
  }
  if (run.resets.total() > kResetsShown) {
    out.push_back({Invariant::kNoReset, run.resets.back().ns,
                   "and " + std::to_string(run.resets.total() - kResetsShown) + " more processor resets, the last at " +
                       Seconds(run.resets.back().ns)});
  }
}

// 8. Quiet after the end: after the 0x09 the leader sends nothing but 0xFF (queries and
// the keys' bytes).
void CheckQuietAfterEnd(const Run& run, Breaches& out) {
  if (!run.phases.end) return;
  for (const Transfer& t : run.transfers) {
    if (t.ns > *run.phases.end && t.mosi != kQuery) {
      out.push_back({Invariant::kQuietAfterEnd, t.ns, Hex(t.mosi) + " at " + Seconds(t.ns) + " after the 0x09 at " + Seconds(*run.phases.end)});
    }
  }
}

// 9. Game lines. What the game did, it prints on the console (the texts of
// firmware/ProjectSource: LeaderService, TestHarnessService, BeaconService), and no
// flood of other lines (median reports, keys' "sent no event") may crowd them out:
//   0x10: "sending GAME_START event to follower"
//   0x01: "sending HW_BEACON event to follower"
//   0x08: "sending HW_MISALIGNED to follower" in Loading, "send HW_MISALIGNED event to
//         follower" in Dunking
//   0x02: "send HW_DUNKMODE to follower"; 0x03: "send HW_LOADMODE to follower"
//   0x09: "NEED TO ADD 0x09 HANDLER IN FOLLOWER DUE TO 2 minute 18 second GAME
//         DURATION TIMEOUT" and "WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd
//         STATE"
//   a 0x04 answer in Dunking, from the 0x02 that entered it until 5 ms before the 0x09
//         (the game clock's expiry queued before it is handled first):
//         "received HW TARGET REACHED"
//   a push the buttons accept (one that counts under rule 2, from the first query on,
//         or one that gave a command): "received button press from Dunk button" or
//         "... Load button", in any state
//   the team colour, when the eyes first show it: "RED" or "BLUE".
// Each line is printed just before its command byte is sent, or when the event is
// handled, and reaches the terminal after the text queued before it: a line owed at a
// moment must be seen from 10 ms before it (from the press, for a push) to 1 s after it
// (after the push's window), a different line for each. A line's text is compared
// without its line end and the carriage returns around it. Not decided when the run
// stops within that second.
void CheckGameLines(const Run& run, const std::vector<std::pair<uint64_t, std::string>>& lines, Breaches& out) {
  struct Owed {
    std::string text;
    uint64_t from, to;
    std::string why;
  };
  std::vector<Owed> owed;
  constexpr uint64_t kBefore = 10 * kMs, kAfter = 1 * kS;
  auto owe = [&](std::string text, uint64_t from, uint64_t at, std::string why) {
    owed.push_back({std::move(text), from > kBefore ? from - kBefore : 0, at + kAfter, std::move(why)});
  };
  const GameTimeline::Phases& phases = run.phases;
  for (const Transfer& t : run.transfers) {
    const std::string byte = "the " + Hex(t.mosi) + " at " + Seconds(t.ns);
    switch (t.mosi) {
      case kGameStart: owe("sending GAME_START event to follower", t.ns, t.ns, byte); break;
      case kBeaconSeen: owe("sending HW_BEACON event to follower", t.ns, t.ns, byte); break;
      case kMisaligned:
        owe(StateAt(phases, t.ns) == State::kDunking ? "send HW_MISALIGNED event to follower" : "sending HW_MISALIGNED to follower",
            t.ns, t.ns, byte);
        break;
      case kDunkMode: owe("send HW_DUNKMODE to follower", t.ns, t.ns, byte); break;
      case kLoadMode: owe("send HW_LOADMODE to follower", t.ns, t.ns, byte); break;
      case kGameEnd:
        owe("NEED TO ADD 0x09 HANDLER IN FOLLOWER DUE TO 2 minute 18 second GAME DURATION TIMEOUT", t.ns, t.ns, byte);
        owe("WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd STATE", t.ns, t.ns, byte);
        break;
      default: break;
    }
    if (t.miso == kTargetReached && phases.dunking && t.ns >= *phases.dunking &&
        (!phases.end || t.ns + 5 * kMs < *phases.end)) {
      owe("received HW TARGET REACHED", t.ns, t.ns, "the 0x04 answer at " + Seconds(t.ns) + " in Dunking");
    }
  }
  const auto first_query = run.first_query;
  for (const scenario::Stimulus* pushed : run.stimuli) {
    const scenario::Stimulus& stimulus = *pushed;
    const auto* press = std::get_if<Press>(&stimulus.action);
    if (!press) continue;
    const bool dunk = press->button == Button::kDunk;
    const uint64_t from = stimulus.at_ns;
    const uint64_t to = from + press->hold_ns + press->bounce_ns + 50 * kMs;
    const uint64_t held = press->hold_ns > press->bounce_ns ? press->hold_ns - press->bounce_ns : 0;
    const bool counts = dunk ? held >= 130 * kMs : held >= 50 * kMs;
    const bool commanded = std::any_of(run.transfers.begin(), run.transfers.end(), [&](const Transfer& t) {
      return t.ns >= from && t.ns <= to && (t.mosi == kGameStart || t.mosi == (dunk ? kDunkMode : kLoadMode));
    });
    if ((counts && first_query && from >= *first_query) || commanded) {
      owe(std::string("received button press from ") + (dunk ? "Dunk" : "Load") + " button", from + kBefore, to,
          std::string("the ") + (dunk ? "Dunk" : "Load") + " push at " + Seconds(from));
    }
  }
  if (run.team) {
    owe(run.team->second == Colour::kRed ? "RED" : "BLUE", run.team->first, run.team->first,
        "the team colour shown at " + Seconds(run.team->first));
  }

  std::map<std::string, std::multiset<uint64_t>> printed;
  for (const auto& [ns, text] : lines) {
    if (run.Holds(ns)) printed[text].insert(ns);
  }
  // Each owed line takes the earliest line of its text in its window, the owed ones
  // that must be seen soonest first: no other order meets more of them.
  std::stable_sort(owed.begin(), owed.end(), [](const Owed& a, const Owed& b) { return a.to < b.to; });
  std::vector<Breach> missing;
  for (const Owed& line : owed) {
    if (run.end_ns < line.to) continue;
    std::multiset<uint64_t>& seen = printed[line.text];
    const auto match = seen.lower_bound(line.from);
    if (match != seen.end() && *match <= line.to) {
      seen.erase(match);
      continue;
    }
    missing.push_back({Invariant::kGameLines, line.from + kBefore,
                       "no \"" + line.text + "\" on the console for " + line.why + " (by " + Seconds(line.to) + ")"});
  }
  std::stable_sort(missing.begin(), missing.end(), [](const Breach& a, const Breach& b) { return a.at_ns < b.at_ns; });
  out.insert(out.end(), missing.begin(), missing.end());
}

}  // namespace

std::string_view NameOf(Invariant invariant) {
  switch (invariant) {
    case Invariant::kGameClock: return "game clock";
    case Invariant::kPushes: return "pushes";
    case Invariant::kLossReported: return "loss reported";
    case Invariant::kOtherColour: return "other colour";
    case Invariant::kQueryClock: return "query clock";
    case Invariant::kDunkAtRest: return "dunk at rest";
    case Invariant::kNoReset: return "no reset";
    case Invariant::kQuietAfterEnd: return "quiet after end";
    case Invariant::kGameLines: return "game lines";
  }
  return "?";
}

// -- as the records come -------------------------------------------------------------------

namespace {

// The texts rule 9 looks for: the console lines kept.
constexpr std::string_view kOwedTexts[] = {
    "sending GAME_START event to follower", "sending HW_BEACON event to follower", "send HW_MISALIGNED event to follower",
    "sending HW_MISALIGNED to follower", "send HW_DUNKMODE to follower", "send HW_LOADMODE to follower",
    "NEED TO ADD 0x09 HANDLER IN FOLLOWER DUE TO 2 minute 18 second GAME DURATION TIMEOUT",
    "WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd STATE", "received HW TARGET REACHED",
    "received button press from Dunk button", "received button press from Load button", "RED", "BLUE"};

}  // namespace

MatchChecker::MatchChecker(const Scenario& scenario, const ClockTree& clocks) : scenario_(scenario), clocks_(clocks) {
  chains_.emplace_back();
  first_colour_.emplace_back();
}

// Follows the chain of one query more; see rule 5.
void MatchChecker::QueryChain::Add(uint64_t ns) {
  if (!first) {
    first = ns;
    if (ns > boot_ns + 1 * kS) breaks.push_back({Invariant::kQueryClock, ns, "the first 0xFF query only at " + Seconds(ns)});
    previous = ns;
    return;
  }
  if (breaks.size() >= kKeptPerBoot || extra.size() >= kKeptPerBoot) {
    full = true;
    return;
  }
  for (;;) {
    if (ns <= previous + kLate) {
      if (ns < previous + kEarly) {
        extra.push_back(ns);
        return;
      }
      auto off_due = [&](uint64_t t) { return std::llabs(static_cast<long long>(t - previous) - static_cast<long long>(kDue)); };
      if (next) extra.push_back(off_due(ns) < off_due(*next) ? *next : ns);
      if (!next || off_due(ns) < off_due(*next)) next = ns;
      return;
    }
    // Past the window after the last query of the chain: its best is the next link.
    if (next) {
      previous = *next;
      next.reset();
      continue;
    }
    breaks.push_back({Invariant::kQueryClock, previous,
                      "no 0xFF query 97 to 103 ms after the one at " + Seconds(previous) + "; the next came " +
                          Millis(static_cast<double>(ns - previous)) + " later"});
    previous = ns;
    return;
  }
}

void MatchChecker::Add(const TraceRecord& record) {
  const uint64_t ns = clocks_.Nanoseconds(record.time);
  const bool kept = boots_ <= GameTimeline::kKeptBoots;
  if (const auto* spi = record.As<trace::Spi>()) {
    if (spi->mosi == kQuery && kept) chains_.back().Add(ns);
  } else if (const auto* led = record.As<trace::Led>()) {
    if (kept && !first_colour_.back() && led->red != led->blue) first_colour_.back() = std::pair{ns, led->blue};
  } else if (const auto* console = record.As<trace::Console>()) {
    const std::string& text = console->text;
    const size_t first = text.find_first_not_of("\r\n");
    if (first == std::string::npos) return;
    const std::string_view line = std::string_view(text).substr(first, text.find_last_not_of("\r\n") - first + 1);
    if (std::find(std::begin(kOwedTexts), std::end(kOwedTexts), line) != std::end(kOwedTexts)) lines_.emplace_back(ns, line);
  } else if (record.Is<trace::Reset>()) {
    if (kept) chains_.back().until_ns = ns;
    ++boots_;
    if (boots_ <= GameTimeline::kKeptBoots) {
      chains_.emplace_back().boot_ns = ns;
      first_colour_.emplace_back();
    }
  }
}

std::vector<Breach> MatchChecker::Breaches(const GameTimeline& timeline, uint64_t end_ns) const {
  // Each boot kept whole, as the game it is.
  std::vector<Run> runs;
  for (size_t b = 0; b < timeline.boots.size() && b < chains_.size(); ++b) {
    const GameTimeline::Boot& boot = timeline.boots[b];
    if (boot.count > 1) break;
    Run& run = runs.emplace_back();
    run.boot = boot.number;
    run.from_ns = boot.ns;
    run.end_ns = boot.until_ns.value_or(end_ns);
    run.phases = boot.phases;
    for (const Transfer& transfer : timeline.transfers) {
      if (run.Holds(transfer.ns)) run.transfers.push_back(transfer);
    }
    run.first_query = chains_[b].first;
    if (const auto& colour = first_colour_[b]) run.team = {colour->first, colour->second ? Colour::kBlue : Colour::kRed};
    for (const scenario::Stimulus& stimulus : scenario_.stimuli) {
      if (const auto* beacon = std::get_if<Beacon>(&stimulus.action)) {
        run.beacon.push_back({stimulus.at_ns, beacon->hz, beacon->jitter, beacon->dropout});
      }
      // The last boot's stimuli run on past where the run stopped, as the rules expect.
      if (stimulus.at_ns >= run.from_ns && (b + 1 == timeline.boots.size() || stimulus.at_ns < run.end_ns)) {
        run.stimuli.push_back(&stimulus);
      }
    }
    run.dunk_servo = &timeline.servo[4];
  }
  std::vector<Breach> out;  // (Breaches is this function's name here)
  auto each = [&](auto check) {
    for (const Run& run : runs) {
      const size_t before = out.size();
      check(run);
      for (size_t i = before; i < out.size(); ++i) out[i].boot = run.boot;
    }
  };
  // 1: a game must start in some boot.
  if (std::none_of(timeline.boots.begin(), timeline.boots.end(), [](const GameTimeline::Boot& boot) { return boot.games_started > 0; })) {
    out.push_back({Invariant::kGameClock, 0, "no 0x10: the game never started"});
  }
  each([&](const Run& run) { CheckGameClock(run, out); });
  each([&](const Run& run) { CheckPushes(run, out); });
  each([&](const Run& run) { CheckLosses(run, out); });
  each([&](const Run& run) { CheckOtherColour(run, out); });
  for (size_t b = 0; b < runs.size(); ++b) {
    const QueryChain& chain = chains_[b];
    const size_t before = out.size();
    FinishQueryClock(runs[b], chain.first, chain.next, chain.previous, chain.breaks, chain.extra, out);
    for (size_t i = before; i < out.size(); ++i) out[i].boot = runs[b].boot;
  }
  each([&](const Run& run) { CheckDunkAtRest(run, out); });
  CheckNoReset(timeline, out);
  each([&](const Run& run) { CheckQuietAfterEnd(run, out); });
  each([&](const Run& run) { CheckGameLines(run, lines_, out); });
  return out;
}

std::string MatchChecker::Unchecked(const GameTimeline& run) const {
  std::string why;
  auto add = [&](const std::string& what) { why += (why.empty() ? "" : "; ") + what; };
  if (boots_ > GameTimeline::kKeptBoots) {
    add("the games of the boots after the " + std::to_string(GameTimeline::kKeptBoots) + "th (of " + std::to_string(boots_) + ")");
  }
  if (run.transfers.thinned()) add("the commands after the " + std::to_string(run.transfers.size()) + "th");
  if (run.servo[4].thinned()) add("the dunk servo's widths");
  if (std::any_of(chains_.begin(), chains_.end(), [](const QueryChain& chain) { return chain.full; })) {
    add("the query clock after " + std::to_string(kKeptPerBoot) + " breaks or stray queries");
  }
  return why;
}

std::vector<Breach> CheckMatch(const Scenario& scenario, const std::vector<TraceRecord>& records, const ClockTree& clocks,
                               uint64_t end_ns) {
  TimelineReader reader(clocks);
  MatchChecker checker(scenario, clocks);
  for (const TraceRecord& record : records) {
    reader.Add(record);
    checker.Add(record);
  }
  return checker.Breaches(reader.timeline(), end_ns);
}

}  // namespace sim::soak
