#include "sim/emulator/idle_loop.h"

#include <unicorn/unicorn.h>

#include <cstring>

#include "sim/emulator/mips_code.h"

namespace sim::emulator {
namespace {

constexpr std::array<int, IdleLoop::kRegisters> kStateRegisters = {
    UC_MIPS_REG_1,  UC_MIPS_REG_2,  UC_MIPS_REG_3,  UC_MIPS_REG_4,  UC_MIPS_REG_5,  UC_MIPS_REG_6,  UC_MIPS_REG_7,
    UC_MIPS_REG_8,  UC_MIPS_REG_9,  UC_MIPS_REG_10, UC_MIPS_REG_11, UC_MIPS_REG_12, UC_MIPS_REG_13, UC_MIPS_REG_14,
    UC_MIPS_REG_15, UC_MIPS_REG_16, UC_MIPS_REG_17, UC_MIPS_REG_18, UC_MIPS_REG_19, UC_MIPS_REG_20, UC_MIPS_REG_21,
    UC_MIPS_REG_22, UC_MIPS_REG_23, UC_MIPS_REG_24, UC_MIPS_REG_25, UC_MIPS_REG_26, UC_MIPS_REG_27, UC_MIPS_REG_28,
    UC_MIPS_REG_29, UC_MIPS_REG_30, UC_MIPS_REG_31, UC_MIPS_REG_HI, UC_MIPS_REG_LO, UC_MIPS_REG_CP0_STATUS,
};
constexpr size_t kSpSlot = 28;  // $29 in kStateRegisters

// Recorded turns kept, over every anchor: the loop's variants (a pin's two levels, the
// states a timer's tick leaves) are few.
constexpr size_t kTurnsKept = 16;
// Traces in a row that proved nothing, or recorded a turn from a state that moved on
// (one that no replay will meet again), before tracing at an anchor becomes rare, and
// how rare.
constexpr int kWastedTraces = 4;
constexpr uint32_t kTraceEvery = 64;

uint64_t Mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  return hash;
}

uint32_t ReadGpr(uc_struct* uc, unsigned reg) {
  uint32_t value = 0;
  if (reg != 0) uc_reg_read(uc, UC_MIPS_REG_0 + static_cast<int>(reg), &value);
  return value;
}

// The CPU's registers of a turn's state, read as they are needed; those of `overlay`
// (bit n: slot n - 1) taken from `values` instead.
class LazyRegisters {
 public:
  LazyRegisters(uc_struct* uc, uint64_t overlay = 0, const IdleLoop::Registers* values = nullptr)
      : uc_(uc), have_(overlay) {
    if (values != nullptr) values_ = *values;
  }
  uint32_t operator[](size_t slot) {
    if ((have_ >> (slot + 1) & 1) == 0) {
      uc_reg_read(uc_, kStateRegisters[slot], &values_[slot]);
      have_ |= uint64_t{1} << (slot + 1);
    }
    return values_[slot];
  }

 private:
  uc_struct* uc_;
  uint64_t have_;
  IdleLoop::Registers values_{};
};

}  // namespace

// A turn recorded, from its anchor's read to the next one.
struct IdleLoop::Turn {
  uint32_t pc = 0, address = 0, value = 0;  // the anchor
  Registers registers{};                    // at the anchor, before its load
  // The registers it reads before writing them (Status always), and those it writes
  // (the anchor's load's included): the others do not matter to it.
  uint64_t inputs_mask = 0;
  uint64_t written = 0;
  ResumePoint anchor;                       // right after the anchor's load
  std::vector<std::pair<uint32_t, uint8_t>> inputs;  // RAM bytes read before written, and their values
  // The same, for the look-up: the input registers' slots, and runs of input bytes.
  std::vector<uint8_t> input_slots;
  struct Run {
    uint32_t address;
    std::vector<uint8_t> bytes;
  };
  std::vector<Run> input_runs;
  struct Write {
    uint32_t address;  // in RAM
    uint8_t size;
    uint32_t value;
  };
  std::vector<Write> writes;  // in the order made
  struct Point {
    Cycles offset;  // from the anchor's read
    uint32_t address;
    uint32_t value;  // the word read
    ResumePoint resume;
  };
  std::vector<Point> reads;  // the SFR and CP0 reads after the anchor's
  Cycles length = 0;
  uint64_t hash = 0;

  bool Takes(const Registers& now) const {
    for (const uint8_t slot : input_slots) {
      if (registers[slot] != now[slot]) return false;
    }
    return true;
  }
  bool Takes(LazyRegisters& now) const {
    for (const uint8_t slot : input_slots) {
      if (registers[slot] != now[slot]) return false;
    }
    return true;
  }
  bool Takes(const std::vector<uint8_t>& ram) const {
    for (const Run& run : input_runs) {
      const uint8_t* at = &ram[run.address];
      for (size_t k = 0; k < run.bytes.size(); ++k) {
        if (at[k] != run.bytes[k]) return false;
      }
    }
    return true;
  }
  // A digest of the inputs (registers and RAM bytes) as they are in `now` and `ram`, and
  // of where they lie: turns with the same layout share the digest of the state.
  uint64_t Digest(LazyRegisters& now, const std::vector<uint8_t>& ram) const {
    uint64_t digest = 0xCBF29CE484222325ull;
    for (const uint8_t slot : input_slots) digest = (digest ^ now[slot]) * 0x100000001B3ull;
    for (const Run& run : input_runs) {
      for (size_t k = 0; k < run.bytes.size(); ++k) digest = (digest ^ ram[run.address + k]) * 0x100000001B3ull;
    }
    return digest;
  }
  uint64_t input_digest = 0;  // of its own inputs
  uint64_t layout = 0;        // of where its inputs lie
  // Turns from the same state (registers and RAM inputs), differing in what their reads
  // return, share the first one's: one look at the state serves them all.
  const Turn* state = nullptr;
  void Index() {
    input_slots.clear();
    for (size_t i = 0; i < kRegisters; ++i) {
      if ((inputs_mask >> (i + 1) & 1) != 0) input_slots.push_back(static_cast<uint8_t>(i));
    }
    input_runs.clear();
    for (const auto& [at, byte] : inputs) {
      if (input_runs.empty() || input_runs.back().address + input_runs.back().bytes.size() != at) {
        input_runs.push_back({at, {}});
      }
      input_runs.back().bytes.push_back(byte);
    }
    input_digest = 0xCBF29CE484222325ull;
    for (const uint8_t slot : input_slots) input_digest = (input_digest ^ registers[slot]) * 0x100000001B3ull;
    for (const Run& run : input_runs) {
      for (const uint8_t byte : run.bytes) input_digest = (input_digest ^ byte) * 0x100000001B3ull;
    }
    layout = inputs_mask;
    for (const Run& run : input_runs) layout = Mix(Mix(layout, run.address), run.bytes.size());
  }
  bool SameStateAs(const Turn& other) const {
    return pc == other.pc && address == other.address && value == other.value && inputs_mask == other.inputs_mask &&
           Takes(other.registers) && inputs == other.inputs;
  }
  // The same instructions and reads from another state: its inputs lie where `other`'s
  // do, holding other values.
  bool MovedOnFrom(const Turn& other) const {
    return pc == other.pc && address == other.address && value == other.value && length == other.length &&
           hash == other.hash && layout == other.layout && reads.size() == other.reads.size() &&
           (inputs != other.inputs || !Takes(other.registers));
  }
  bool SameAs(const Turn& other) const {
    if (pc != other.pc || address != other.address || value != other.value || length != other.length ||
        hash != other.hash || inputs_mask != other.inputs_mask || !Takes(other.registers) || inputs != other.inputs ||
        reads.size() != other.reads.size()) {
      return false;
    }
    for (size_t k = 0; k < reads.size(); ++k) {
      if (reads[k].offset != other.reads[k].offset || reads[k].address != other.reads[k].address ||
          reads[k].value != other.reads[k].value) {
        return false;
      }
    }
    return true;
  }
};

// The turn being traced.
struct IdleLoop::Trace {
  Turn turn;
  // Per RAM byte: 1 written in the turn, 2 taken as an input; `touched` to clear them.
  std::vector<uint8_t> seen = std::vector<uint8_t>(kRam.size, 0);
  std::vector<uint32_t> touched;
  bool broken = false;  // an access or instruction the trace cannot follow
  ResumePoint* awaiting_next = nullptr;  // the point whose next instruction is still to come

  void Clear() {
    for (const uint32_t at : touched) seen[at] = 0;
    touched.clear();
    turn = Turn{};
    broken = false;
    awaiting_next = nullptr;
  }
  void Mark(uint32_t at, uint8_t bit) {
    if (seen[at] == 0) touched.push_back(at);
    seen[at] |= bit;
  }
};

IdleLoop::IdleLoop(uc_struct* uc, std::vector<uint8_t>& ram, const TargetImage& image, Cpu& cpu)
    : uc_(uc), ram_(ram), image_(image), cpu_(cpu), trace_(std::make_unique<Trace>()) {}

IdleLoop::~IdleLoop() = default;

void IdleLoop::WriteRegisters(uc_struct* uc, const Registers& registers, uint64_t mask) {
  std::array<void*, kRegisters> pointers;
  std::array<int, kRegisters> regs;
  int count = 0;
  for (size_t i = 0; i < kRegisters; ++i) {
    if ((mask >> (i + 1) & 1) == 0) continue;
    pointers[static_cast<size_t>(count)] = const_cast<uint32_t*>(&registers[i]);
    regs[static_cast<size_t>(count)] = kStateRegisters[i];
    ++count;
  }
  uc_reg_write_batch(uc, regs.data(), pointers.data(), count);
}

void IdleLoop::ReadRegisters(Registers& registers) {
  std::array<void*, kRegisters> pointers;
  for (size_t i = 0; i < kRegisters; ++i) pointers[i] = &registers[i];
  std::array<int, kRegisters> regs = kStateRegisters;
  uc_reg_read_batch(uc_, regs.data(), pointers.data(), static_cast<int>(kRegisters));
}

void IdleLoop::Forget(bool keep_running) {
  anchor_valid_ = false;
  reads_waiting_ = 0;
  replay_tried_ = false;
  if (keep_running) {
    events_came_ = true;
  } else {
    running_ = nullptr;
  }
  if (tracing_) {
    tracing_ = false;
    trace_->Clear();
  }
}

void IdleLoop::Break() {
  Forget();
  known_.valid = false;
}

Cycles IdleLoop::NoteQuietRead(const Read& read, Cycles next) {
  constexpr int kMaxTurnReads = 64;  // an anchor not met again within this is no loop's
  bool replayable = false;  // a recorded turn starts here in this state
  if (!tracing_ && !replay_tried_ && !trace_next_ && !read.pending && !turns_.empty()) {
    bool resumed = false;
    if (const Cycles skipped = TryReplayAt(read, next, replayable, resumed); skipped != 0) return skipped;
    if (resumed) return 0;  // the CPU was put where the run left the turn
  }
  const bool at_known =
      known_.valid && read.pc == known_.pc && read.address == known_.address && read.value == known_.value;
  if (at_known && (!anchor_valid_ || anchor_.pc != known_.pc || anchor_.address != known_.address)) {
    // The loop proven a spin before, back at its anchor (an interrupt handler may have
    // changed its data): one turn that ends in the state it started from, with the
    // reads of the proven turn at the same cycles, proves it again.
    SetAnchor(read);
    resuming_known_ = true;
    // Traced when no recorded turn starts here; but a turn right after an interruption
    // often handles what it left (a tick) and proves nothing: after a few such, only
    // now and then.
    if (WorthTracing(replayable)) StartTrace(read);
    return 0;
  }
  if (!anchor_valid_) {
    // After an interruption, give the known loop a turn's worth of reads to come round.
    if (known_.valid && ++reads_waiting_ <= kMaxTurnReads) return 0;
    SetAnchor(read);
    return 0;
  }
  ++anchor_reads_;
  turn_hash_ = Mix(Mix(Mix(turn_hash_, read.address), read.value), read.now - anchor_time_);
  if (read.pc != anchor_.pc || read.address != anchor_.address || read.value != anchor_.value) {
    if (tracing_) RecordRead(read);
    if (anchor_reads_ > kMaxTurnReads) SetAnchor(read);
    return 0;
  }
  if (read.events != anchor_events_ || !SameStateAsAnchor()) {
    // The turn changed the state (it handled what an interrupt left): from the new
    // state, a recorded turn, or at the known loop's anchor one turn, proves it again.
    if (tracing_) {
      tracing_ = false;  // a turn that proved nothing
      trace_->Clear();
      ++wasted_traces_;
    }
    if (!trace_next_ && !read.pending && !turns_.empty()) {
      bool resumed = false;
      if (const Cycles skipped = TryReplayAt(read, next, replayable, resumed); skipped != 0) return skipped;
      if (resumed) return 0;
    }
    SetAnchor(read);
    resuming_known_ = at_known;
    if (at_known && WorthTracing(replayable)) StartTrace(read);
    return 0;
  }
  const Cycles turn = read.now - anchor_time_;
  const bool same_turn = (anchor_turns_ > 0 && turn == last_turn_ && turn_hash_ == last_turn_hash_) ||
                         (resuming_known_ && anchor_turns_ == 0 && known_.Knows(turn, turn_hash_));
  resuming_known_ = false;
  last_turn_ = turn;
  last_turn_hash_ = turn_hash_;
  ++anchor_turns_;
  anchor_time_ = read.now;
  anchor_reads_ = 0;
  turn_hash_ = 0;
  if (!same_turn) {
    // The next turn, from the same state, may prove it: traced anew.
    if (tracing_) StartTrace(read);
    return 0;
  }
  if (!known_.valid || known_.pc != anchor_.pc || known_.address != anchor_.address ||
      known_.value != anchor_.value) {
    static_cast<LoopPoint&>(known_) = anchor_;
    known_.valid = true;
    known_.turns.fill({});
    known_.next_turn = 0;
  }
  if (!known_.Knows(turn, last_turn_hash_)) {
    known_.turns[known_.next_turn] = {turn, last_turn_hash_};
    known_.next_turn = (known_.next_turn + 1) % KnownLoop::kTurns;
  }
  const Turn* recorded = tracing_ ? EndTrace(turn, last_turn_hash_) : nullptr;
  // Whole turns, landing before the next event: nothing falls due before `next`.
  if (turn == 0 || next == kNever || next <= read.now + turn) return 0;
  const Cycles skipped = (next - 1 - read.now) / turn * turn;
  anchor_time_ = read.now + skipped;
  running_ = recorded;
  landed_at_ = anchor_time_;
  return skipped;
}

bool IdleLoop::WorthTracing(bool replayable) {
  if (!trace_next_ && replayable) return false;
  if (wasted_traces_ < kWastedTraces || ++untraced_ % kTraceEvery == 0) return true;
  trace_next_ = false;  // not traced: replays may go on
  return false;
}

void IdleLoop::SetAnchor(const Read& read) {
  anchor_valid_ = true;
  resuming_known_ = false;
  reads_waiting_ = 0;
  anchor_.pc = read.pc;
  anchor_.address = read.address;
  anchor_.value = read.value;
  anchor_time_ = read.now;
  anchor_events_ = read.events;
  anchor_reads_ = 0;
  anchor_turns_ = 0;
  turn_hash_ = 0;
  SnapshotState(anchor_.registers, anchor_.memory);
  if (tracing_) {
    tracing_ = false;
    trace_->Clear();
    ++wasted_traces_;
  }
}

void IdleLoop::SnapshotState(std::vector<uint32_t>& registers, std::vector<uint8_t>& memory) {
  registers.resize(kRegisters);
  std::array<void*, kRegisters> pointers;
  for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &registers[i];
  std::array<int, kRegisters> regs = kStateRegisters;
  uc_reg_read_batch(uc_, regs.data(), pointers.data(), static_cast<int>(regs.size()));
  // The static data and the live stack, from the stack pointer up.
  memory.clear();
  const uint32_t data = Physical(image_.data_start()), bss_end = Physical(image_.bss_end());
  if (data < bss_end && bss_end <= kRam.size) memory.insert(memory.end(), &ram_[data], &ram_[0] + bss_end);
  const uint32_t sp = Physical(registers[kSpSlot]), top = Physical(image_.stack_top());
  if (sp < top && top <= kRam.size) memory.insert(memory.end(), &ram_[sp], &ram_[0] + top);
}

bool IdleLoop::SameStateAsAnchor() {
  SnapshotState(scratch_registers_, scratch_memory_);
  return scratch_registers_ == anchor_.registers && scratch_memory_ == anchor_.memory;
}

// -- recording ---------------------------------------------------------------------------

void IdleLoop::StartTrace(const Read& read) {
  trace_next_ = false;
  trace_->Clear();
  tracing_ = !cpu_.Watched();
  if (!tracing_) return;
  Turn& turn = trace_->turn;
  turn.pc = read.pc;
  turn.address = read.address;
  turn.value = read.value;
  std::copy(anchor_.registers.begin(), anchor_.registers.end(), turn.registers.begin());
  // The anchor's load writes its register first; Status decides what interrupts do.
  const uint64_t loaded = uint64_t{1} << ((image_.elf().ReadWord(read.pc).value_or(0) >> 16) & 0x1F);
  turn.written = loaded & ~uint64_t{1};
  turn.inputs_mask = uint64_t{1} << kStatusBit;
  turn.anchor = {turn.registers, 0, read.pc, 0, read.load_address, read.load_size, 0};
  trace_->awaiting_next = &turn.anchor;
}

void IdleLoop::RecordRead(const Read& read) {
  Turn& turn = trace_->turn;
  Turn::Point point{read.now - anchor_time_, read.address, read.value, {}};
  ReadRegisters(point.resume.registers);
  point.resume.written = turn.written;
  point.resume.load_pc = read.pc;
  point.resume.load_address = read.load_address;
  point.resume.load_size = read.load_size;
  point.resume.writes_before = turn.writes.size();
  turn.reads.push_back(point);
  trace_->awaiting_next = &turn.reads.back().resume;
}

void IdleLoop::TraceInstruction(uint32_t pc, uint32_t word) {
  Trace& trace = *trace_;
  if (trace.awaiting_next != nullptr) {
    trace.awaiting_next->next_pc = pc;
    trace.awaiting_next = nullptr;
  }
  if (trace.broken) return;
  const RegisterUse use = UseOfRegisters(word);
  if (!use.known) {
    trace.broken = true;
    return;
  }
  trace.turn.inputs_mask |= use.reads & ~trace.turn.written;
  trace.turn.written |= use.writes;
  const std::optional<MemoryAccess> access = DecodeMemoryAccess(word);
  if (!access) {
    // The unaligned, linked and coprocessor accesses are not followed.
    const uint32_t opcode = word >> 26;
    if (opcode >= 0x20 && opcode != 0x2F && opcode != 0x33) trace.broken = true;
    return;
  }
  const uint32_t address = ReadGpr(uc_, access->base) + static_cast<uint32_t>(access->offset);
  if (address < 0x80000000u || address >= 0xC0000000u) return;  // the CP0 page: a read of its own
  const uint32_t physical = Physical(address);
  if (physical - kRam.base >= kRam.size || physical + access->size > kRam.size) return;  // flash, SFRs
  if (access->store) {
    const unsigned rt = (word >> 16) & 0x1F;
    uint32_t value = ReadGpr(uc_, rt);
    if (access->size < 4) value &= (1u << (access->size * 8)) - 1;
    trace.turn.writes.push_back({physical, static_cast<uint8_t>(access->size), value});
    for (unsigned b = 0; b < access->size; ++b) trace.Mark(physical + b, 1);
    return;
  }
  for (unsigned b = 0; b < access->size; ++b) {
    const uint32_t at = physical + b;
    if (trace.seen[at] != 0) continue;  // written before, or taken already
    trace.turn.inputs.emplace_back(at, ram_[at]);
    trace.Mark(at, 2);
  }
}

const IdleLoop::Turn* IdleLoop::EndTrace(Cycles length, uint64_t hash) {
  tracing_ = false;
  Turn& turn = trace_->turn;
  bool usable = !trace_->broken && trace_->awaiting_next == nullptr && turn.anchor.next_pc != 0;
  // Its inputs lie in the state the turn was proven a fixed point of: static data and
  // the live stack.
  const uint32_t data = Physical(image_.data_start()), bss_end = Physical(image_.bss_end());
  const uint32_t sp = Physical(turn.registers[kSpSlot]), top = Physical(image_.stack_top());
  for (const auto& [at, value] : turn.inputs) {
    if (!((at >= data && at < bss_end) || (at >= sp && at < top))) usable = false;
  }
  if (!usable) {
    wasted_traces_ = 0;
    trace_->Clear();
    return nullptr;
  }
  turn.length = length;
  turn.hash = hash;
  turn.anchor.written = turn.written;  // back at the anchor: every register the turn writes
  std::sort(turn.inputs.begin(), turn.inputs.end());
  turn.Index();
  for (const std::unique_ptr<Turn>& kept : turns_) {
    if (kept->SameAs(turn)) {
      wasted_traces_ = 0;
      trace_->Clear();
      return kept.get();
    }
  }
  // A turn that a kept one equals but for the values of its inputs: the loop's state moved
  // on (a tick count it reads) and will not come back, so neither will this turn.
  const bool moved_on = std::any_of(turns_.begin(), turns_.end(),
                                    [&](const std::unique_ptr<Turn>& kept) { return kept->MovedOnFrom(turn); });
  wasted_traces_ = moved_on ? wasted_traces_ + 1 : 0;
  if (turns_.size() >= kTurnsKept) {
    const Turn* dropped = turns_.front().get();
    last_state_ = nullptr;
    running_ = nullptr;
    turns_.erase(turns_.begin());
    // Those that shared its state take the first of them left as theirs.
    const Turn* heir = nullptr;
    for (const std::unique_ptr<Turn>& kept : turns_) {
      if (kept->state != dropped) continue;
      if (heir == nullptr) heir = kept.get();
      kept->state = heir;
    }
  }
  turn.state = nullptr;
  for (const std::unique_ptr<Turn>& kept : turns_) {
    if (kept->SameStateAs(turn)) {
      turn.state = kept->state;
      break;
    }
  }
  turns_.push_back(std::make_unique<Turn>(std::move(turn)));
  if (turns_.back()->state == nullptr) turns_.back()->state = turns_.back().get();
  anchors_.clear();
  for (const std::unique_ptr<Turn>& kept : turns_) {
    const std::array<uint32_t, 3> anchor{kept->pc, kept->address, kept->value};
    if (std::find(anchors_.begin(), anchors_.end(), anchor) == anchors_.end()) anchors_.push_back(anchor);
  }
  ++turns_recorded_;
  trace_->Clear();
  return turns_.back().get();
}

// -- replaying ---------------------------------------------------------------------------

void IdleLoop::ApplyWrites(const Turn& turn, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const Turn::Write& write = turn.writes[k];
    std::memcpy(&ram_[write.address], &write.value, write.size);  // little-endian, as the chip
  }
}

const IdleLoop::Turn* IdleLoop::Replay(std::vector<const Turn*>& candidates, Cycles start, Cycles done_before,
                                       bool& resumed) {
  resumed = false;
  const Turn* first = candidates.front();
  size_t k = 0;
  while (k < first->reads.size() && first->reads[k].offset <= done_before) ++k;
  // The turn's reads, then the next turn's anchor read, which closes it.
  for (;; ++k) {
    // Turns that agree with the first so far run the same instructions: they agree on
    // where the next read is, or that the next is the anchor's.
    const bool closing = k == first->reads.size();
    std::erase_if(candidates, [&](const Turn* turn) {
      if (closing) return turn->reads.size() != k || turn->length != first->length;
      return turn->reads.size() <= k || turn->reads[k].offset != first->reads[k].offset ||
             turn->reads[k].address != first->reads[k].address;
    });
    const Cycles offset = closing ? first->length : first->reads[k].offset;
    const uint32_t address = closing ? first->address : first->reads[k].address;
    uint32_t value = 0;
    const bool quiet = cpu_.ReadAt(start + offset, address, value);
    std::erase_if(candidates, [&](const Turn* turn) { return (closing ? turn->value : turn->reads[k].value) != value; });
    if (candidates.empty() || !quiet) {
      // The run leaves the recorded turns here (or has something to attend to).
      const ResumePoint& resume = closing ? first->anchor : first->reads[k].resume;
      ApplyWrites(*first, closing ? first->writes.size() : resume.writes_before);
      cpu_.ResumeAt(resume, value, start + offset);
      resumed = true;
      return nullptr;
    }
    first = candidates.front();
    if (closing) return first;
  }
}

std::vector<const IdleLoop::Turn*>& IdleLoop::TurnsFrom(uint32_t pc, uint32_t address, uint32_t value,
                                                       uint64_t overlay, const Registers* overlaid, Cycles& longest) {
  LazyRegisters registers(uc_, overlay, overlaid);
  candidates_.clear();
  longest = 0;
  // Most often the state the last replay met: its turns, without looking at the others.
  if (const Turn* state = last_state_;
      state != nullptr && state->pc == pc && state->address == address && state->value == value &&
      state->Takes(registers) && state->Takes(ram_)) {
    for (const std::unique_ptr<Turn>& turn : turns_) {
      if (turn->state != state) continue;
      candidates_.push_back(turn.get());
      longest = std::max(longest, turn->length);
    }
    return candidates_;
  }
  // The state's digest, once per layout of inputs (the turns from one anchor mostly share one).
  std::array<std::pair<uint64_t, uint64_t>, 4> digests;
  size_t layouts = 0;
  const Turn* verified = nullptr;
  for (const std::unique_ptr<Turn>& turn : turns_) {
    if (turn->pc != pc || turn->address != address || turn->value != value) continue;
    uint64_t digest = 0;
    size_t k = 0;
    while (k < layouts && digests[k].first != turn->layout) ++k;
    if (k < layouts) {
      digest = digests[k].second;
    } else {
      digest = turn->Digest(registers, ram_);
      if (layouts < digests.size()) digests[layouts++] = {turn->layout, digest};
    }
    if (digest != turn->input_digest) continue;
    if (turn->state != verified) {
      if (!turn->state->Takes(registers) || !turn->state->Takes(ram_)) continue;
      verified = turn->state;
    }
    candidates_.push_back(turn.get());
    longest = std::max(longest, turn->length);
  }
  return candidates_;
}

Cycles IdleLoop::TryReplayAt(const Read& read, Cycles next, bool& replayable, bool& resumed) {
  if (cpu_.Watched()) return 0;
  const bool anchored = std::any_of(anchors_.begin(), anchors_.end(), [&](const std::array<uint32_t, 3>& anchor) {
    return anchor[0] == read.pc && anchor[1] == read.address && anchor[2] == read.value;
  });
  if (!anchored) return 0;
  replay_tried_ = true;  // once after each interruption: the state does not change in between
  Cycles longest = 0;
  std::vector<const Turn*>& candidates = TurnsFrom(read.pc, read.address, read.value, 0, nullptr, longest);
  replayable = !candidates.empty();
  // The turn and its reads before the next event.
  if (candidates.empty() || next == kNever || read.now + longest >= next) return 0;
  const Turn* proven = Replay(candidates, read.now, 0, resumed);
  if (proven == nullptr) {
    if (resumed) {
      // The run leaves the recorded turns: the turn it takes is traced at the anchor.
      Forget();
      trace_next_ = true;
    }
    return 0;
  }
  ++turns_replayed_;
  ApplyWrites(*proven, proven->writes.size());
  const Cycles end = read.now + proven->length;
  const Cycles skipped = proven->length + (next - 1 - end) / proven->length * proven->length;
  Land(proven, read, read.now + skipped);
  return skipped;
}

bool IdleLoop::EventsCame(Cycles now, Cycles next) {
  const Turn* turn = running_;
  running_ = nullptr;
  events_came_ = false;
  if (turn == nullptr || tracing_ || cpu_.Watched() || now <= landed_at_) return false;
  const Cycles done = now - landed_at_;  // the turn's reads at or before this boundary were made
  const Cycles end = landed_at_ + turn->length;
  if (done >= turn->length || next == kNever || end >= next) return false;
  // The rest of the turn, in the chip's new state.
  std::vector<const Turn*> candidates{turn};
  bool resumed = false;
  const Turn* rest = Replay(candidates, landed_at_, done, resumed);
  if (rest == nullptr) return resumed;  // at the anchor, a recorded turn may fit the new values
  ApplyWrites(*rest, rest->writes.size());
  Read read;
  read.pc = rest->pc;
  read.address = rest->address;
  read.value = rest->value;
  // Back at the anchor, in the state the turn left (a recorded turn's registers are its
  // end's): a whole turn made in the new state proves the loop.
  Cycles longest = 0;
  candidates = TurnsFrom(rest->pc, rest->address, rest->value, rest->written, &rest->registers, longest);
  if (candidates.empty() || end + longest >= next) {
    cpu_.ResumeAt(rest->anchor, rest->value, end);
    Forget();
    return true;
  }
  const Turn* proven = Replay(candidates, end, 0, resumed);
  if (proven == nullptr) {
    Forget();
    if (!resumed) cpu_.ResumeAt(rest->anchor, rest->value, end);
    return true;
  }
  ++turns_replayed_;
  ApplyWrites(*proven, proven->writes.size());
  const Cycles proven_end = end + proven->length;
  const Cycles landing = proven_end + (next - 1 - proven_end) / proven->length * proven->length;
  cpu_.ResumeAt(proven->anchor, proven->value, landing);
  Forget();
  Land(proven, read, landing);
  return true;
}

void IdleLoop::Land(const Turn* turn, const Read& read, Cycles at) {
  // Proven as by a turn run: the known loop, and the turn the CPU runs from `at`.
  if (!known_.valid || known_.pc != read.pc || known_.address != read.address || known_.value != read.value) {
    known_.pc = read.pc;
    known_.address = read.address;
    known_.value = read.value;
    known_.valid = true;
    known_.turns.fill({});
    known_.next_turn = 0;
  }
  if (!known_.Knows(turn->length, turn->hash)) {
    known_.turns[known_.next_turn] = {turn->length, turn->hash};
    known_.next_turn = (known_.next_turn + 1) % KnownLoop::kTurns;
  }
  anchor_valid_ = false;
  running_ = turn;
  landed_at_ = at;
  last_state_ = turn->state;
}

}  // namespace sim::emulator
