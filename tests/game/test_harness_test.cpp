// The keystroke test harness: each key typed on the terminal, the byte it sends on the
// follower link and the line it prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace gametest
