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
//
// Recorded turns: a turn that proves the loop is traced instruction by instruction (the
// RAM it reads before writing, what it writes, and at each SFR or CP0 read the CPU's
// registers). Such a turn need not run again to prove the loop: what decides what a
// turn does is the registers, those RAM bytes and the values its reads return. So
//  - back at the anchor with the same registers and RAM bytes, its reads are made on the
//    chip at their cycles; the same values prove it, and its writes are applied;
//  - when an event comes while the loop runs a recorded turn and no interrupt is taken,
//    the CPU's state is the turn's at that cycle: the turn's remaining reads are made
//    on the chip, and the same values prove it.
// Either way the chip sees the reads a step-by-step run would make, at the same cycles.
// A read that returns another value is where the run leaves the recorded turn: the CPU
// is put in the state the turn had at that read, with the new value loaded, and runs on
// from there. The CPU is put back at the turn's anchor after a turn proven so.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/scheduler.h"
#include "sim/emulator/target_image.h"

struct uc_struct;

namespace sim::emulator {

class IdleLoop {
 public:
  // The CPU registers a turn's state holds: $1 to $31, HI, LO, Status.
  static constexpr size_t kRegisters = 34;
  using Registers = std::array<uint32_t, kRegisters>;

  // A point of a recorded turn the CPU can be put at: right after a load (an SFR or CP0
  // read, or the anchor's), with the registers from before it.
  struct ResumePoint {
    Registers registers{};
    uint64_t written = 0;         // the registers the turn wrote before it (bit n: registers[n - 1])
    uint32_t load_pc = 0;
    uint32_t next_pc = 0;         // the instruction run after the load
    uint32_t load_address = 0;    // of the bytes loaded
    uint8_t load_size = 0;
    size_t writes_before = 0;     // RAM writes of the turn made before the load
  };

  // What replaying needs of the emulator.
  class Cpu {
   public:
    virtual ~Cpu() = default;
    // The chip's SFR or CP0 word at `address`, read at cycle `at` (no event falls due
    // before it); false when the read leaves something to attend to after it (a request
    // pending, a reset), `value` then still what it read.
    virtual bool ReadAt(Cycles at, uint32_t address, uint32_t& value) = 0;
    // The CPU put right after the load of `point`, which loaded from the word `value`,
    // at cycle `at` (the cycles from now to then skipped); the run stops and resumes
    // there.
    virtual void ResumeAt(const ResumePoint& point, uint32_t value, Cycles at) = 0;
    // Whether breakpoints or probes are set: recorded turns are not replayed past them.
    virtual bool Watched() const = 0;
  };

  // `ram` is the emulator's RAM, which the loop's state is read from and a replayed
  // turn writes.
  IdleLoop(uc_struct* uc, std::vector<uint8_t>& ram, const TargetImage& image, Cpu& cpu);
  ~IdleLoop();

  // Those of the registers a turn's state holds that `mask` has (bit n: registers[n - 1])
  // written to the CPU (after a run stopped).
  static void WriteRegisters(uc_struct* uc, const Registers& registers, uint64_t mask);

  // A read that changed nothing (an SFR or CP0 read), by the instruction at `pc` (of
  // `size` bytes at `load_address`), at `now`, with `events` fired so far. Returns the
  // cycles of whole turns that can be skipped before `next` (the next event or the stop
  // time): 0 for none. Replaying a turn may instead have put the CPU elsewhere (Cpu).
  struct Read {
    uint32_t pc = 0;
    uint32_t address = 0;
    uint32_t value = 0;
    Cycles now = 0;
    uint64_t events = 0;
    uint32_t load_address = 0;
    uint8_t load_size = 4;
    bool pending = false;  // an interrupt request pending after it: the run attends to it next
  };
  Cycles NoteQuietRead(const Read& read, Cycles next);

  // Events fired at the boundary `now`, and no interrupt pending: if the loop was running
  // a recorded turn, its remaining reads decide (see the top). True when the CPU was
  // put elsewhere (Cpu::ResumeAt).
  bool EventsCame(Cycles now, Cycles next);
  // The boundary attended to is settled: a recorded turn kept for EventsCame and not
  // given to it (a delay slot, an interrupt taken) no longer describes the run.
  void AttendDone() {
    if (events_came_) running_ = nullptr;
    events_came_ = false;
  }

  // Whether the turn being proven is traced: every instruction, before it runs, is told
  // (stepped, with the registers as they are then).
  bool tracing() const { return tracing_; }
  void TraceInstruction(uint32_t pc, uint32_t word);

  // An interruption (an event, an interrupt, an SFR write): the loop is watched anew from
  // the next read; the loop proven last is kept.
  void Forget() { Forget(false); }
  // The same for the events fired at a boundary the emulator attends to: the recorded
  // turn the loop runs is kept for EventsCame.
  void Forget(bool keep_running);
  // A change of what the loop would do (a register or memory written from outside):
  // no loop is known.
  void Break();

  uint64_t turns_replayed() const { return turns_replayed_; }
  uint64_t turns_recorded() const { return turns_recorded_; }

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
  struct Turn;
  struct Trace;

  // Whether the turn from this anchor is traced (none recorded starts here, or the run
  // left the recorded ones): after a few traces in a row that proved nothing or recorded
  // a turn whose state moved on, only now and then.
  bool WorthTracing(bool replayable);
  void SetAnchor(const Read& read);
  bool SameStateAsAnchor();
  void SnapshotState(std::vector<uint32_t>& registers, std::vector<uint8_t>& memory);
  void ReadRegisters(Registers& registers);
  // Replaying: the turns of `read`'s anchor whose registers and RAM match; then their
  // reads from the one after `done_before` (an offset from the anchor) on, made at
  // `start` + their offsets. Returns the turn proven, or null (the CPU then put where
  // the run left the turns, if it did).
  const Turn* Replay(std::vector<const Turn*>& candidates, Cycles start, Cycles done_before, bool& resumed);
  void ApplyWrites(const Turn& turn, size_t count);
  void StartTrace(const Read& read);
  void RecordRead(const Read& read);
  // The traced turn, proven a spin: kept (the one it equals, if any); null when it
  // cannot be replayed.
  const Turn* EndTrace(Cycles turn, uint64_t hash);
  void Land(const Turn* turn, const Read& read, Cycles at);
  // At a recorded turn's anchor: `replayable` whether one starts in this state, `resumed`
  // whether the CPU was put where the run left it.
  Cycles TryReplayAt(const Read& read, Cycles next, bool& replayable, bool& resumed);
  // The recorded turns from an anchor whose register and RAM inputs hold now; `longest`
  // the longest of them.
  // The registers are the CPU's, but for those of `overlay` (bit n: slot n - 1), which
  // are `overlaid`'s.
  std::vector<const Turn*>& TurnsFrom(uint32_t pc, uint32_t address, uint32_t value, uint64_t overlay,
                                      const Registers* overlaid, Cycles& longest);

  uc_struct* uc_;
  std::vector<uint8_t>& ram_;
  const TargetImage& image_;
  Cpu& cpu_;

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

  // Recorded turns, the newest last, and the one the CPU runs since it landed (at the
  // anchor, at `landed_at_`), if it runs a recorded one.
  std::vector<std::unique_ptr<Turn>> turns_;
  const Turn* running_ = nullptr;
  Cycles landed_at_ = 0;
  std::unique_ptr<Trace> trace_;
  bool tracing_ = false;
  bool replay_tried_ = false;  // since the last interruption
  bool events_came_ = false;   // at the boundary attended to
  int wasted_traces_ = 0;      // in a row, that proved nothing or met a state that moved on
  bool trace_next_ = false;    // the run left the recorded turns: the next turn is traced
  uint32_t untraced_ = 0;
  std::vector<const Turn*> candidates_;
  const Turn* last_state_ = nullptr;  // the state of the turn replayed last
  std::vector<std::array<uint32_t, 3>> anchors_;  // of the recorded turns: pc, address, value
  uint64_t turns_replayed_ = 0;
  uint64_t turns_recorded_ = 0;
};

}  // namespace sim::emulator
