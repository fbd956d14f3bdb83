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
// once two whole turns with the new values repeat and have the shape (the same accesses
// to the same registers, at the same costs) of the loop taken as a spin before, it is
// the same loop seeing new values. A write forgets the loop.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "sim/core/scheduler.h"

namespace sim {

class IdleDetector {
 public:
  static constexpr int kMaxPeriod = 48;
  static constexpr int kMinTurns = 4;
  static constexpr int kMinAccesses = 16;
  static constexpr int kResumeTurns = 2;

  // The shape of a known loop: the access kinds and registers of one turn, oldest first.
  struct Loop {
    int period = 0;  // 0: none
    Cycles cost = 0;  // of one turn
    std::array<uint64_t, kMaxPeriod> shapes{};
    std::array<Cycles, kMaxPeriod> costs{};
  };
  struct Detection {
    int period = 0;
    Cycles cost = 0;        // of one turn; 0: no spin
    bool known = false;     // the known loop, seeing new values
  };

  // A read or a CPU operation that changes nothing, with what it returned; `shape`
  // names the access without its value.
  void Quiet(uint64_t signature, Cycles cost, uint64_t shape) {
    history_[head_] = {signature, shape, cost};
    head_ = (head_ + 1) & (kHistory - 1);
    if (quiet_ < kHistory) ++quiet_;
  }
  void Quiet(uint64_t signature, Cycles cost) { Quiet(signature, cost, signature); }
  // A write, a reset: whatever came before no longer predicts the loop.
  void Break() {
    quiet_ = 0;
    known_[level_].period = 0;
  }
  // The loop was interrupted (an event, a critical section): the accesses before no
  // longer predict its values, but its shape is still known.
  void Resume() { quiet_ = 0; }
  // An interrupt handler runs with a detector state of its own; on its return the
  // interrupted code's loop is resumed.
  void EnterHandler() {
    level_ = std::min(level_ + 1, kLevels - 1);
    quiet_ = 0;
    known_[level_].period = 0;
  }
  void LeaveHandler() {
    level_ = std::max(level_ - 1, 0);
    quiet_ = 0;
  }
  // A processor reset: no handler runs any more, no loop is known.
  void Reset() {
    Break();
    level_ = 0;
    for (Loop& loop : known_) loop.period = 0;
  }
  const Loop& known() const { return known_[level_]; }

  Detection Detect() const;
  // The cycles of one turn, if the quiet accesses are a spin; 0 otherwise.
  Cycles LoopCost() const { return Detect().cost; }
  // Keeps the shape of the spin just detected.
  void Remember(const Detection& detection);

  bool worth_checking() const {
    if (quiet_ % 4 != 0) return false;
    const int period = known().period;
    return quiet_ >= (period > 0 ? std::min(kMinAccesses, kResumeTurns * period) : kMinAccesses);
  }

 private:
  static constexpr int kHistory = 256;  // a power of two, at least kMinTurns * kMaxPeriod
  static_assert((kHistory & (kHistory - 1)) == 0 && kHistory >= kMinTurns * kMaxPeriod);
  struct Entry {
    uint64_t signature = 0;
    uint64_t shape = 0;
    Cycles cost = 0;
  };
  const Entry& Back(int k) const { return history_[(head_ + kHistory - 1 - k) & (kHistory - 1)]; }
  bool Periodic(int period, int span) const;
  bool HasKnownShape() const;

  static constexpr int kLevels = 8;  // the main code and the seven interrupt priority levels

  std::array<Entry, kHistory> history_{};
  int head_ = 0;
  int quiet_ = 0;
  std::array<Loop, kLevels> known_{};
  int level_ = 0;
};

inline bool IdleDetector::Periodic(int period, int span) const {
  for (int k = 0; k < span - period; ++k) {
    if (Back(k).signature != Back(k + period).signature || Back(k).cost != Back(k + period).cost) return false;
  }
  return true;
}

// The last turn has the known loop's accesses, starting anywhere in the loop.
inline bool IdleDetector::HasKnownShape() const {
  const Loop& loop = known();
  const int p = loop.period;
  const Entry& oldest = Back(p - 1);
  for (int start = 0; start < p; ++start) {
    if (loop.shapes[start] != oldest.shape || loop.costs[start] != oldest.cost) continue;
    bool same = true;
    for (int k = 1, slot = start; k < p && same; ++k) {
      slot = slot + 1 == p ? 0 : slot + 1;
      const Entry& e = Back(p - 1 - k);
      same = e.shape == loop.shapes[slot] && e.cost == loop.costs[slot];
    }
    if (same) return true;
  }
  return false;
}

inline IdleDetector::Detection IdleDetector::Detect() const {
  auto cost_of = [this](int period, bool known_loop) {
    Cycles cost = 0;
    for (int k = 0; k < period; ++k) cost += Back(k).cost;
    return Detection{period, cost, known_loop};
  };
  const Loop& loop = known();
  const int p = loop.period;
  if (p > 0 && quiet_ >= kResumeTurns * p && Periodic(p, kResumeTurns * p) && HasKnownShape()) {
    return {p, loop.cost, true};
  }
  if (quiet_ < kMinAccesses) return {};
  for (int period = 1; period <= kMaxPeriod && kMinTurns * period <= quiet_; ++period) {
    const int span = std::max(kMinTurns * period, kMinAccesses);  // accesses that must repeat
    if (span > quiet_) break;
    if (Periodic(period, span)) return cost_of(period, false);
  }
  return {};
}

inline void IdleDetector::Remember(const Detection& detection) {
  Loop& loop = known_[level_];
  loop.period = detection.period;
  loop.cost = detection.cost;
  for (int k = 0; k < detection.period; ++k) {
    const Entry& e = Back(detection.period - 1 - k);
    loop.shapes[k] = e.shape;
    loop.costs[k] = e.cost;
  }
}

}  // namespace sim
