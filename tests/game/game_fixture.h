// The leader board running its firmware, for tests of the game: a clock in
// milliseconds, the console and the follower link read in pieces, and (with the probe
// image fw_game_probe) events posted straight into the services as their posters
// would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/pin_map.h"
#include "fixtures.h"
#include "sim/board/leader_board.h"
#include "sim/peripherals/peripherals.h"

namespace gametest {

using sim::kMs;  // ns
using sim::kUs;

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

inline sim::Pin BoardPin(board::Signal signal) {
  const board::PinAssignment& pin = board::PinOf(signal);
  return sim::Pin{pin.port == board::Port::kA ? sim::Port::kA : sim::Port::kB, pin.bit};
}

// The beacon service's absence report, every 500 ms while no beacon is seen.
inline constexpr char kMisalignedLine[] = "misaligned! beacon freq: 0.000000\r\n";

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

class Game {
 public:
  // The time start-up takes: banner, menu, every service's init and ES_INIT.
  static constexpr double kStartUpMs = 200;

  explicit Game(const std::string& firmware = "fw_game_probe", sim::LeaderBoard::Options options = {}) {
    std::string error;
    board_ = sim::LeaderBoard::Create(test::FirmwarePath(firmware), options, error);
    if (board_ == nullptr) {
      ADD_FAILURE() << error;
      return;
    }
  }

  sim::LeaderBoard& board() { return *board_; }
  sim::Chip& chip() { return board_->chip(); }

  // -- time ------------------------------------------------------------------------------
  double now_ms() const { return static_cast<double>(board_->now_ns()) / 1e6; }
  void RunMs(double ms) { board_->RunFor(static_cast<uint64_t>(ms * 1e6)); }
  void RunUntilMs(double ms) { board_->RunUntil(static_cast<uint64_t>(ms * 1e6)); }
  // Runs through start-up and forgets what it printed and sent.
  void StartUp() {
    RunUntilMs(kStartUpMs);
    TakeConsole();
    TakeSent();
  }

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
    const size_t before = spi().size();
    for (int i = 0; i < 200 && spi().size() == before; ++i) RunMs(1);
    EXPECT_GT(spi().size(), before);
    TakeSent();
  }

  // -- what the board did ----------------------------------------------------------------
  const std::string& console() const { return board_->terminal().received(); }
  // The console bytes since the last call, taken at the end of a line (it runs the
  // board for the few ms a line under way takes to finish).
  std::string TakeConsole() {
    for (int i = 0; i < 50 && !console().empty() && console().back() != '\n'; ++i) RunMs(1);
    std::string fresh = console().substr(console_taken_);
    console_taken_ = console().size();
    return fresh;
  }
  // Every transfer of the follower link, as the follower saw it.
  const std::vector<sim::Follower::Transfer>& spi() { return board_->follower().transfers(); }
  // Virtual time in ms (a transfer's is when its slave select fell).
  double Ms(sim::Cycles time) { return static_cast<double>(chip().clocks().Nanoseconds(time)) / 1e6; }
  // The command bytes sent since the last call, without the 0xFF queries.
  std::vector<uint8_t> TakeSent() {
    std::vector<uint8_t> sent;
    for (size_t i = spi_taken_; i < spi().size(); ++i) {
      if (spi()[i].mosi != 0xFF) sent.push_back(spi()[i].mosi);
    }
    spi_taken_ = spi().size();
    return sent;
  }
  // The servo's last pulse width in us; 0 before its first pulse.
  static double Width(const sim::Servo& servo) { return servo.width_us().value_or(0.0); }

  // -- the probe image's entry points --------------------------------------------------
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
  size_t console_taken_ = 0;
  size_t spi_taken_ = 0;
};

}  // namespace gametest
