// The pieces of leader-sim that meet the user: real-time pacing, the escape keys, the
// status line and the progress text.
#include <gmock/gmock.h>

#include <chrono>

#include "board_status.h"
#include "escape_keys.h"
#include "progress.h"
#include "realtime_pacer.h"

namespace leader_sim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The clock handed to the pacer reads `now` through `this`, so a test moves time by changing the
// field. The FakeClock must outlive the pacer and stay at its address.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  RealtimePacer::Clock Get() {
    return [this] { return now; };
  }
};

TEST(RealtimePacer, WaitsUntilTheWallClockCatchesUpAndNeverRunsAhead) {
  FakeClock wall;
  // Construction ties virtual 2 s to the wall clock's current reading; each wait below is virtual
  // time passed minus wall time passed since then.
  RealtimePacer pacer(2'000'000'000, wall.Get());  // virtual 2 s is now
  EXPECT_EQ(pacer.Ahead(2'000'000'000), 0ns);
  EXPECT_EQ(pacer.Ahead(2'010'000'000), 10ms) << "a 10 ms slice that ran in no wall time";
  wall.now += 4ms;
  EXPECT_EQ(pacer.Ahead(2'010'000'000), 6ms);
  wall.now += 6ms;
  EXPECT_EQ(pacer.Ahead(2'010'000'000), 0ns);
  wall.now += 3ms;
  EXPECT_EQ(pacer.Ahead(2'010'000'000), 0ns) << "behind: no wait";
  // Virtual time is 20 ms on and the wall clock 4 + 6 + 3 = 13 ms, so 7 ms remain. The 3 ms lag
  // was kept, not forgiven, or this would be 10 ms.
  EXPECT_EQ(pacer.Ahead(2'020'000'000), 7ms) << "a small lag is made up";
}

TEST(RealtimePacer, LetsAGreatLagGoInsteadOfSprintingAfterIt) {
  FakeClock wall;
  RealtimePacer pacer(0, wall.Get());
  wall.now += 10s;  // the process was stopped, or the machine is slow
  // The lag is 10 s - 1 s = 9 s, more than the bound. This call also shifts the pacer's reference,
  // which the next expectation depends on.
  EXPECT_EQ(pacer.Ahead(1'000'000'000), 0ns);
  // From here virtual time stays at most the bound behind the wall clock.
  EXPECT_EQ(pacer.Ahead(1'000'000'000 + RealtimePacer::kMaxLag.count() * 1'000'000 + 40'000'000), 40ms);
}

KeyEvent Type(std::string bytes) { return {BoardAction::kType, std::move(bytes)}; }
KeyEvent Do(BoardAction action) { return {action, ""}; }

TEST(EscapeKeys, BytesAreTypedAndTheEscapeKeyLeadsToBoardActions) {
  EscapeKeys keys;
  // The literal is split so that 'd' does not join the hex escape. The first 'd' is used up as the
  // action key, and only "cd" is typed after it.
  EXPECT_THAT(keys.Feed("ab\x1d" "dcd"), ElementsAre(Type("ab"), Do(BoardAction::kPressDunk), Type("cd")));
  const struct {
    char key;
    BoardAction action;
  } table[] = {
      {'d', BoardAction::kPressDunk},  {'l', BoardAction::kPressLoad},   {'r', BoardAction::kBeaconRed},
      {'b', BoardAction::kBeaconBlue}, {'o', BoardAction::kBeaconOff},   {'f', BoardAction::kFollowerTargetReached},
      {'q', BoardAction::kQuit},       {'?', BoardAction::kHelp},        {'h', BoardAction::kHelp},
      {'L', BoardAction::kPressLoad},  {'Q', BoardAction::kQuit},
      // Reset only on the upper-case R: the lower case is the red beacon.
      {'R', BoardAction::kReset},
  };
  // One EscapeKeys serves all rows, so this also shows that an action leaves no escape pending for
  // the next Feed.
  for (const auto& row : table) {
    EXPECT_THAT(keys.Feed(std::string("\x1d") + row.key), ElementsAre(Do(row.action))) << row.key;
  }
}

TEST(EscapeKeys, EscapeSplitAcrossReadsQuitKeysAndLiteralControls) {
  EscapeKeys keys;
  EXPECT_THAT(keys.Feed("x\x1d"), ElementsAre(Type("x"))) << "the escape waits for its key";
  EXPECT_THAT(keys.Feed("r"), ElementsAre(Do(BoardAction::kBeaconRed)));
  EXPECT_THAT(keys.Feed("\x03"), ElementsAre(Do(BoardAction::kQuit))) << "Ctrl-C quits";
  // Two escaped controls in a row come out as one typing event, not two.
  EXPECT_THAT(keys.Feed("\x1d\x03\x1d\x1d"), ElementsAre(Type("\x03\x1d"))) << "escaped, they are typed";
  EXPECT_THAT(keys.Feed("\x1dz"), ElementsAre(KeyEvent{BoardAction::kUnknown, "z"}));
  EXPECT_THAT(keys.Feed("q"), ElementsAre(Type("q"))) << "after an unknown action, keys are typed again";
}

TEST(BoardStatus, ShowsTimeEyesServosAndSpi) {
  BoardStatus status;
  // A fresh status has no widths and no SPI bytes, so each shows its dash placeholder.
  EXPECT_EQ(StatusText(status), "0.000 s  eyes off   brows - -  dunk - us  spi >-- <-- cmd --");
  status.now_ns = 12'345'600'000;
  status.red = true;
  status.left_brow_us = 674.8;
  status.right_brow_us = 150.0;
  status.dunk_us = 2250.04;
  status.mosi = 0xFF;
  status.miso = 0x04;
  status.command = 0x10;
  // Values are rounded: 12.3456 s shows as 12.346 and 2250.04 us as 2250.0. "red" is padded to
  // four characters, so the columns stay put when the eyes change.
  EXPECT_EQ(StatusText(status),
            "12.346 s  eyes red   brows 674.8 150.0  dunk 2250.0 us  spi >FF <04 cmd 10");
  status.red = false;
  status.blue = true;
  EXPECT_THAT(StatusText(status), ::testing::HasSubstr("eyes blue "));
}

TEST(Progress, TextShowsTheTimeReachedItsShareAndTheSpeed) {
  // 12.3 of 140 s is 8.8%, shown as 9%, and 12.3 s simulated in 0.1 s of wall time is 123x.
  EXPECT_EQ(Progress::Text(12'300'000'000, 140'000'000'000, 0.1), "leader-sim: 12.3 s of 140 s simulated (9%), 123x real time");
  // UINT64_MAX stands for a run without an end, so total and share are left out; 2.0 / 2.5 gives
  // 0.80x.
  EXPECT_EQ(Progress::Text(2'000'000'000, UINT64_MAX, 2.5), "leader-sim: 2.0 s simulated, 0.80x real time");
}

}  // namespace
}  // namespace leader_sim
