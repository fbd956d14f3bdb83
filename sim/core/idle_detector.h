// Recognises a firmware that spins: the same accesses returning the same values, over
// and over, with no write and no interrupt in between. It reports the cost in cycles
// of one turn of the loop, so that the chip can skip whole turns up to the next event
// and land exactly where a step-by-step run would have been.
//
// A loop is taken as a spin only after kMinTurns turns and at least kMinAccesses
// accesses of the same loop without a change: a bounded loop that reads the same register longer than that
// without writing anything (a delay loop on a register) would be cut short.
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

  // A read or a CPU operation that changes nothing, with what it returned.
  void Quiet(uint64_t signature, Cycles cost) {
    history_[head_] = {signature, cost};
    head_ = (head_ + 1) & (kHistory - 1);
    if (quiet_ < kHistory) ++quiet_;
  }
  // A write, an interrupt, a reset: whatever came before no longer predicts the loop.
  void Break() { quiet_ = 0; }

  // The cycles of one turn, if the quiet accesses are at least kMinTurns turns of one
  // loop; 0 otherwise.
  Cycles LoopCost() const;

  bool worth_checking() const { return quiet_ >= kMinAccesses && quiet_ % 4 == 0; }

 private:
  static constexpr int kHistory = 256;  // a power of two, at least kMinTurns * kMaxPeriod
  static_assert((kHistory & (kHistory - 1)) == 0 && kHistory >= kMinTurns * kMaxPeriod);
  struct Entry {
    uint64_t signature = 0;
    Cycles cost = 0;
  };
  const Entry& Back(int k) const { return history_[(head_ + kHistory - 1 - k) & (kHistory - 1)]; }

  std::array<Entry, kHistory> history_{};
  int head_ = 0;
  int quiet_ = 0;
};

inline Cycles IdleDetector::LoopCost() const {
  if (quiet_ < kMinAccesses) return 0;
  for (int period = 1; period <= kMaxPeriod && kMinTurns * period <= quiet_; ++period) {
    bool periodic = true;
    const int span = std::max(kMinTurns * period, kMinAccesses);  // accesses that must repeat
    if (span > quiet_) break;
    for (int k = 0; k < span - period; ++k) {
      if (Back(k).signature != Back(k + period).signature || Back(k).cost != Back(k + period).cost) {
        periodic = false;
        break;
      }
    }
    if (!periodic) continue;
    Cycles cost = 0;
    for (int k = 0; k < period; ++k) cost += Back(k).cost;
    return cost;
  }
  return 0;
}

}  // namespace sim
