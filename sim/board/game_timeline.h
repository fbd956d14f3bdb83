// A run of the game as its trace records tell it, read once: the transfers on the
// follower link, the game's phases from the command bytes, the servo widths, the eyes,
// the buttons, the beacon, the resets and the console lines. The summary, the picture
// and the match invariants read the run from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"

namespace sim {

struct GameTimeline {
  struct Transfer {
    uint64_t ns;
    uint8_t mosi;  // the leader's byte
    uint8_t miso;  // the follower's answer
  };
  struct Width {
    uint64_t ns;
    double us;
  };
  struct Eyes {
    uint64_t ns;
    bool red, blue;
  };
  struct ButtonEdge {
    uint64_t ns;
    std::string name;
    bool pressed;
  };
  struct BeaconChange {
    uint64_t ns;
    double hz;  // 0: none
  };
  struct ConsoleLine {
    uint64_t ns;
    std::string text;  // as the trace has it, line end included
  };
  // When the leader's state changed, read from its command bytes: GameStart at the first
  // 0x10, Loading at the first 0x01 after it, Dunking at the first 0x02 after that,
  // GameEnd at the first 0x09 after the 0x10.
  struct Phases {
    std::optional<uint64_t> start, loading, dunking, end;
  };

  // Each list in the order of the records (a record is written when what it tells is
  // complete; every kind below comes in time order).
  std::vector<Transfer> transfers;
  std::array<std::vector<Width>, 5> servo;  // by PWM channel 1 to 4 (0 unused)
  std::vector<Eyes> eyes;
  std::vector<ButtonEdge> buttons;
  std::vector<BeaconChange> beacon;
  std::vector<uint64_t> resets;
  std::vector<ConsoleLine> console;
  Phases phases;

  std::vector<const Transfer*> Sent(uint8_t mosi) const;
  std::optional<uint64_t> FirstSent(uint8_t mosi, uint64_t from_ns = 0) const;
  int CountSent(uint8_t mosi) const;
  // Every byte sent other than the 0xFF query.
  int Commands() const;
};

GameTimeline ReadTimeline(const std::vector<TraceRecord>& records, const ClockTree& clocks);

}  // namespace sim
