// Progress of a long run on standard error while it is a terminal: the virtual time
// reached and the speed, on the terminal's last line, from one second of wall time on,
// redrawn five times a second. Nothing at all when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bottom_line.h"

namespace leader_sim {

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `end_ns`: where the run stops (UINT64_MAX: when it is told to).
  Progress(int fd, uint64_t end_ns, Clock clock = std::chrono::steady_clock::now);

  void Update(uint64_t now_ns);
  // Before anything else is written where the line was.
  void Erase();

  // "12.3 s of 140 s simulated (8%), 95x real time"
  static std::string Text(uint64_t now_ns, uint64_t end_ns, double wall_seconds);
  // "95x", or "0.80x" below ten times real time (never "0x").
  static std::string Speed(double times_real_time);

 private:
  Clock clock_;
  uint64_t end_ns_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  std::unique_ptr<BottomLine> line_;  // null when fd is not a terminal
};

}  // namespace leader_sim
