// Recognises a firmware that spins: the same accesses returning the same values, over
// and over, with no write and no interrupt in between. It reports the cost in cycles
// of one turn of the loop, so that the chip can skip whole turns up to the next event
// and land exactly where a step-by-step run would have been.
//
// A loop is taken as a spin only after kMinTurns turns and at least kMinAccesses
// accesses of the same loop without a change: a bounded loop that reads the same register longer than that
// without writing anything (a delay loop on a register) would be cut short.
//
// A spin that is only interrupted (an event changed a value it reads, an interrupt
// handler ran, or the firmware went through a critical section) is known again sooner:
// once two whole turns (and at least four accesses) with the new values repeat and have
// the shape (the same accesses to the same registers, at the same costs) of the loop
// taken as a spin before, it is the same loop seeing new values. A write forgets the
// loop.
//
// While a proven spin goes on, each access is checked against the turn it repeats (the
// same access, cost and value); one that differs ends it. Events that fire meanwhile
// (the chip's own, the board's) need no further turn when the values that the loop will
// read from then on, worked out from the registers without reading them, are those it
// spins on, or those of a change the loop was seen to take as a spin before, from the
// same values, at the same place in its turn (a pin of PORTB that the loop masks off
// going up and down): the spin goes on (ContinueSpin).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/scheduler.h"

namespace sim {

// One access that changes nothing: a register read, a CP0 read or a no-op, where it went
// and what it returned. Accesses are compared whole: two different ones never pass for
// the same.
struct QuietAccess {
  enum Kind : uint8_t { kNone, kRead, kCp0, kNop };
  Kind kind = kNone;
  uint32_t where = 0;  // the address, or the CP0 register
  uint32_t value = 0;  // what it returned

  bool operator==(const QuietAccess&) const = default;
  // The same access, whatever it returned.
  bool SameShape(const QuietAccess& other) const { return kind == other.kind && where == other.where; }
};

// A set of 64-bit hashes, open addressing: looked up at every event of a spin.
class KeySet {
 public:
  bool Contains(uint64_t key) const {
    if (keys_.empty()) return false;
    for (size_t i = Mix(key) & mask_;; i = (i + 1) & mask_) {
      if (keys_[i] == key) return true;
      if (keys_[i] == kEmpty) return false;
    }
  }
  // A key other than 0. A full set (kMaxKeys) stays as it is: memory stays bounded.
  void Insert(uint64_t key) {
    if (size_ >= kMaxKeys) return;
    if (4 * (size_ + 1) > 3 * keys_.size()) Grow();
    for (size_t i = Mix(key) & mask_;; i = (i + 1) & mask_) {
      if (keys_[i] == key) return;
      if (keys_[i] == kEmpty) {
        keys_[i] = key;
        ++size_;
        return;
      }
    }
  }
  size_t size() const { return size_; }
  static constexpr size_t kMaxKeys = size_t{1} << 20;

 private:
  static constexpr uint64_t kEmpty = 0;
  static size_t Mix(uint64_t key) { return static_cast<size_t>((key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ull >> 32); }
  void Grow() {
    std::vector<uint64_t> old = std::move(keys_);
    keys_.assign(old.empty() ? 256 : 2 * old.size(), kEmpty);
    mask_ = keys_.size() - 1;
    size_ = 0;
    for (const uint64_t key : old) {
      if (key != kEmpty) Insert(key);
    }
  }
  std::vector<uint64_t> keys_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

class IdleDetector {
 public:
  static constexpr int kMaxPeriod = 48;
  static constexpr int kMinTurns = 4;
  static constexpr int kMinAccesses = 16;
  static constexpr int kResumeTurns = 2;
  // A known loop of one or two accesses needs more than two turns: another path of the
  // code that reads the same register twice would look the same.
  static constexpr int kMinResumeAccesses = 4;

  // The shape of a known loop: the access kinds, registers and costs of one turn,
  // oldest first, written twice over so that any rotation of it is one run of slots.
  struct Loop {
    struct Slot {
      QuietAccess shape;  // its value is not compared
      Cycles cost = 0;
    };
    int period = 0;  // 0: none
    Cycles cost = 0;  // of one turn
    std::array<Slot, 2 * kMaxPeriod> slots{};
  };
  struct Detection {
    int period = 0;
    Cycles cost = 0;        // of one turn; 0: no spin
    bool known = false;     // the known loop, seeing new values
    int start = 0;          // the known loop's slot of the last turn's oldest access
  };

  // A read or a CPU operation that changes nothing, with what it returned. Returns
  // whether a check for a spin is worth making now: exactly when there can first be
  // enough evidence, then every fourth access.
  // While a spin goes on, every access is worth a look: the chip skips when it can.
  bool Quiet(const QuietAccess& access, Cycles cost) {
    const Entry entry{access, cost + idle_cost_};
    history_[fed_ & (kHistory - 1)] = entry;
    idle_cost_ = 0;
    ++fed_;
    if (spinning_) [[likely]] {
      const Loop& loop = known_[level_];
      if (entry.access.kind == loop.slots[phase_].shape.kind && entry.access.where == loop.slots[phase_].shape.where &&
          entry.cost == loop.slots[phase_].cost && entry.access.value == spin_values_[phase_]) {
        if (++phase_ == loop.period) phase_ = 0;
        return true;
      }
      spinning_ = false;  // not the turn it was: the detector looks at the evidence again
      check_at_ = fed_;
    }
    if (fed_ < check_at_) return false;
    check_at_ = fed_ + 4;
    return true;
  }
  // A cycle of the CPU alone (a no-op): counted with the access that follows, so that
  // a loop of register accesses padded with no-ops needs no more accesses of evidence;
  // a second one in a row is an entry of its own (a loop of no-ops alone).
  bool Idle(Cycles cost) {
    if (idle_cost_ != 0) return Quiet({QuietAccess::kNop, 0, 0}, cost);  // with the no-op before it
    idle_cost_ = cost;
    return false;
  }
  // A write, a reset: whatever came before no longer predicts the loop.
  void Break() {
    known_[level_].period = 0;
    Forget();
    idle_cost_ = 0;
  }

  // -- a spin going on -------------------------------------------------------------------
  // Whether the accesses are a spin proven at the last skip, every access since its turn.
  bool spinning() const { return spinning_; }
  // The spin's loop (its slots give the accesses a turn makes) and the slot of the next
  // access.
  const Loop& spin_loop() const { return known_[level_]; }
  int spin_phase() const { return phase_; }
  // Events fired while the spin went on, and `next_values` (by slot) are what the loop
  // reads from now on: whether it goes on spinning without a further turn. If not, the
  // detector learns anew; once the loop is proven again on exactly those values, with
  // nothing else between, the change is kept as one the loop takes as a spin.
  bool ContinueSpin(const uint32_t* next_values);
  // The loop was interrupted (an event, a critical section): the accesses before no
  // longer predict its values, but its shape is still known.
  void Resume() { Forget(); }
  // An interrupt handler runs with a detector state of its own; on its return the
  // interrupted code's loop is resumed.
  void EnterHandler() {
    saved_idle_cost_[level_] = idle_cost_;
    level_ = std::min(level_ + 1, kLevels - 1);
    known_[level_].period = 0;
    Forget();
    idle_cost_ = 0;
  }
  void LeaveHandler() {
    level_ = std::max(level_ - 1, 0);
    Forget();
    idle_cost_ = saved_idle_cost_[level_];
  }
  // A processor reset: no handler runs any more, no loop is known.
  void Reset() {
    level_ = 0;
    for (Loop& loop : known_) loop.period = 0;
    Forget();
    idle_cost_ = 0;
  }
  const Loop& known() const { return known_[level_]; }

  Detection Detect() const;
  // The cycles of one turn, if the quiet accesses are a spin; 0 otherwise.
  Cycles LoopCost() const { return Detect().cost; }
  // Keeps the shape of the spin just detected.
  void Remember(const Detection& detection);
  // The spin just detected goes on from here (the chip skips its turns), on the values
  // of its last turn.
  void StartSpin(const Detection& detection);

 private:
  static constexpr int kHistory = 256;  // a power of two, at least kMinTurns * kMaxPeriod
  static_assert((kHistory & (kHistory - 1)) == 0 && kHistory >= kMinTurns * kMaxPeriod);
  struct Entry {
    QuietAccess access;
    Cycles cost = 0;
  };
  const Entry& Back(int k) const { return history_[(fed_ - 1 - k) & (kHistory - 1)]; }
  // Quiet accesses since the detector last forgot, as far as the history reaches.
  int quiet() const { return static_cast<int>(std::min<uint64_t>(fed_ - forget_at_, kHistory)); }
  bool Periodic(int period, int span) const;
  // Starts collecting evidence again; the first check comes when there can be enough
  // of it for the current level's loop. A no-op just before still counts with the next
  // access, as it does in every turn of the loop.
  void Forget() {
    spinning_ = false;
    pending_change_ = false;
    forget_at_ = fed_;
    const int period = known_[level_].period;
    check_at_ = fed_ + (period > 0 ? std::min(ResumeEvidence(period), kMinAccesses) : kMinAccesses);
  }
  // Accesses that must repeat before an interrupted known loop is taken as a spin again.
  static int ResumeEvidence(int period) { return std::max(kResumeTurns * period, kMinResumeAccesses); }
  // The known loop's slot of the last turn's oldest access; -1: not its shape.
  int KnownShapeStart() const;
  // Of a change of the values a loop reads: the loop (its signature), where in its turn
  // the change came and the values before and after.
  uint64_t ChangeKey(const uint32_t* next_values) const;

  static constexpr int kLevels = 8;  // the main code and the seven interrupt priority levels

  std::array<Entry, kHistory> history_{};
  // Entries fed since the start (the history's write position is its low bits), when the
  // detector last forgot, and when the next check is due.
  uint64_t fed_ = 0;
  uint64_t forget_at_ = 0;
  uint64_t check_at_ = kMinAccesses;
  Cycles idle_cost_ = 0;          // of a no-op not yet counted with an access
  std::array<Cycles, kLevels> saved_idle_cost_{};  // of each interrupted level
  std::array<Loop, kLevels> known_{};
  std::array<uint64_t, kLevels> signature_{};  // of each level's known loop: its shape
  int level_ = 0;

  // The spin going on: the values of its turn by slot, and the slot of the next access.
  bool spinning_ = false;
  std::array<uint32_t, kMaxPeriod> spin_values_{};
  int phase_ = 0;
  // A change the loop has not been seen to take, waiting for the loop to be proven on
  // its values.
  bool pending_change_ = false;
  uint64_t pending_key_ = 0;
  std::array<uint32_t, kMaxPeriod> pending_values_{};
  // Changes each known loop was seen to take as a spin (ChangeKey).
  KeySet spin_changes_;
};

inline bool IdleDetector::Periodic(int period, int span) const {
  const uint64_t newest = fed_ - 1;  // before masking
  for (int k = 0; k < span - period; ++k) {
    const Entry& a = history_[(newest - k) & (kHistory - 1)];
    const Entry& b = history_[(newest - k - period) & (kHistory - 1)];
    if (!(a.access == b.access) || a.cost != b.cost) return false;
  }
  return true;
}

// The last turn has the known loop's accesses, starting anywhere in the loop.
inline int IdleDetector::KnownShapeStart() const {
  const Loop& loop = known();
  const int p = loop.period;
  const uint64_t oldest = fed_ - p;  // of the last turn, before masking
  for (int start = 0; start < p; ++start) {
    const Loop::Slot* slot = &loop.slots[start];
    int k = 0;
    for (; k < p; ++k) {
      const Entry& e = history_[(oldest + k) & (kHistory - 1)];
      if (!e.access.SameShape(slot[k].shape) || e.cost != slot[k].cost) break;
    }
    if (k == p) return start;
  }
  return -1;
}

inline IdleDetector::Detection IdleDetector::Detect() const {
  auto cost_of = [this](int period, bool known_loop) {
    Cycles cost = 0;
    for (int k = 0; k < period; ++k) cost += Back(k).cost;
    return Detection{period, cost, known_loop};
  };
  const Loop& loop = known();
  const int p = loop.period;
  const int evidence = ResumeEvidence(p);
  const int quiet = this->quiet();
  if (p > 0 && quiet >= evidence && Periodic(p, evidence)) {
    if (const int start = KnownShapeStart(); start >= 0) return {p, loop.cost, true, start};
  }
  if (quiet < kMinAccesses) return {};
  for (int period = 1; period <= kMaxPeriod && kMinTurns * period <= quiet; ++period) {
    const int span = std::max(kMinTurns * period, kMinAccesses);  // accesses that must repeat
    if (span > quiet) break;
    if (Periodic(period, span)) return cost_of(period, false);
  }
  return {};
}

inline void IdleDetector::Remember(const Detection& detection) {
  Loop& loop = known_[level_];
  loop.period = detection.period;
  loop.cost = detection.cost;
  uint64_t signature = 0xCBF29CE484222325ull ^ static_cast<uint64_t>(level_);
  for (int k = 0; k < detection.period; ++k) {
    const Entry& e = Back(detection.period - 1 - k);
    loop.slots[k] = loop.slots[k + detection.period] = {e.access, e.cost};
    for (const uint64_t part : {uint64_t{e.access.kind}, uint64_t{e.access.where}, e.cost}) {
      signature = (signature ^ part) * 0x100000001B3ull;
    }
  }
  signature_[level_] = signature;
}

inline void IdleDetector::StartSpin(const Detection& detection) {
  const int p = detection.period;
  // The last turn's oldest access is slot `start` (0 for a loop just remembered).
  const int start = detection.known ? detection.start : 0;
  for (int k = 0; k < p; ++k) spin_values_[(start + k) % p] = Back(p - 1 - k).access.value;
  phase_ = start;
  // Only the known loop proven again on the values predicted confirms the change.
  if (pending_change_ && detection.known &&
      std::equal(spin_values_.begin(), spin_values_.begin() + p, pending_values_.begin())) {
    spin_changes_.Insert(pending_key_);
  }
  pending_change_ = false;
  spinning_ = true;
}

inline uint64_t IdleDetector::ChangeKey(const uint32_t* next_values) const {
  const int p = known_[level_].period;
  uint64_t key = signature_[level_] ^ (static_cast<uint64_t>(phase_) << 56);
  for (int k = 0; k < p; ++k) key = (key ^ spin_values_[k]) * 0x100000001B3ull;
  for (int k = 0; k < p; ++k) key = (key ^ next_values[k]) * 0x100000001B3ull;
  return key == 0 ? 1 : key;  // 0 marks a free place in the set
}

inline bool IdleDetector::ContinueSpin(const uint32_t* next_values) {
  const int p = known_[level_].period;
  if (std::equal(next_values, next_values + p, spin_values_.begin())) return true;
  const uint64_t key = ChangeKey(next_values);
  if (spin_changes_.Contains(key)) {
    std::copy(next_values, next_values + p, spin_values_.begin());
    return true;
  }
  Forget();
  pending_change_ = true;
  pending_key_ = key;
  std::copy(next_values, next_values + p, pending_values_.begin());
  return false;
}

}  // namespace sim
