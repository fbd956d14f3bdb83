// Paces a run so that virtual time follows the wall clock: after each slice of the run
// the caller waits for as long as Ahead() says, so virtual time never runs ahead of the
// wall clock. When the simulation cannot keep up (a slow machine, a stopped process)
// the lag is let go beyond a bound, so that it does not sprint to catch up later.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace leader_sim {

class RealtimePacer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kMaxLag{250};

  // Virtual time `start_ns` is now.
  explicit RealtimePacer(uint64_t start_ns, Clock clock = std::chrono::steady_clock::now);

  // How long until virtual time `ns` is due on the wall clock; zero when it is already.
  std::chrono::nanoseconds Ahead(uint64_t ns);

 private:
  Clock clock_;
  uint64_t start_ns_;
  std::chrono::steady_clock::time_point origin_;  // the wall time of virtual time start_ns_
};

}  // namespace leader_sim
