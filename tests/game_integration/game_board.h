// The whole leader board running the production firmware, for scenario tests: a clock
// in milliseconds, stimuli at exact times, the console from a mark on, the follower
// link's command bytes and query times, and a beacon whose edges are placed exactly on
// Timer 3's counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/leader_board.h"
#include "sim/peripherals/peripherals.h"

namespace integration {

inline constexpr uint8_t kQuery = 0xFF;
inline constexpr sim::Cycles kTimer3Count = 512;  // SYSCLK cycles per count at PBCLK / 256

// The beacon service's absence report and the leader's forwarding of it, in Loading.
inline constexpr char kMisalignedLine[] = "misaligned! beacon freq: 0.000000\r\n";
inline constexpr char kMisalignedSentLine[] = "sending HW_MISALIGNED to follower\r\n";

// `text` without any occurrence of `line`.
inline std::string Without(std::string text, const std::string& line) {
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at)) text.erase(at, line.size());
  return text;
}

inline int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The line the beacon service prints for a median period, as the firmware computes it:
// single-precision 1,000,000 / median, printed with %f.
inline std::string AlignedLine(uint32_t median_us) {
  const float hz = 1000000.0f / static_cast<float>(median_us);
  char line[64];
  std::snprintf(line, sizeof line, "aligned! beacon freq: %f\r\n", static_cast<double>(hz));
  return line;
}

class GameBoard {
 public:
  struct Transfer {
    double ms;
    uint8_t mosi;
    uint8_t miso;
  };

  static constexpr double kStartUpMs = 200;  // banner, menu, every service's start

  explicit GameBoard(sim::LeaderBoard::Options options = {}) {
    std::string error;
    board_ = sim::LeaderBoard::Create(std::string(LEADER_FIRMWARE_DIR) + "/leader.so", options, error);
    if (!board_) ADD_FAILURE() << error;
  }
  bool ok() const { return board_ != nullptr; }
  sim::LeaderBoard& board() { return *board_; }
  sim::Chip& chip() { return board_->chip(); }

  // -- time --------------------------------------------------------------------------
  double now_ms() const { return static_cast<double>(board_->now_ns()) / 1e6; }
  void RunMs(double ms) { board_->RunFor(static_cast<uint64_t>(ms * 1e6)); }
  void RunUntilMs(double ms) { board_->RunUntil(static_cast<uint64_t>(ms * 1e6)); }
  sim::Cycles Cycles(double ms) const { return static_cast<sim::Cycles>(ms * 40'000.0); }
  double Ms(sim::Cycles cycles) const { return static_cast<double>(cycles) / 40'000.0; }

  // `action` inside the simulation, exactly at `when`.
  void AtCycle(sim::Cycles when, std::function<void()> action) {
    auto event = std::make_unique<sim::TimedEvent>(chip().scheduler(), std::move(action));
    event->ScheduleAt(when);
    events_.push_back(std::move(event));
  }
  void AtMs(double ms, std::function<void()> action) { AtCycle(Cycles(ms), std::move(action)); }

  // -- the console ---------------------------------------------------------------------
  size_t Mark() const { return board_->console().size(); }
  std::string ConsoleSince(size_t mark) const { return board_->console().substr(mark); }
  // The start time of each console line that is exactly `text`, in ms.
  std::vector<double> LineTimesMs(const std::string& text) {
    board_->Finish();
    std::vector<double> times;
    for (const sim::TraceRecord* r : board_->log().Of<sim::trace::Console>()) {
      if (r->As<sim::trace::Console>()->text == sim::Terminal::Latin1ToUtf8(text)) times.push_back(Ms(r->time));
    }
    return times;
  }

  // -- the follower link ---------------------------------------------------------------
  std::vector<Transfer> Transfers(double from_ms = 0) const {
    std::vector<Transfer> transfers;
    for (const sim::Follower::Transfer& t : board_->follower().transfers()) {
      if (Ms(t.time) >= from_ms) transfers.push_back({Ms(t.time), t.mosi, t.miso});
    }
    return transfers;
  }
  // The leader's command bytes, the 0xFF queries left out.
  std::vector<uint8_t> Commands(double from_ms = 0) const {
    std::vector<uint8_t> bytes;
    for (const Transfer& t : Transfers(from_ms)) {
      if (t.mosi != kQuery) bytes.push_back(t.mosi);
    }
    return bytes;
  }
  std::vector<Transfer> CommandTransfers(uint8_t mosi) const {
    std::vector<Transfer> found;
    for (const Transfer& t : Transfers()) {
      if (t.mosi == mosi) found.push_back(t);
    }
    return found;
  }

  // -- stimuli -------------------------------------------------------------------------
  // A beacon whose period is `period_counts` Timer 3 counts (a whole or half number),
  // its first rising edge 1/8 count into a count of Timer 3 a few counts from now, and
  // off again after `rising_edges` rising edges (0: on for good). Each period is then
  // captured as exactly floor or ceil of `period_counts` counts, alternating for half
  // counts starting with the shorter one. Returns the time of the first edge.
  sim::Cycles Beacon(double period_counts, int rising_edges = 0) {
    const sim::Timer& timer3 = chip().peripherals().timer3();
    const sim::Cycles start = timer3.NextTimeOf((timer3.Count() + 4) & 0xFFFFu) + kTimer3Count / 8;
    const auto period = static_cast<sim::Cycles>(period_counts * kTimer3Count);
    const double hz = 40e6 / static_cast<double>(period);
    AtCycle(start, [this, hz] { board_->beacon().Set({.hz = hz}); });
    if (rising_edges > 0) {
      AtCycle(start + (rising_edges - 1) * period + period / 4, [this] { board_->beacon().Off(); });
    }
    return start;
  }
  // Four rising edges (one window of four periods), a pause of 8 ms in which the service
  // takes their median, then the same beacon for good: one median, then aligned.
  sim::Cycles BeaconAligning(double period_counts) {
    const sim::Cycles start = Beacon(period_counts, 4);
    const auto period = static_cast<sim::Cycles>(period_counts * kTimer3Count);
    const double hz = 40e6 / static_cast<double>(period);
    AtCycle(start + 3 * period + Cycles(8), [this, hz] { board_->beacon().Set({.hz = hz}); });
    return start;
  }

 private:
  std::unique_ptr<sim::LeaderBoard> board_;
  std::vector<std::unique_ptr<sim::TimedEvent>> events_;
};

// Beacon periods in Timer 3 counts and the median they give in whole microseconds
// (a period of n counts is floor(12.8 n) us; a half count alternates the two).
struct BeaconPeriod {
  double counts;
  uint32_t median_us;
};
inline constexpr BeaconPeriod kRedBeacon{23, 294};    // 3396.7 Hz
inline constexpr BeaconPeriod kBlueBeacon{78, 998};   // 1001.6 Hz

}  // namespace integration
