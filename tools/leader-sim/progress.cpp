/*
 * Draws a status line at the bottom of a terminal. The run calls Update as often as it likes;
 * Update decides whether a redraw is due and builds the line with Text and Speed, and Erase hides
 * it before other output. Without a terminal there is no line object and both calls do nothing.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace leader_sim {

Progress::Progress(int fd, uint64_t end_ns, Clock clock)
    : clock_(std::move(clock)), end_ns_(end_ns), start_(clock_()) {
  if (isatty(fd)) line_ = std::make_unique<BottomLine>(fd);
}

std::string Progress::Text(uint64_t now_ns, uint64_t end_ns, double wall_seconds) {
  const double now = static_cast<double>(now_ns) / 1e9;
  char text[128];
  int used = std::snprintf(text, sizeof text, "leader-sim: %.1f s", now);
  // Without a known end there is no total or percentage; the test for 0 also keeps zero out of the
  // division.
  if (end_ns != UINT64_MAX && end_ns > 0) {
    const double end = static_cast<double>(end_ns) / 1e9;
    used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used), " of %g s simulated (%.0f%%)", end,
                          100.0 * now / end);
  } else {
    used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used), " simulated");
  }
  if (wall_seconds > 0) {
    std::snprintf(text + used, sizeof text - static_cast<size_t>(used), ", %s real time",
                  Speed(now / wall_seconds).c_str());
  }
  return text;
}

std::string Progress::Speed(double times_real_time) {
  char text[32];
  // 9.5 gives "9.50x" and 95.2 gives "95x".
  std::snprintf(text, sizeof text, times_real_time >= 10 ? "%.0fx" : "%.2fx", times_real_time);
  return text;
}

void Progress::Update(uint64_t now_ns) {
  if (!line_) return;
  const auto now = clock_();
  if (now - start_ < std::chrono::seconds(1) || now - last_draw_ < std::chrono::milliseconds(200)) return;
  last_draw_ = now;
  line_->Show(Text(now_ns, end_ns_, std::chrono::duration<double>(now - start_).count()));
}

void Progress::Erase() {
  if (line_) line_->Hide();
}

}  // namespace leader_sim
