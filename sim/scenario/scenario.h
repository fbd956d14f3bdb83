// A scenario: what happens to the board when (stimuli), for how long, and what the
// board must have done (expectations), read from a YAML file:
//
//   name: red team, one dunk
//   duration: 140 s
//   seed: 7                               # bounce, jitter and dropouts
//   follower: {answer: 0x00}              # the follower's default answer byte, or silent, or garbage
//   stimuli:
//     - {at: 0.5 s, press: load, hold: 30 ms, bounce: 2 ms}
//     - {at: 2 s, beacon: 3333 Hz, jitter: 0.01, dropout: 0.05}   # 'beacon: off' stops it
//     - {at: 8 s, follower: {answer: 0x04, count: 3}}
//     - {at: 9 s, key: "q"}               # bytes typed on the console
//   expect:
//     - {spi: 0x10, within: [0.5 s, 0.6 s]}
//     - {console: "sending GAME_START event to follower\r", before: 1 s}
//     - {servo: 4, width_us: 2250, within: [5 s, 10 s]}
//     - {led: red, at: 3 s}
//     - {spi: 0x01, within: [2 s, 3 s], count: 1}   # exactly once in the window
//   invariants: match                     # also check a game's invariants on the run
//
// A file that is not a valid scenario is refused with FILE:LINE:COLUMN: what was
// expected, before anything runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sim::scenario {

struct Location {
  int line = 0;  // 1-based
  int column = 0;
  friend bool operator==(const Location&, const Location&) = default;
};

enum class Button : uint8_t { kDunk, kLoad };

struct Press {
  Button button;
  uint64_t hold_ns;  // released after this long
  uint64_t bounce_ns;
  friend bool operator==(const Press&, const Press&) = default;
};
struct Beacon {
  double hz;  // 0: off
  double jitter;
  double dropout;
  friend bool operator==(const Beacon&, const Beacon&) = default;
};
struct FollowerAnswer {
  uint8_t answer;
  uint32_t count;  // 0: from now on, as the default answer
  friend bool operator==(const FollowerAnswer&, const FollowerAnswer&) = default;
};
// What the follower answers to a transfer that has no scripted answer.
enum class FollowerMode : uint8_t {
  kAnswer,   // its answer byte
  kSilent,   // nothing: MISO is never driven
  kGarbage,  // a random byte per transfer, from the seed
};
struct FollowerModeChange {
  FollowerMode mode;  // kSilent or kGarbage (back to an answer byte: FollowerAnswer)
  friend bool operator==(const FollowerModeChange&, const FollowerModeChange&) = default;
};
// One answer per transfer, in order, after the answers queued before.
struct FollowerScript {
  std::vector<uint8_t> answers;
  friend bool operator==(const FollowerScript&, const FollowerScript&) = default;
};
struct Keys {
  std::string bytes;
  friend bool operator==(const Keys&, const Keys&) = default;
};
// The reset pin (MCLR) pulled low: the board starts up again.
struct ResetPin {
  friend bool operator==(const ResetPin&, const ResetPin&) = default;
};

// Each alternative has its kind (sim/scenario/stimulus_kinds.h), which reads, writes and
// applies it.
struct Stimulus {
  using Action = std::variant<Press, Beacon, FollowerAnswer, Keys, FollowerModeChange, FollowerScript, ResetPin>;
  uint64_t at_ns;
  Action action;
  Location where;
  friend bool operator==(const Stimulus&, const Stimulus&) = default;
};

// When an expected event must happen, or when a state must hold.
struct Window {
  uint64_t from_ns = 0;
  uint64_t to_ns = UINT64_MAX;  // inclusive
  bool at = false;              // a state at one moment (from_ns == to_ns)
  friend bool operator==(const Window&, const Window&) = default;
};

struct SpiExpect {
  std::optional<uint8_t> mosi;  // the byte the leader sent
  std::optional<uint8_t> miso;  // the byte the follower answered
  friend bool operator==(const SpiExpect&, const SpiExpect&) = default;
};
struct ConsoleExpect {
  std::string text;  // found inside one console line
  friend bool operator==(const ConsoleExpect&, const ConsoleExpect&) = default;
};
struct ServoExpect {
  int channel;
  double width_us;
  friend bool operator==(const ServoExpect&, const ServoExpect&) = default;
};
enum class EyeColour : uint8_t { kRed, kBlue, kOff };
struct LedExpect {
  EyeColour colour;
  friend bool operator==(const LedExpect&, const LedExpect&) = default;
};
struct ResetExpect {
  friend bool operator==(const ResetExpect&, const ResetExpect&) = default;
};

// Each alternative has its kind (sim/scenario/expectation_kinds.h), which reads, writes
// and checks it.
struct Expectation {
  using What = std::variant<SpiExpect, ConsoleExpect, ServoExpect, LedExpect, ResetExpect>;
  What what;
  Window when;
  bool never = false;            // the event must not happen in the window
  std::optional<uint32_t> count;  // the event must happen exactly this many times in it
  Location where;
  friend bool operator==(const Expectation&, const Expectation&) = default;
};

// Checks made on the whole run besides the expectations. `match`: the invariants of a
// game (sim/soak/match_invariants.h), as the soak checks them.
enum class Invariants : uint8_t { kNone, kMatch };

// Equal scenarios describe the same run; `where` (a position in a file) takes part, so
// compare a parsed scenario with a generated one after clearing it.
struct Scenario {
  std::string name;
  uint64_t duration_ns = 0;
  uint64_t seed = 1;
  uint8_t follower_answer = 0x00;
  FollowerMode follower_mode = FollowerMode::kAnswer;
  std::vector<uint8_t> follower_script;  // answered from power-on, before the mode's answers
  std::vector<Stimulus> stimuli;  // in time order
  std::vector<Expectation> expectations;
  Invariants invariants = Invariants::kNone;
  friend bool operator==(const Scenario&, const Scenario&) = default;
};

struct ParseResult {
  std::optional<Scenario> scenario;
  std::string error;  // "FILE:LINE:COLUMN: what was expected" when scenario is empty
};

constexpr size_t kMaxScenarioBytes = size_t{16} << 20;  // a larger file is refused unread

ParseResult ParseFile(const std::string& path);
// `source_name` stands for the file name in messages.
ParseResult ParseText(const std::string& text, const std::string& source_name);

}  // namespace sim::scenario
