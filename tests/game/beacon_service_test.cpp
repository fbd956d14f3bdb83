// The beacon service on the board: medians posted to it as the capture handler posts
// them, the team colour and the alignments it draws from them, and the absence checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ES_Events.h"
#include "LeaderService.h"
#include "game_board.h"

namespace gametest {
namespace {

// The aligned line for a median, formatted as the firmware computes it.
std::string AlignedLine(uint16_t period_us) {
  const float hz = period_us == 0 ? __builtin_huge_valf() : 1000000.0f / static_cast<float>(period_us);
  char line[64];
  std::snprintf(line, sizeof line, "aligned! beacon freq: %f\r\n", static_cast<double>(hz));
  return line;
}

// Times (ms) of the console records that hold `text`.
std::vector<double> LineTimes(GameBoard& game, const std::string& text) {
  std::vector<double> times;
  for (const sim::TraceRecord* record : game.board().log().Of<sim::trace::Console>()) {
    if (record->Get<sim::trace::Console>().text == text) {
      times.push_back(static_cast<double>(game.chip().clocks().Nanoseconds(record->time)) / 1e6);
    }
  }
  return times;
}

class BeaconTest : public ::testing::Test {
 protected:
  // The leader waits for its first beacon, so an alignment shows as byte 0x01.
  void SetUp() override {
    game.StartUp();
    ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
    game.RunMs(10);
    game.AfterMisalignedReport();
  }
  void Median(uint16_t period_us) {
    ASSERT_TRUE(game.Post(kBeaconService, HW_ALIGNED, period_us));
    game.RunMs(20);
  }

  GameBoard game{kProbeImage};
};

struct BandCase {
  uint16_t period_us;
  const char* colour;  // "RED", "BLUE" or none
};

TEST(BeaconBands, TheFirstMedianInABandFixesTheColourAndAligns) {
  const BandCase cases[] = {
      {291, nullptr}, {292, "RED"}, {300, "RED"},  {309, "RED"},   {310, nullptr},  {991, nullptr}, {992, "BLUE"},
      {1236, "BLUE"}, {1237, nullptr}, {0xFFFF, nullptr}, {0, nullptr},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.period_us << " us");
    GameBoard game{kProbeImage};
    game.StartUp();
    ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
    game.RunMs(10);
    game.AfterMisalignedReport();

    ASSERT_TRUE(game.Post(kBeaconService, HW_ALIGNED, c.period_us));
    game.RunMs(20);
    const std::string colour_line = c.colour != nullptr ? std::string(c.colour) + "\r\n" : "";
    const std::string leader_line = c.colour != nullptr ? "sending HW_BEACON event to follower\r\n" : "";
    EXPECT_EQ(game.TakeConsole(), colour_line + "first alignment\r\n" + AlignedLine(c.period_us) + leader_line);
    EXPECT_EQ(game.TakeSent(), c.colour != nullptr ? std::vector<uint8_t>{0x01} : std::vector<uint8_t>{});
    const bool red = c.colour != nullptr && std::string(c.colour) == "RED";
    const bool blue = c.colour != nullptr && std::string(c.colour) == "BLUE";
    EXPECT_EQ(game.board().eyes().red(), red);
    EXPECT_EQ(game.board().eyes().blue(), blue);
    EXPECT_EQ(game.LeaderState(), c.colour != nullptr ? Loading : GameStart);
  }
}

TEST_F(BeaconTest, OnceFixedTheColourStaysAndOnlyItsBandAligns) {
  Median(300);
  ASSERT_TRUE(game.board().eyes().red());
  game.AfterMisalignedReport();  // the alignment is lost at the next check: no edges

  Median(1100);  // blue: printed, nothing else
  EXPECT_EQ(game.TakeConsole(), AlignedLine(1100));
  EXPECT_EQ(game.TakeSent(), std::vector<uint8_t>{});
  EXPECT_TRUE(game.board().eyes().red());

  Median(305);  // red again: aligned, the leader told
  EXPECT_EQ(game.TakeConsole(), AlignedLine(305) + "sending HW_BEACON event to follower\r\n");
  EXPECT_EQ(game.TakeSent(), std::vector<uint8_t>{0x01});
  EXPECT_TRUE(game.board().eyes().red());
}

TEST_F(BeaconTest, NoBeaconIsReportedAtOnceAndThenEvery500Ms) {
  // Searching from start-up: the first check already found no edge.
  const std::vector<double> searching = LineTimes(game, kMisalignedLine);
  ASSERT_GE(searching.size(), 1u);
  EXPECT_LT(searching.front(), GameBoard::kStartUpMs);
  game.RunMs(2100);
  std::vector<double> times = LineTimes(game, kMisalignedLine);
  ASSERT_GE(times.size(), 5u);
  // Every fifth check of 100 ms; a line's time is when its first byte went out.
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GT(times[i] - times[i - 1], 495.0) << i;
    EXPECT_LT(times[i] - times[i - 1], 520.0) << i;
  }

  // Aligned, then no edge: the next check (within 100 ms) reports at once, and the
  // repeats count from there.
  const double aligned_ms = game.now_ms();
  Median(300);
  game.RunMs(1300);
  times = LineTimes(game, kMisalignedLine);
  std::vector<double> after;
  for (double t : times) {
    if (t > aligned_ms) after.push_back(t);
  }
  ASSERT_EQ(after.size(), 3u);
  EXPECT_LT(after[0] - aligned_ms, 110.0);
  EXPECT_GT(after[1] - after[0], 495.0);
  EXPECT_LT(after[1] - after[0], 520.0);
  EXPECT_GT(after[2] - after[1], 495.0);
  EXPECT_LT(after[2] - after[1], 520.0);
}

TEST_F(BeaconTest, MisalignmentsReachTheLeader) {
  Median(300);  // Loading now
  ASSERT_EQ(game.LeaderState(), Loading);
  EXPECT_EQ(game.TakeSent(), std::vector<uint8_t>{0x01});
  game.RunMs(1300);  // the loss at the next check, then every 500 ms
  EXPECT_EQ(game.TakeSent(), (std::vector<uint8_t>{0x08, 0x08, 0x08}));
  EXPECT_EQ(Count(game.TakeConsole(), "sending HW_MISALIGNED to follower\r\n"), 3);
}

// -- through the sensor, Input Capture 3 and the capture handler ------------------------

// The frequencies of the aligned lines (not the misaligned ones) in `console`.
std::vector<double> AlignedFrequencies(const std::string& console) {
  std::vector<double> hz;
  const std::string prefix = "aligned! beacon freq: ";
  for (size_t at = console.find(prefix); at != std::string::npos; at = console.find(prefix, at + 1)) {
    if (at == 0 || console[at - 1] == '\n') hz.push_back(std::stod(console.substr(at + prefix.size())));
  }
  return hz;
}

struct SensorCase {
  double hz;
  const char* colour;  // "RED", "BLUE" or none
};

TEST(BeaconSensor, MediansOfCapturedEdgesFixTheColour) {
  const SensorCase cases[] = {{3333, "RED"}, {3400, "RED"}, {1000, "BLUE"}, {850, "BLUE"}, {2000, nullptr}};
  for (const SensorCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz");
    GameBoard game{kProbeImage};
    game.StartUp();
    ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
    game.RunMs(10);
    game.TakeConsole();
    game.TakeSent();
    game.board().beacon().Set({.hz = c.hz});
    game.RunMs(100);
    const std::string console = game.TakeConsole();
    const std::vector<double> medians = AlignedFrequencies(console);
    ASSERT_FALSE(medians.empty()) << console;
    for (double hz : medians) EXPECT_NEAR(hz, c.hz, c.hz * 0.03) << console;
    const std::vector<uint8_t> sent = game.TakeSent();
    if (c.colour != nullptr) {
      // The first median already falls in the band: the colour, the alignment, and no
      // more medians while the edges keep coming.
      EXPECT_EQ(console.find(std::string(c.colour) + "\r\nfirst alignment\r\naligned! beacon freq: "), 0u) << console;
      EXPECT_EQ(Count(console, "first alignment\r\n"), 1);
      EXPECT_EQ(medians.size(), 1u) << console;
      EXPECT_EQ(sent, std::vector<uint8_t>{0x01});
      EXPECT_EQ(game.LeaderState(), Loading);
      game.RunMs(500);
      EXPECT_EQ(game.TakeConsole(), "");
    } else {
      // A median every 2 ms, each printing two lines that take 4.5 ms to send: the
      // console cannot keep up and sheds those repeats (saying so), while the game goes on.
      EXPECT_NE(console.find(" shed: aligned! beacon freq]\r\n"), std::string::npos) << console;
      EXPECT_NE(console.find(" shed: first alignment]\r\n"), std::string::npos) << console;
      EXPECT_EQ(console.find("bytes dropped]"), std::string::npos) << console;
      EXPECT_EQ(sent, std::vector<uint8_t>{});
      EXPECT_EQ(game.LeaderState(), GameStart);
    }
    EXPECT_EQ(game.board().eyes().red(), c.colour != nullptr && std::string(c.colour) == "RED");
    EXPECT_EQ(game.board().eyes().blue(), c.colour != nullptr && std::string(c.colour) == "BLUE");
  }
}

TEST(BeaconSensor, ASourceSlowerThanTheAbsenceGapIsNoBeacon) {
  // 15 Hz: every period is longer than 10 ms, a gap in the signal, so no window of four
  // periods is ever complete: no median (in particular none whose 16 bits, 1,130 us
  // for 66,667 us, would read as blue), and the absence checks go on reporting.
  GameBoard game{kProbeImage};
  game.StartUp();
  ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
  game.RunMs(10);
  game.TakeConsole();
  game.board().beacon().Set({.hz = 15});
  game.RunMs(1500);
  const std::string console = game.TakeConsole();
  EXPECT_EQ(AlignedFrequencies(console), std::vector<double>{}) << console;
  EXPECT_GE(Count(console, kMisalignedLine), 1) << console;
  EXPECT_EQ(game.LeaderState(), GameStart);
  EXPECT_FALSE(game.board().eyes().red());
  EXPECT_FALSE(game.board().eyes().blue());
}

TEST(BeaconSensor, AlignedStaysAlignedAcrossAChangeOfFrequencyAndIsLostWithTheBeacon) {
  GameBoard game{kProbeImage};
  game.StartUp();
  ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
  game.RunMs(10);
  game.board().beacon().Set({.hz = 3333});
  game.RunMs(100);
  ASSERT_EQ(game.LeaderState(), Loading);
  game.TakeConsole();
  game.TakeSent();

  // Edges of any frequency keep the robot aligned: no medians, no loss.
  game.board().beacon().Set({.hz = 1000});
  game.RunMs(1000);
  EXPECT_EQ(game.TakeConsole(), "");
  EXPECT_EQ(game.TakeSent(), std::vector<uint8_t>{});

  // Lost: reported at the first check that finds no edge for 10 ms, then every 500 ms.
  game.board().beacon().Off();
  const double off_ms = game.now_ms();
  game.RunMs(1150);
  const std::vector<double> losses = LineTimes(game, kMisalignedLine);
  std::vector<double> after;
  for (double t : losses) {
    if (t > off_ms) after.push_back(t);
  }
  ASSERT_EQ(after.size(), 3u);
  EXPECT_LT(after[0] - off_ms, 115.0);
  EXPECT_NEAR(after[1] - after[0], 505.0, 10.0);
  EXPECT_NEAR(after[2] - after[1], 505.0, 10.0);
  EXPECT_EQ(game.TakeSent(), (std::vector<uint8_t>{0x08, 0x08, 0x08}));

  // Back in view: the blue band is not this robot's; the red one realigns.
  game.board().beacon().Set({.hz = 1000});
  game.RunMs(50);
  EXPECT_EQ(game.TakeSent(), std::vector<uint8_t>{});
  game.board().beacon().Set({.hz = 3333});
  game.RunMs(50);
  const std::vector<uint8_t> realigned = game.TakeSent();
  EXPECT_FALSE(realigned.empty());
  EXPECT_EQ(realigned, std::vector<uint8_t>(realigned.size(), 0x01));
}

// -- the absence check at exactly the gap -------------------------------------------------

struct GapCase {
  uint32_t ticks;  // from the tick of the last edge to the tick of the check
  bool absent;
};

TEST(BeaconAbsence, TheLastEdgeTenTicksBeforeACheckIsPresentElevenIsAbsent) {
  for (const GapCase c : {GapCase{9, false}, GapCase{10, false}, GapCase{11, true}, GapCase{12, true}}) {
    SCOPED_TRACE(::testing::Message() << c.ticks << " ticks");
    GameBoard game{kProbeImage};
    game.StartUp();
    ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
    game.RunMs(10);
    game.AfterMisalignedReport();  // the next check of the clock is some 85 ms away
    // Five red edges, one window: aligned, then the beacon is gone.
    const sim::Cycles start = game.Beacon(kRedBeacon.counts, 5);
    const sim::Cycles last_edge = start + static_cast<sim::Cycles>(4 * kRedBeacon.counts * kTimer3Count);
    game.RunUntilMs(game.Ms(last_edge) + 0.001);
    const uint32_t edge_tick = game.Call<uint32_t>("fw_tick_count");
    game.RunMs(0.5);
    ASSERT_EQ(game.LeaderState(), Loading);
    while (game.Call<uint32_t>("fw_tick_count") != edge_tick + c.ticks) game.RunMs(0.01);
    game.TakeSent();
    game.TakeConsole();
    ASSERT_TRUE(game.Post(kBeaconService, ES_TIMEOUT, 14));  // a check now
    game.RunMs(8);
    EXPECT_EQ(game.TakeSent(), c.absent ? std::vector<uint8_t>{0x08} : std::vector<uint8_t>{});
    EXPECT_EQ(Count(game.TakeConsole(), kMisalignedLine), c.absent ? 1 : 0);
  }
}

// -- edges faster than any beacon -------------------------------------------------------

// The share of `ms` during which Input Capture 3 is on, sampled every 10 us.
double CaptureOnShare(GameBoard& game, double ms) {
  const sim::Register* con = game.chip().bus().Find("IC3CON");
  EXPECT_NE(con, nullptr);
  int on = 0, samples = 0;
  for (double t = 0; t < ms; t += 0.01, ++samples) {
    game.RunMs(0.01);
    if (con != nullptr && (con->value() & (1u << 15)) != 0) ++on;  // ON
  }
  return static_cast<double>(on) / samples;
}

struct RateCase {
  double hz;
  double jitter;
  double most_on;   // share of the time capture is on, at most
  double least_on;  // and at least
};

TEST(BeaconSensor, MoreEdgesInATickThanAnyBeaconMakesPauseCaptureUntilTheNextTick) {
  const RateCase cases[] = {
      {3433, 0.05, 1.0, 1.0},    // the fastest red beacon, jittered: never paused
      {8000, 0.0, 1.0, 1.0},     // 8 edges a tick: the budget, still not paused
      {20000, 0.0, 0.6, 0.3},    // paused after its 9th edge of each tick
      {1e6, 0.0, 0.05, 0.0},     // on for some 9 us a tick
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz");
    GameBoard game{kProbeImage};
    game.StartUp();
    ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
    game.RunMs(10);
    game.board().beacon().Set({.hz = c.hz, .jitter = c.jitter});
    game.RunMs(20);
    const double share = CaptureOnShare(game, 200);
    EXPECT_LE(share, c.most_on);
    EXPECT_GE(share, c.least_on);
    // The loop goes on: the follower is queried and a push is reported.
    game.TakeSent();
    game.board().load_button().PressFor(40 * kMs);
    game.RunMs(250);
    const std::vector<GameBoard::Transfer> transfers = game.Transfers(game.now_ms() - 200);
    EXPECT_GE(std::count_if(transfers.begin(), transfers.end(), [](const GameBoard::Transfer& t) { return t.mosi == kQuery; }), 2);
    EXPECT_EQ(game.board().log().Of<sim::trace::Reset>().size(), 0u);
  }
}

// After a loss, a fast source and then the own beacon straight after it (no gap): the
// beacon is found again within a few of its periods of the fast source's end.
TEST(BeaconSensor, TheOwnBeaconIsFoundAgainRightAfterAFastSource) {
  for (const double fast_hz : {38000.0, 500000.0}) {
    SCOPED_TRACE(::testing::Message() << fast_hz << " Hz");
    GameBoard game{kProbeImage};
    game.StartUp();
    ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
    game.RunMs(10);
    game.board().beacon().Set({.hz = 3333});
    game.RunMs(50);
    ASSERT_EQ(game.LeaderState(), Loading);
    game.board().beacon().Off();
    game.RunMs(150);  // lost: 0x08
    game.board().beacon().Set({.hz = fast_hz});
    game.RunMs(300);
    game.TakeSent();
    game.board().beacon().Set({.hz = 3333});
    const double back_ms = game.now_ms();
    game.RunMs(20);
    const std::vector<uint8_t> commands = game.Commands(back_ms);
    ASSERT_EQ(commands, std::vector<uint8_t>{0x01});
    const auto found = game.CommandTransfers(0x01);
    ASSERT_FALSE(found.empty());
    EXPECT_LT(found.back().ms - back_ms, 3.5) << "a window of 1.2 ms, a tick's pause and the dispatch";
  }
}

// Rising edges exactly `counts` Timer 3 counts apart, from a few counts from now: each
// a pulse of 20 us.
void EdgesApart(GameBoard& game, const std::vector<int>& counts) {
  const sim::Timer& timer3 = game.chip().peripherals().timer3();
  sim::Cycles at = timer3.NextTimeOf((timer3.Count() + 4) & 0xFFFFu) + kTimer3Count / 8;
  for (size_t i = 0; i <= counts.size(); ++i) {
    game.AtCycle(at, [&game] { game.board().beacon().Set({.hz = 25000}); });
    game.AtCycle(at + game.Cycles(0.03), [&game] { game.board().beacon().Off(); });
    if (i < counts.size()) at += static_cast<sim::Cycles>(counts[i]) * kTimer3Count;
  }
}

// The source between the bands, then a blue beacon with no gap between them: the one
// period across the switch (307 us) was taken for the fundamental of the blue window
// after it, whose 1036 and 1075 us read as three and four times it, 345 and 268 us, and
// their mean red. The blue windows now wait until the history has them, and read blue.
TEST(BeaconSensor, ThePeriodAcrossASwitchMakesNoColour) {
  GameBoard game{kProbeImage};
  game.StartUp();
  std::vector<int> counts(12, 30);  // between the bands: 384 us, three windows
  counts.push_back(24);             // across the switch: 307 us
  for (int i = 0; i < 16; ++i) counts.push_back(i % 2 == 0 ? 81 : 84);  // blue: 1036, 1075 us
  EdgesApart(game, counts);
  game.RunMs(40);
  const std::string console = game.TakeConsole();
  EXPECT_EQ(console.find("RED\r\n"), std::string::npos) << console;
  EXPECT_NE(console.find("BLUE\r\n"), std::string::npos) << console;
  EXPECT_TRUE(game.board().eyes().blue());
  EXPECT_FALSE(game.board().eyes().red());
}

// A beacon whose pulses are missed: its own colour still aligns, the other's never.
struct MissedCase {
  double fix_hz;    // the beacon that fixes the colour first
  double hz;        // the beacon then in view
  double dropout;
  bool aligns;
};

TEST(BeaconSensor, MissedPulsesAreCountedOutAndNeverMakeTheOtherColour) {
  const MissedCase cases[] = {
      {3333, 3333, 0.2, true},   // red, its own with one pulse in five missed
      {909, 909, 0.2, true},     // blue, likewise
      {909, 3333, 0.5, false},   // blue facing red with half missed: 1200 us periods come often
      {909, 3303, 0.4, false},
  };
  for (const MissedCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fix_hz << " then " << c.hz << " Hz, " << c.dropout << " missed");
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      GameBoard game{kProbeImage, {.seed = seed}};
      game.StartUp();
      game.board().beacon().Set({.hz = c.fix_hz});
      game.RunMs(30);
      ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
      game.RunMs(30);
      game.board().beacon().Off();
      game.RunMs(150);
      game.TakeSent();
      game.board().beacon().Set({.hz = c.hz, .jitter = 0.015, .dropout = c.dropout});
      game.RunMs(c.aligns ? 100 : 3000);
      const std::vector<uint8_t> sent = game.TakeSent();
      EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x01), c.aligns ? 1 : 0) << "seed " << seed;
    }
  }
}

// After a loss, the first periods of a beacon: three of the team's own align at once,
// without waiting for the window's fourth; three that could be a red beacon missing
// three pulses in a row each time (1152 us and up) wait for the window, and one read
// alone waits for the next, whose history then holds eight such periods.
struct FirstPeriodsCase {
  const char* what;
  double fix_hz;  // the beacon that fixes the colour first
  int counts;     // Timer 3 counts apart
  int edges;
  bool aligns;
};

TEST(BeaconSensor, AfterALossThreePeriodsAlignUnlessTheyMayBeAMultipleOfRed) {
  const FirstPeriodsCase cases[] = {
      {"red, 294 us", 3333, 23, 4, true},
      {"blue, 1100 us", 909, 86, 4, true},
      {"blue, 1139 us: a count clear of a quarter of red", 909, 89, 4, true},
      {"blue, 1152 us: within a count of it", 909, 90, 4, false},
      {"blue, 1203 us: the window read alone", 909, 94, 5, false},
      {"blue, 1203 us: the window after it", 909, 94, 9, true},
  };
  for (const FirstPeriodsCase& c : cases) {
    SCOPED_TRACE(c.what);
    GameBoard game{kProbeImage};
    game.StartUp();
    game.board().beacon().Set({.hz = c.fix_hz});
    game.RunMs(30);
    ASSERT_TRUE(game.Post(kLeaderService, HW_LOADMODE));
    game.RunMs(30);
    game.board().beacon().Off();
    game.RunMs(150);  // lost: 0x08
    game.TakeSent();
    game.Beacon(c.counts, c.edges);
    game.RunMs(30);
    const std::vector<uint8_t> sent = game.TakeSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x01), c.aligns ? 1 : 0);
  }
}

}  // namespace
}  // namespace gametest
