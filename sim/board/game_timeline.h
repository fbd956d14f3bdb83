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

  // The team colour as the firmware decided it: its beacon service's "RED" or "BLUE"
  // line (console keys can light the eyes, but print no such line).
  struct Team {
    uint64_t ns;
    bool blue;
  };
  // A dunk the game started: a 0x04 answer in Dunking while the leader is armed, on
  // entering Dunking and after each 0x02 it sent itself (its "send HW_DUNKMODE" line
  // comes first; a console key's 0x02 has none and re-arms nothing), and the 0x05 that
  // completed it, 1.4 to 1.6 s later (the 1.5 s hold; a reset or the game end before it
  // leaves the dunk incomplete). A key that toggles the servo or sends 0x05 is no dunk.
  struct Dunk {
    uint64_t start_ns;
    std::optional<uint64_t> complete_ns;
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
  std::optional<Team> team;
  std::vector<Dunk> dunks;

  std::vector<const Transfer*> Sent(uint8_t mosi) const;
  std::optional<uint64_t> FirstSent(uint8_t mosi, uint64_t from_ns = 0) const;
  int CountSent(uint8_t mosi) const;
  // Every byte sent other than the 0xFF query.
  int Commands() const;
  int CompletedDunks() const;
};

GameTimeline ReadTimeline(const std::vector<TraceRecord>& records, const ClockTree& clocks);

}  // namespace sim
