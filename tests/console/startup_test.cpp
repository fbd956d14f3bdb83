// The board's main with the real event framework and test systems: the console bytes of
// the start-up, exactly as they appear on the UART TX line, and the failure line of each
// way the framework can fail.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>

#include "sim/board/board_wiring.h"
#include "fixtures.h"
#include "sim/devices/terminal.h"

namespace {

constexpr size_t kStampSize = 20;  // "Mmm dd yyyy hh:mm:ss"

// Everything before the build stamp, and everything after it, byte for byte.
const std::string kBeforeStamp =
    "\x1b[2J"
    "\rStarting Leader Service Main Function for \r\n"           // puts: its text, then "\n"
    "the 2nd Generation Events & Services Framework V2.4\r\r\n";  // DB_printf: "\n" goes out as CR LF
const std::string kAfterStamp =
    "\r\n"
    "\r\n\r\r\n"  // "\n\r\n"
    "Press any key to post key-stroke events to Service 0\r\n\r"
    "Press 'd' to test dunk event \r\n\r"
    "Press 'l' to test load event\r\n\r"
    "Press 'b' to test beacon event\r\n\r"
    "Press 'c' to test complete dunk event\r\n\r"
    "Press 'r' to test eye color red\r\n\r"
    "Press 't' to test eye color blue\r\n\r"
    "Press 'q' to toggle dunk servo\r\n\r"
    "Press 'k' to test dunk button\r"
    "Press 'v' to test load button\r"
    "Press any other key to test no event\r\n\r";

bool Digits(const std::string& s, size_t at, size_t count) {
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// "Mmm dd yyyy hh:mm:ss": month name, day padded with a blank, year; time in two digits each.
bool IsBuildStamp(const std::string& s) {
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (s.size() != kStampSize) return false;
  const size_t month = kMonths.find(s.substr(0, 3));
  const int day = (s[4] == ' ' ? 0 : s[4] - '0') * 10 + (s[5] - '0');
  return month != std::string::npos && month % 3 == 0 && s[3] == ' ' && (s[4] == ' ' || Digits(s, 4, 1)) &&
         Digits(s, 5, 1) && day >= 1 && day <= 31 && s[6] == ' ' && Digits(s, 7, 4) && s[11] == ' ' &&
         Digits(s, 12, 2) && s[14] == ':' && Digits(s, 15, 2) && s[17] == ':' && Digits(s, 18, 2) &&
         s.substr(12, 2) < "24" && s.substr(15, 2) < "60" && s.substr(18, 2) < "60";
}

struct StartupBoard : test::Board {
  explicit StartupBoard(const std::string& firmware) : Board(firmware), terminal(chip.board_side(), sim::ConsoleTerminal()) {}

  // The console up to the end of the menu, with the stamp checked and taken out.
  std::string AfterMenu() {
    const std::string& text = terminal.received();
    EXPECT_GE(text.size(), kBeforeStamp.size() + kStampSize + kAfterStamp.size());
    EXPECT_EQ(text.substr(0, kBeforeStamp.size()), kBeforeStamp);
    const std::string stamp = text.substr(kBeforeStamp.size(), kStampSize);
    EXPECT_TRUE(IsBuildStamp(stamp)) << "build stamp '" << stamp << "'";
    const size_t menu_end = kBeforeStamp.size() + kStampSize + kAfterStamp.size();
    EXPECT_EQ(text.substr(kBeforeStamp.size() + kStampSize, kAfterStamp.size()), kAfterStamp);
    return text.size() > menu_end ? text.substr(menu_end) : "";
  }
  uint16_t TickCount() {
    auto* read = reinterpret_cast<uint16_t (*)()>(image->Symbol("fw_tick_count"));
    EXPECT_NE(read, nullptr);
    chip.set_stop_time(sim::kNever);
    return read != nullptr ? read() : 0;
  }

  sim::Terminal terminal;
};

TEST(Startup, ConsoleShowsBannerStampAndMenuExactlyThenNothingWhileTheSystemRuns) {
  StartupBoard board("fw_startup_running");
  board.RunFor(0.1);
  EXPECT_EQ(board.AfterMenu(), "");
  board.RunFor(0.5);
  EXPECT_EQ(board.AfterMenu(), "") << "a running system adds nothing to the console";
  EXPECT_EQ(board.terminal.framing_errors(), 0u);
  EXPECT_EQ(board.runner.boots(), 1);
}

TEST(Startup, EachFrameworkFailurePrintsItsOneLineAndTheBoardHalts) {
  const struct {
    const char* firmware;
    const char* line;
  } cases[] = {
      {"fw_startup_null_run", "Failed on NULL pointer\r\n"},  // a service without a run function
      {"fw_startup_init_fails", "Failed Initialization\r\n"},  // an init function returning false
      {"fw_startup_run_fails", "Other Failure\r\n"},           // a run function returning ES_ERROR
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    StartupBoard board(c.firmware);
    board.RunFor(0.1);
    EXPECT_EQ(board.AfterMenu(), c.line);
    // Halted: nothing more is printed, the idle loop is fast-forwarded, the tick goes on.
    const uint16_t ticks = board.TickCount();
    const sim::Cycles skipped = board.chip.fast_forwarded_cycles();
    board.RunFor(0.2);
    EXPECT_EQ(board.AfterMenu(), c.line) << "nothing follows the failure line";
    EXPECT_GT(board.chip.fast_forwarded_cycles() - skipped, board.Seconds(0.15)) << "the halt loop spins on Nop";
    EXPECT_EQ(board.runner.boots(), 1);
    EXPECT_FALSE(board.runner.main_returned());
    // ES_Initialize starts the tick first; it keeps counting through the halt.
    EXPECT_NEAR(static_cast<uint16_t>(board.TickCount() - ticks), 200, 2);
  }
}

}  // namespace
