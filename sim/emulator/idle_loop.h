// Idle fast-forward of the image for the chip: when the CPU comes back to the same SFR
// read (pc, address, value) with the same registers, the same static data and live
// stack (from the stack pointer up), no write, no interrupt and no event since, and the
// same reads at the same cycles as the turn before, every turn of the loop up to the
// next event is the same: whole turns are skipped, landing where a step-by-step run
// would be.
//
// The loop proven last is kept through interruptions: back at its anchor, one turn that
// ends in the state it started from, with the reads of a turn proven before at the same
// cycles, proves it again.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/scheduler.h"
#include "sim/emulator/target_image.h"

struct uc_struct;

namespace sim::emulator {

class IdleLoop {
 public:
  // `ram` is the emulator's RAM, which the loop's state is read from.
  IdleLoop(uc_struct* uc, const std::vector<uint8_t>& ram, const TargetImage& image);

  // A read that changed nothing (an SFR or CP0 read), by the instruction at `pc`, at
  // `now`, with `events` fired so far. Returns the cycles of whole turns that can be
  // skipped before `next` (the next event or the stop time): 0 for none.
  struct Read {
    uint32_t pc = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    Cycles now = 0;
    uint64_t events = 0;
  };
  Cycles NoteQuietRead(const Read& read, Cycles next);

  // An interruption (an event, an interrupt, an SFR write): the loop is watched anew from
  // the next read; the loop proven last is kept.
  void Forget() {
    anchor_valid_ = false;
    reads_waiting_ = 0;
  }
  // A change of what the loop would do (a register or memory written from outside):
  // no loop is known.
  void Break() {
    Forget();
    known_.valid = false;
  }

 private:
  // A read of the loop and the state of the CPU there.
  struct LoopPoint {
    uint32_t pc = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    std::vector<uint32_t> registers;
    std::vector<uint8_t> memory;  // static data and live stack
  };
  // The loop last proven a spin, kept through interruptions, with its turns seen proven,
  // by length and reads: a pin the loop reads that an event toggles (the beacon's, on
  // port B) gives it more than one.
  struct KnownLoop : LoopPoint {
    bool valid = false;
    static constexpr size_t kTurns = 4;
    std::array<std::pair<Cycles, uint64_t>, kTurns> turns{};
    size_t next_turn = 0;
    bool Knows(Cycles turn, uint64_t hash) const {
      return std::find(turns.begin(), turns.end(), std::pair{turn, hash}) != turns.end();
    }
  };

  void SetAnchor(const Read& read);
  bool SameStateAsAnchor();
  void SnapshotState(std::vector<uint32_t>& registers, std::vector<uint8_t>& memory);

  uc_struct* uc_;
  const std::vector<uint8_t>& ram_;
  const TargetImage& image_;

  bool anchor_valid_ = false;
  LoopPoint anchor_;
  Cycles anchor_time_ = 0;
  uint64_t anchor_events_ = 0;
  int anchor_reads_ = 0;  // quiet reads since the anchor
  int anchor_turns_ = 0;  // turns seen the same
  Cycles last_turn_ = 0;
  uint64_t turn_hash_ = 0;
  uint64_t last_turn_hash_ = 0;
  int reads_waiting_ = 0;        // for the known loop's anchor
  bool resuming_known_ = false;  // the anchor is the known loop's, met again
  KnownLoop known_;
  std::vector<uint32_t> scratch_registers_;
  std::vector<uint8_t> scratch_memory_;
};

}  // namespace sim::emulator
