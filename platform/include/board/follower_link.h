// The bytes on the link to the follower board: the leader's command bytes with their
// names, and the follower's one meaningful answer. The firmware sends these, the
// simulated board and the tools read them by the same names.
#pragma once

#include <stdint.h>

namespace board::follower {

inline constexpr uint8_t kBeacon = 0x01;        // the beacon is in view: aligned
inline constexpr uint8_t kDunkMode = 0x02;
inline constexpr uint8_t kLoadMode = 0x03;
inline constexpr uint8_t kDunkComplete = 0x05;
inline constexpr uint8_t kMisaligned = 0x08;    // the beacon was lost while aligned
inline constexpr uint8_t kGameEnd = 0x09;
inline constexpr uint8_t kGameStart = 0x10;
inline constexpr uint8_t kQuery = 0xFF;         // no event: clocks the follower's answer back

// The follower's answer when it has reached its target; every other answer means
// nothing to the leader.
inline constexpr uint8_t kTargetReached = 0x04;

struct CommandName {
  uint8_t byte;
  const char* name;
};
inline constexpr CommandName kCommandNames[] = {
    {kBeacon, "BEACON"},         {kDunkMode, "DUNK_MODE"}, {kLoadMode, "LOAD_MODE"}, {kDunkComplete, "DUNK_COMPLETE"},
    {kMisaligned, "MISALIGNED"}, {kGameEnd, "GAME_END"},   {kGameStart, "GAME_START"}, {kQuery, "QUERY"},
};

// The command byte's name ("GAME_START" for 0x10), or "" for a byte that is none.
constexpr const char* NameOf(uint8_t byte) {
  for (const CommandName& command : kCommandNames) {
    if (command.byte == byte) return command.name;
  }
  return "";
}

}  // namespace board::follower
