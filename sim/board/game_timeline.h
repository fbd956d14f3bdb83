// A run of the game as its trace records tell it, read record by record as they are made
// (TimelineReader, a listener on the trace) into bounded lists: the transfers on the
// follower link, each boot's game (its phases from the command bytes, the team colour, the
// dunks), the servo widths, the eyes, the buttons, the beacon, the resets and the console
// lines. The summary, the picture and the match invariants read the run from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/timeline_marks.h"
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
  struct ResetMark {
    uint64_t ns;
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

  // When the leader's state changed, read from its command bytes after its boot: GameStart
  // at the first 0x10, Loading at the first 0x01 after it, Dunking at the first 0x02 after
  // that, GameEnd at the first 0x09 after the 0x10.
  struct Phases {
    std::optional<uint64_t> start, loading, dunking, end;
  };

  // Each boot (power-on, then each reset) starts the firmware afresh in GameIdle: its own
  // game. The first kKeptBoots boots are kept one by one; the boots after them (a firmware
  // in a reset loop) are added up into one last entry.
  static constexpr size_t kKeptBoots = 256;
  struct Boot {
    uint64_t number = 1;  // 1: the power-on
    uint64_t count = 1;   // the boots this entry stands for, numbers `number` on
    uint64_t ns = 0;      // when it began: 0, or at its reset
    std::string cause;    // the reset's; empty for the power-on
    std::optional<uint64_t> until_ns;  // the reset that ended it; none for the boot still running
    // A single boot's game.
    Phases phases;
    std::optional<Team> team;
    std::vector<Dunk> dunks;
    // Of all the boots of the entry.
    uint64_t commands = 0;  // bytes other than the 0xFF query
    uint64_t misalignments = 0;
    uint64_t games_started = 0, games_ended = 0, dunks_started = 0, dunks_completed = 0;

    int CompletedDunks() const;
  };

  // Each list in the order of the records (a record is written when what it tells is
  // complete; every kind below comes in time order), bounded as Marks are.
  Marks<Transfer> transfers{1u << 20};  // every transfer but the plain queries below
  Marks<Transfer> queries;              // 0xFF answered with 0x00 or 0xFF: the 100 ms clock
  std::array<Marks<Width>, 5> servo;    // by PWM channel 1 to 4 (0 unused)
  Marks<Eyes> eyes;
  Marks<ButtonEdge> buttons;
  Marks<BeaconChange> beacon;
  Marks<ResetMark> resets;
  Marks<ConsoleLine> console;
  std::vector<Boot> boots{Boot{}};
  uint64_t boot_count = 1;
  // Each reset cause with how many times it came, in the order of their first; at most
  // kCauses, the rest under "other causes".
  static constexpr size_t kCauses = 16;
  std::vector<std::pair<std::string, uint64_t>> reset_causes;

  // Whether a list the games are read from kept less than every mark (a run of more than
  // a million commands): what is read from it is then no longer exact.
  bool Thinned() const;

  std::vector<const Transfer*> Sent(uint8_t mosi) const;  // of `transfers`: not the plain queries
  std::optional<uint64_t> FirstSent(uint8_t mosi, uint64_t from_ns = 0) const;
  uint64_t CountSent(uint8_t mosi) const;
  // Every byte sent other than the 0xFF query.
  uint64_t Commands() const;
  uint64_t Queries() const;  // every 0xFF
  // The first boot's game, for a run that did not reset.
  const Boot& game() const { return boots.front(); }
};

// Reads the records as they come; `timeline()` is the run up to the last of them.
class TimelineReader {
 public:
  explicit TimelineReader(const ClockTree& clocks) : clocks_(clocks) {}
  explicit TimelineReader(const ClockTree&& clocks) = delete;  // kept by reference
  // Every mark from `from_ns` to `to_ns` is kept (the picture's window); before the first Add.
  void KeepWhole(uint64_t from_ns, uint64_t to_ns);

  void Add(const TraceRecord& record);
  const GameTimeline& timeline() const;

 private:
  void Boot(uint64_t ns, const std::string& cause);
  void Tally(GameTimeline::Boot& boot) const;
  void ReadDunks(GameTimeline::Boot& boot) const;

  const ClockTree& clocks_;
  mutable GameTimeline run_;
  // The figures of the boots that the last entry stands for, before the one running.
  struct Closed {
    uint64_t games_started = 0, games_ended = 0, dunks_started = 0, dunks_completed = 0;
  } closed_;
  std::vector<uint64_t> dunk_mode_lines_;  // when LeaderService said it sends its 0x02
};

GameTimeline ReadTimeline(const std::vector<TraceRecord>& records, const ClockTree& clocks);

}  // namespace sim
