/*
 * Turns virtual time into due times on the wall clock from one origin, which moves later when the
 * run lags too far.
 */
#include "realtime_pacer.h"

namespace leader_sim {

RealtimePacer::RealtimePacer(uint64_t start_ns, Clock clock)
    : clock_(std::move(clock)), start_ns_(start_ns), origin_(clock_()) {}

std::chrono::nanoseconds RealtimePacer::Ahead(uint64_t ns) {
  const auto due = origin_ + std::chrono::nanoseconds(ns >= start_ns_ ? ns - start_ns_ : 0);
  const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(due - clock_());
  if (ahead >= std::chrono::nanoseconds::zero()) return ahead;
  // A lag of 400 ms moves the origin 150 ms later, leaving 250 ms.
  if (-ahead > kMaxLag) origin_ += -ahead - kMaxLag;  // behind by more than the bound: let it go
  return std::chrono::nanoseconds::zero();
}

}  // namespace leader_sim
