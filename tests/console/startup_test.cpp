// The board's main with the real event framework and test systems: the console bytes of
// the start-up, exactly as they appear on the UART TX line, and the failure line of each
// way the framework can fail.
#include <gmock/gmock.h>

#include <regex>
#include <string>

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

struct StartupBoard : test::Board {
  explicit StartupBoard(const std::string& firmware) : Board(firmware), terminal(chip) {}

  // The console up to the end of the menu, with the stamp checked and taken out.
  std::string AfterMenu() {
    const std::string& text = terminal.received();
    EXPECT_GE(text.size(), kBeforeStamp.size() + kStampSize + kAfterStamp.size());
    EXPECT_EQ(text.substr(0, kBeforeStamp.size()), kBeforeStamp);
    const std::string stamp = text.substr(kBeforeStamp.size(), kStampSize);
    EXPECT_TRUE(std::regex_match(
        stamp, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ( [1-9]|[12][0-9]|3[01]) [0-9]{4} "
                          "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")))
        << "build stamp '" << stamp << "'";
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
