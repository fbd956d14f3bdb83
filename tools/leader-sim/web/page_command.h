// What a page asks of the run, read from one WebSocket text message (a JSON object with a
// "type"). Anything else (not JSON, not an object, an unknown type, a field missing, of
// the wrong kind or out of range) is refused with a reason, and the server closes the
// page's connection with it; the run goes on.
//
//   {"type": "take"}                                       take the controls
//   {"type": "pace", "pace": "pause" | "1x" | "10x" | "max"}
//   {"type": "step", "by": "1ms" | "100ms" | "spi"}         then paused
//   {"type": "button", "button": "dunk" | "load", "down": true, "bounce_ms": 2}
//   {"type": "beacon", "hz": 3333, "jitter": 0.01, "dropout": 0.05}     hz 0: off
//   {"type": "sweep", "hz": 3333, "jitter": 0, "dropout": 0, "dwell_ms": 400}
//   {"type": "follower", "answer": 4, "count": 3}          count 0: the default answer
//   {"type": "follower", "mode": "silent" | "garbage"}
//   {"type": "keys", "bytes": [113, 13]}                    typed on the console
//   {"type": "reset"}                                       the reset pin
//   {"type": "load", "name": "dunk.yaml", "text": "..."}    a scenario, played from power-on
//   {"type": "demo"}                                        the built-in demo game
//   {"type": "restart"}                                     the same scenario from power-on
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sim/scenario/scenario.h"

namespace leader_sim::web {

enum class Pace : uint8_t { kPaused, kReal, kTenfold, kFastest };
const char* PaceName(Pace pace);  // "pause", "1x", "10x", "max"

struct TakeControl {};
struct SetPace {
  Pace pace;
};
struct Step {
  enum class By : uint8_t { kMillisecond, kHundredMilliseconds, kSpiTransfer } by;
};
struct ButtonChange {
  sim::scenario::Button button;
  bool down;
  uint64_t bounce_ns;
};
struct BeaconChange {
  sim::scenario::Beacon beacon;
};
// The robot turning past the beacon: in view for `dwell_ns`, then gone.
struct Sweep {
  sim::scenario::Beacon beacon;
  uint64_t dwell_ns;
};
struct FollowerAnswerChange {
  sim::scenario::FollowerAnswer answer;
};
struct FollowerModeChange {
  sim::scenario::FollowerMode mode;
};
struct TypeKeys {
  std::string bytes;
};
struct PullReset {};
struct LoadScenario {
  std::string name;
  std::string text;
};
struct LoadDemo {};
struct Restart {};

using PageCommand = std::variant<TakeControl, SetPace, Step, ButtonChange, BeaconChange, Sweep, FollowerAnswerChange,
                                 FollowerModeChange, TypeKeys, PullReset, LoadScenario, LoadDemo, Restart>;

inline constexpr uint64_t kMaxBounceNs = 100'000'000;
inline constexpr uint64_t kMaxDwellNs = 60'000'000'000;
inline constexpr size_t kMaxKeys = 4096;
inline constexpr size_t kMaxNameBytes = 256;
inline constexpr size_t kMaxLoadBytes = size_t{1} << 20;  // a scenario sent by a page
inline constexpr size_t kMaxMessageBytes = 2 * kMaxLoadBytes;  // as JSON, escapes included

struct ParsedCommand {
  std::optional<PageCommand> command;
  std::string error;  // why it was refused, when command is empty
};

ParsedCommand ParsePageCommand(std::string_view text);

}  // namespace leader_sim::web
