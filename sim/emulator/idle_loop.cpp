#include "sim/emulator/idle_loop.h"

#include <unicorn/unicorn.h>

#include "sim/emulator/target_image.h"

namespace sim::emulator {
namespace {

constexpr std::array<int, 34> kStateRegisters = {
    UC_MIPS_REG_1,  UC_MIPS_REG_2,  UC_MIPS_REG_3,  UC_MIPS_REG_4,  UC_MIPS_REG_5,  UC_MIPS_REG_6,  UC_MIPS_REG_7,
    UC_MIPS_REG_8,  UC_MIPS_REG_9,  UC_MIPS_REG_10, UC_MIPS_REG_11, UC_MIPS_REG_12, UC_MIPS_REG_13, UC_MIPS_REG_14,
    UC_MIPS_REG_15, UC_MIPS_REG_16, UC_MIPS_REG_17, UC_MIPS_REG_18, UC_MIPS_REG_19, UC_MIPS_REG_20, UC_MIPS_REG_21,
    UC_MIPS_REG_22, UC_MIPS_REG_23, UC_MIPS_REG_24, UC_MIPS_REG_25, UC_MIPS_REG_26, UC_MIPS_REG_27, UC_MIPS_REG_28,
    UC_MIPS_REG_29, UC_MIPS_REG_30, UC_MIPS_REG_31, UC_MIPS_REG_HI, UC_MIPS_REG_LO, UC_MIPS_REG_CP0_STATUS,
};
constexpr size_t kSpSlot = 28;  // $29 in kStateRegisters

uint64_t Mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  return hash;
}

}  // namespace

IdleLoop::IdleLoop(uc_struct* uc, const std::vector<uint8_t>& ram, const TargetImage& image)
    : uc_(uc), ram_(ram), image_(image) {}

Cycles IdleLoop::NoteQuietRead(const Read& read, Cycles next) {
  constexpr int kMaxTurnReads = 64;  // an anchor not met again within this is no loop's
  const bool at_known =
      known_.valid && read.pc == known_.pc && read.address == known_.address && read.value == known_.value;
  if (at_known && (!anchor_valid_ || anchor_.pc != known_.pc || anchor_.address != known_.address)) {
    // The loop proven a spin before, back at its anchor (an interrupt handler may have
    // changed its data): one turn that ends in the state it started from, with the
    // reads of the proven turn at the same cycles, proves it again.
    SetAnchor(read);
    resuming_known_ = true;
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
    if (anchor_reads_ > kMaxTurnReads) SetAnchor(read);
    return 0;
  }
  if (read.events != anchor_events_ || !SameStateAsAnchor()) {
    // The turn changed the state (it handled what an interrupt left, or an event came):
    // from the new state, at the known loop's anchor, one turn proves it again.
    SetAnchor(read);
    resuming_known_ = at_known;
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
  if (!same_turn) return 0;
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
  // Whole turns, landing before the next event: nothing falls due before `next`.
  if (turn == 0 || next == kNever || next <= read.now + turn) return 0;
  const Cycles skipped = (next - 1 - read.now) / turn * turn;
  anchor_time_ = read.now + skipped;
  return skipped;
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
}

void IdleLoop::SnapshotState(std::vector<uint32_t>& registers, std::vector<uint8_t>& memory) {
  registers.resize(kStateRegisters.size());
  std::array<void*, kStateRegisters.size()> pointers;
  for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &registers[i];
  std::array<int, kStateRegisters.size()> regs = kStateRegisters;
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

}  // namespace sim::emulator
