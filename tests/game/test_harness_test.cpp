// The keystroke test harness: each key typed on the terminal, the byte it sends on the
// follower link and the line it prints.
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

struct KeyCase {
  char key;
  std::vector<uint8_t> sent;  // every byte of the transfers the key makes, 0xFF included
  const char* line;
};

TEST(TestHarness, EveryKeyOfTheTable) {
  const KeyCase cases[] = {
      {'b', {0x01}, "sent beacon event\r\n"},
      {'c', {0x05}, "sent dunk complete event\r\n"},
      {'d', {0x02}, "sent dunk event\r\n"},
      {'k', {0x02}, ""},
      {'l', {0x03}, "sent load event\r\n"},
      {'v', {0x02}, ""},
      {'q', {}, ""},
      {'r', {}, ""},
      {'t', {}, ""},
      // Everything else, upper case and the letters between b and v included.
      {'B', {0xFF}, "sent no event\r\n"},
      {'a', {0xFF}, "sent no event\r\n"},
      {'e', {0xFF}, "sent no event\r\n"},
      {'z', {0xFF}, "sent no event\r\n"},
      {'Q', {0xFF}, "sent no event\r\n"},
      {'5', {0xFF}, "sent no event\r\n"},
      {' ', {0xFF}, "sent no event\r\n"},
      {'\r', {0xFF}, "sent no event\r\n"},
  };
  GameBoard game{kProbeImage};
  game.StartUp();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key '" << c.key << "'");
    // Between two queries, so that every byte in the next 30 ms is the key's.
    game.AfterQuery();
    game.TakeConsole();
    const size_t first = game.spi().size();
    game.board().Type(std::string(1, c.key));
    game.RunMs(30);
    std::vector<uint8_t> sent;
    for (size_t i = first; i < game.spi().size(); ++i) sent.push_back(game.spi()[i].mosi);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(Without(game.TakeConsole(), kMisalignedLine), c.line);
  }
}

TEST(TestHarness, AcceptedPressesAreReported) {
  GameBoard game{kProbeImage};
  game.StartUp();
  game.board().dunk_button().PressFor(150 * kMs);
  game.RunMs(200);
  EXPECT_EQ(Count(game.TakeConsole(), "received button press from Dunk button\r\n"), 1);
  game.board().load_button().PressFor(30 * kMs);
  game.RunMs(60);
  EXPECT_EQ(Count(game.TakeConsole(), "received button press from Load button\r\n"), 1);
}

TEST(TestHarness, KeysTypedBackToBackAreTakenOneAPoll) {
  GameBoard game{kProbeImage};
  game.StartUp();
  game.AfterQuery();
  game.board().Type("bcl");
  game.RunMs(30);
  EXPECT_EQ(game.TakeSent(), (std::vector<uint8_t>{0x01, 0x05, 0x03}));
  EXPECT_EQ(Without(game.TakeConsole(), kMisalignedLine),
            "sent beacon event\r\nsent dunk complete event\r\nsent load event\r\n");
}

// What the console reports it lost, summed over its markers.
struct Reported {
  long dropped_bytes = 0;
  long shed_lines = 0;
  long shed_bytes = 0;
};
Reported ReportedLosses(const std::string& console, const std::string& kind) {
  Reported r;
  const std::string start = "[console: ";
  for (size_t at = console.find(start); at != std::string::npos; at = console.find(start, at + 1)) {
    const std::string line = console.substr(at, console.find('\n', at) - at + 1);
    long n = 0, m = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "[console: %ld bytes dropped]\r\n%n", &n, &used) == 1 &&
        static_cast<size_t>(used) == line.size()) {
      r.dropped_bytes += n;
    } else if (std::sscanf(line.c_str(), "[console: %ld lines (%ld bytes) shed: %n", &n, &m, &used) == 2 &&
               line.compare(static_cast<size_t>(used), std::string::npos, kind + "]\r\n") == 0) {
      r.shed_lines += n;
      r.shed_bytes += m;
    }
  }
  return r;
}

// Keys typed back to back (one every 86 us) print far more than the console carries.
// Lines of keys without a meaning are repeats, shed first: every load key among them
// still prints its line, and the markers account for each byte shed.
TEST(ConsoleFlood, RepeatsAreShedFirstAndEveryByteIsAccountedFor) {
  GameBoard game{kProbeImage};
  game.StartUp();
  game.AfterQuery();
  std::string keys;
  constexpr int kRounds = 12, kRepeats = 60;
  for (int i = 0; i < kRounds; ++i) keys += std::string(kRepeats, 'x') + "l";
  game.board().Type(keys);
  game.RunMs(1500);
  const std::string console = Without(game.TakeConsole(), kMisalignedLine);
  const std::string repeat = "sent no event\r\n";
  EXPECT_EQ(Count(console, "sent load event\r\n"), kRounds) << console;
  const Reported lost = ReportedLosses(console, "sent no event");
  const long missing = kRounds * kRepeats - Count(console, repeat);
  EXPECT_GT(missing, 0) << "the flood was shed";
  EXPECT_EQ(lost.shed_lines, missing) << console;
  EXPECT_EQ(lost.shed_bytes, missing * static_cast<long>(repeat.size())) << console;
  EXPECT_EQ(lost.dropped_bytes, 0) << console;
  const std::vector<uint8_t> sent = game.TakeSent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x03), kRounds);
  const std::vector<GameBoard::Transfer> transfers = game.Transfers();
  EXPECT_GE(std::count_if(transfers.begin(), transfers.end(), [](const GameBoard::Transfer& t) { return t.mosi == kQuery; }),
            kRounds * kRepeats)
      << "every key acted on";
}

// A flood of lines that are no repeats (the load key's) is dropped a line at a time, and
// the markers count exactly the bytes that did not arrive.
TEST(ConsoleFlood, DroppedLinesAreCountedToTheByte) {
  GameBoard game{kProbeImage};
  game.StartUp();
  game.AfterQuery();
  constexpr int kKeys = 300;
  game.board().Type(std::string(kKeys, 'l'));
  game.RunMs(1500);
  const std::string console = Without(game.TakeConsole(), kMisalignedLine);
  const std::string line = "sent load event\r\n";
  const long missing = kKeys - Count(console, line);
  EXPECT_GT(missing, 0) << "lines were dropped";
  EXPECT_EQ(ReportedLosses(console, "none").dropped_bytes, missing * static_cast<long>(line.size())) << console;
  EXPECT_EQ(game.TakeSent(), std::vector<uint8_t>(kKeys, 0x03)) << "every key acted on";
}

// The game's lines, all written at once in the middle of a flood of repeats, are all
// taken: the repeats hold no more than the buffer's low water, the rest is the others'.
TEST(ConsoleFlood, TheGamesLinesWrittenAtOnceAreAllTakenInAFloodOfRepeats) {
  GameBoard game{kProbeImage};
  game.StartUp();
  for (const uint32_t mode : {HW_LOADMODE, HW_BEACON, HW_DUNKMODE}) {
    ASSERT_TRUE(game.Post(kLeaderService, mode));
    game.RunMs(20);
  }
  ASSERT_EQ(game.LeaderState(), Dunking);
  game.AfterMisalignedReport();  // the next is 480 ms away
  game.board().Type(std::string(1000, 'x'));  // 86 ms of keys, each a repeat
  game.RunMs(40);
  struct Line {
    Service to;
    uint32_t type, param;
    const char* text;
  };
  const Line burst[] = {
      {kLeaderService, HW_TARGETREACHED, 0, "received HW TARGET REACHED\r\n"},
      {kLeaderService, HW_TARGETREACHED, 0, "received HW TARGET REACHED\r\n"},
      {kLeaderService, HW_TARGETREACHED, 0, "received HW TARGET REACHED\r\n"},
      {kLeaderService, HW_MISALIGNED, 0, "send HW_MISALIGNED event to follower\r\n"},
      {kLeaderService, HW_BEACON, 0, "sending HW_BEACON event to follower\r\n"},
      {kLeaderService, HW_MISALIGNED, 0, "send HW_MISALIGNED event to follower\r\n"},
      {kLeaderService, HW_BEACON, 0, "sending HW_BEACON event to follower\r\n"},
      {kLeaderService, HW_LOADMODE, 0, "send HW_LOADMODE to follower\r\n"},
      {kLeaderService, HW_DUNKMODE, 0, "send HW_DUNKMODE to follower\r\n"},
      {kTestHarnessService, HW_BUTTONPRESS, 1, "received button press from Dunk button\r\n"},
      {kTestHarnessService, HW_BUTTONPRESS, 2, "received button press from Load button\r\n"},
  };
  std::string expected;
  for (const Line& line : burst) {
    ASSERT_TRUE(game.Post(line.to, line.type, line.param));
    expected += line.text;
  }
  game.RunMs(300);
  const std::string console = game.TakeConsole();
  for (const Line& line : burst) {
    EXPECT_EQ(Count(expected, line.text), Count(console, line.text)) << line.text << console;
  }
  EXPECT_EQ(ReportedLosses(console, "none").dropped_bytes, 0) << console;
  EXPECT_GT(ReportedLosses(console, "sent no event").shed_lines, 500) << "the flood was shed";
}

}  // namespace
}  // namespace gametest
