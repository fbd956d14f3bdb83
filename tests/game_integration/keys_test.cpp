// Every key of the test harness's table, typed on the console one at a time: the byte
// it sends to the follower, the line it prints, and what it moves.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "game_board.h"

namespace gametest {
namespace {

struct KeyCase {
  char key;
  std::optional<uint8_t> mosi;
  std::string line;
};

TEST(TestHarness, EveryKeyOfTheTable) {
  const KeyCase cases[] = {
      {'b', 0x01, "sent beacon event\r\n"},
      {'c', 0x05, "sent dunk complete event\r\n"},
      {'d', 0x02, "sent dunk event\r\n"},
      {'k', 0x02, ""},
      {'l', 0x03, "sent load event\r\n"},
      {'v', 0x02, ""},
      {'q', std::nullopt, ""},
      {'r', std::nullopt, ""},
      {'t', std::nullopt, ""},
      // Every other code, upper case and letters between b and v included.
      {'B', 0xFF, "sent no event\r\n"},
      {'a', 0xFF, "sent no event\r\n"},
      {'e', 0xFF, "sent no event\r\n"},
      {'z', 0xFF, "sent no event\r\n"},
      {'7', 0xFF, "sent no event\r\n"},
      {' ', 0xFF, "sent no event\r\n"},
  };
  GameBoard game{kLeaderImage};
  ASSERT_TRUE(game.ok());
  game.RunUntilMs(GameBoard::kStartUpMs);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key '" << c.key << "'");
    // Between two queries, 100 ms apart: the window sees only the key's own byte.
    const size_t queries = game.Transfers().size();
    while (game.Transfers().size() == queries) game.RunMs(1);
    game.RunMs(10);
    const double typed_ms = game.now_ms();
    const size_t mark = game.Mark();
    game.board().Type(std::string(1, c.key));
    game.RunMs(40);
    std::vector<uint8_t> sent;
    for (const GameBoard::Transfer& t : game.Transfers(typed_ms)) sent.push_back(t.mosi);
    EXPECT_EQ(sent, c.mosi ? std::vector<uint8_t>{*c.mosi} : std::vector<uint8_t>{});
    EXPECT_EQ(game.ConsoleSince(mark), c.line);
    if (c.key == 'q') {
      // Each servo to its other position: left brow 1687, right brow 375, dunk 5625.
      game.RunMs(25);  // the next PWM frame
      EXPECT_NEAR(*game.board().left_brow().width_us(), 674.8, 0.01);
      EXPECT_NEAR(*game.board().right_brow().width_us(), 150.0, 0.01);
      EXPECT_NEAR(*game.board().dunk_servo().width_us(), 2250.0, 0.01);
    }
    if (c.key == 'r') {
      EXPECT_TRUE(game.board().eyes().red() && !game.board().eyes().blue());
    }
    if (c.key == 't') {
      EXPECT_TRUE(game.board().eyes().blue() && !game.board().eyes().red());
    }
  }
}

}  // namespace
}  // namespace gametest
