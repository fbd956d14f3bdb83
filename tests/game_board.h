// The leader board running its firmware, for the tests of the game: the production
// image (leader) or the same firmware with test entry points (fw_game_probe, whose
// events can be posted straight into the services as their posters would). A clock in
// milliseconds, stimuli at exact times, the console read in pieces or from a mark on,
// the follower link's command bytes and transfers, and a beacon whose edges are placed
// exactly on Timer 3's counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/follower_link.h"
#include "board/pin_map.h"
#include "fixtures.h"
#include "sim/board/board_wiring.h"
#include "sim/board/leader_board.h"
#include "sim/peripherals/peripherals.h"

namespace gametest {

using sim::BoardPin;
using sim::kMs;  // ns
using sim::kUs;
using board::follower::kQuery;

inline constexpr char kLeaderImage[] = "leader";        // the production firmware
inline constexpr char kProbeImage[] = "fw_game_probe";  // the same, with test entry points

inline constexpr sim::Cycles kTimer3Count = 512;  // SYSCLK cycles per count at PBCLK / 256

// Service indices of the production tables.
enum Service : uint8_t {
  kLeaderService = 0,
  kBeaconService = 1,
  kSpiQueryService = 2,
  kTestHarnessService = 3,
  kServoService = 4,
  kDunkButtonService = 5,
  kLoadButtonService = 6,
};

// The beacon service's absence report, every 500 ms while no beacon is seen, and the
// leader's forwarding of it in Loading.
inline constexpr char kMisalignedLine[] = "misaligned! beacon freq: 0.000000\r\n";
inline constexpr char kMisalignedSentLine[] = "sending HW_MISALIGNED to follower\r\n";

// `text` without any occurrence of `line`.
inline std::string Without(std::string text, const std::string& line) {
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at)) text.erase(at, line.size());
  return text;
}

// Counts the non-overlapping occurrences of `needle` in `text`.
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

  // The time start-up takes: banner, menu, every service's init and ES_INIT.
  static constexpr double kStartUpMs = 200;

  explicit GameBoard(const std::string& firmware, sim::LeaderBoard::Options options = {}) {
    std::string error;
    board_ = sim::LeaderBoard::Create(test::FirmwarePath(firmware), options, error);
    if (board_ == nullptr) ADD_FAILURE() << error;
  }
  bool ok() const { return board_ != nullptr; }
  sim::LeaderBoard& board() { return *board_; }
  sim::Chip& chip() { return board_->chip(); }

  // -- time ------------------------------------------------------------------------------
  double now_ms() const { return static_cast<double>(board_->now_ns()) / 1e6; }
  void RunMs(double ms) { board_->RunFor(static_cast<uint64_t>(ms * 1e6)); }
  void RunUntilMs(double ms) { board_->RunUntil(static_cast<uint64_t>(ms * 1e6)); }
  sim::Cycles Cycles(double ms) const { return static_cast<sim::Cycles>(ms * 40'000.0); }
  // Virtual time in ms (a transfer's is the end of its last bit).
  double Ms(sim::Cycles cycles) const { return static_cast<double>(cycles) / 40'000.0; }
  // Runs through start-up and forgets what it printed and sent.
  void StartUp() {
    RunUntilMs(kStartUpMs);
    TakeConsole();
    TakeSent();
  }

  // `action` inside the simulation, exactly at `when`.
  void AtCycle(sim::Cycles when, std::function<void()> action) {
    auto event = std::make_unique<sim::TimedEvent>(chip().scheduler(), std::move(action));
    event->ScheduleAt(when);
    events_.push_back(std::move(event));
  }
  void AtMs(double ms, std::function<void()> action) { AtCycle(Cycles(ms), std::move(action)); }

  // Runs in steps of 1 ms until the console shows `text` once more than now (at most
  // `limit_ms`); true if it did.
  bool RunUntilPrinted(const std::string& text, double limit_ms = 1000) {
    const int before = Count(console(), text);
    for (double waited = 0; waited < limit_ms; waited += 1) {
      if (Count(console(), text) > before) return true;
      RunMs(1);
    }
    return Count(console(), text) > before;
  }
  // Runs until the beacon service's next absence report and whatever it causes are
  // over, and forgets them: the next report is some 480 ms away.
  void AfterMisalignedReport() {
    EXPECT_TRUE(RunUntilPrinted(kMisalignedLine));
    RunMs(10);
    TakeConsole();
    TakeSent();
  }
  // Runs until the next query byte has gone out: the next one is 100 ms away.
  void AfterQuery() {
    const uint64_t before = board_->follower().transfer_count();
    for (int i = 0; i < 200 && board_->follower().transfer_count() == before; ++i) RunMs(1);
    EXPECT_GT(board_->follower().transfer_count(), before);
    TakeSent();
  }

  // -- the console -----------------------------------------------------------------------
  const std::string& console() const { return board_->terminal().received(); }
  // The console bytes since the last call, taken at the end of a line (it runs the
  // board for the few ms a line under way takes to finish).
  std::string TakeConsole() {
    for (int i = 0; i < 50 && !console().empty() && console().back() != '\n'; ++i) RunMs(1);
    std::string fresh = console().substr(console_taken_);
    console_taken_ = console().size();
    return fresh;
  }
  size_t Mark() const { return board_->console().size(); }
  std::string ConsoleSince(size_t mark) const { return board_->console().substr(mark); }
  // The start time of each console line that is exactly `text`, in ms.
  std::vector<double> LineTimesMs(const std::string& text) {
    board_->Finish();
    std::vector<double> times;
    for (const sim::TraceRecord* r : board_->log().Of<sim::trace::Console>()) {
      if (r->Get<sim::trace::Console>().text == sim::Terminal::Latin1ToUtf8(text)) times.push_back(Ms(r->time));
    }
    return times;
  }

  // -- the follower link -----------------------------------------------------------------
  // The transfers of the follower link the follower keeps (the latest), as it saw them.
  const std::deque<sim::Follower::Transfer>& spi() { return board_->follower().transfers(); }
  // The command bytes sent since the last call, without the 0xFF queries.
  std::vector<uint8_t> TakeSent() {
    std::vector<uint8_t> sent;
    const uint64_t count = board_->follower().transfer_count();
    const uint64_t first_kept = count - spi().size();  // the number of the oldest one kept
    EXPECT_GE(spi_taken_, first_kept) << "transfers dropped before they were taken";
    for (uint64_t n = std::max<uint64_t>(spi_taken_, first_kept); n < count; ++n) {
      if (spi()[n - first_kept].mosi != kQuery) sent.push_back(spi()[n - first_kept].mosi);
    }
    spi_taken_ = count;
    return sent;
  }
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

  // -- actuators -------------------------------------------------------------------------
  // The servo's last pulse width in us; 0 before its first pulse.
  static double Width(const sim::Servo& servo) { return servo.width_us().value_or(0.0); }

  // -- the beacon ------------------------------------------------------------------------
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
  // Five rising edges (the first starts the window, four periods fill it), a pause of
  // 8 ms in which the service takes their median, then the same beacon for good: one
  // median, then aligned.
  sim::Cycles BeaconAligning(double period_counts) {
    const sim::Cycles start = Beacon(period_counts, 5);
    const auto period = static_cast<sim::Cycles>(period_counts * kTimer3Count);
    const double hz = 40e6 / static_cast<double>(period);
    AtCycle(start + 4 * period + Cycles(8), [this, hz] { board_->beacon().Set({.hz = hz}); });
    return start;
  }

  // -- the probe image's entry points ----------------------------------------------------
  // Calls an exported function of the firmware on the test's stack, at a point where
  // an interrupt could be taken: interrupts enabled, so no critical section of the
  // firmware is cut in two.
  template <typename R, typename... Args>
  R Call(const char* name, Args... args) {
    void* symbol = board_->image().Symbol(name);
    if (symbol == nullptr) {
      ADD_FAILURE() << "the image exports no " << name;
      return R();
    }
    for (int i = 0; i < 1000 && !chip().interrupts_enabled(); ++i) board_->RunFor(kUs);
    EXPECT_TRUE(chip().interrupts_enabled());
    chip().set_stop_time(sim::kNever);  // a direct call must not yield to the runner
    return reinterpret_cast<R (*)(Args...)>(symbol)(args...);
  }
  bool Post(Service service, uint32_t type, uint32_t param = 0) {
    return Call<bool, uint32_t, uint32_t, uint32_t>("fw_post", service, type, param);
  }
  uint32_t LeaderState() { return Call<uint32_t>("fw_leader_state"); }
  uint32_t DunkButtonState() { return Call<uint32_t>("fw_dunk_button_state"); }
  uint32_t LoadButtonState() { return Call<uint32_t>("fw_load_button_state"); }

 private:
  std::unique_ptr<sim::LeaderBoard> board_;
  std::vector<std::unique_ptr<sim::TimedEvent>> events_;
  size_t console_taken_ = 0;
  uint64_t spi_taken_ = 0;
};

// Beacon periods in Timer 3 counts and the median they give in whole microseconds
// (a period of n counts is floor(12.8 n) us; a half count alternates the two).
struct BeaconPeriod {
  double counts;
  uint32_t median_us;
};
inline constexpr BeaconPeriod kRedBeacon{23, 294};   // 3396.7 Hz
inline constexpr BeaconPeriod kBlueBeacon{78, 998};  // 1001.6 Hz

}  // namespace gametest
