// Idle fast-forward changes nothing the board does: the same trace, byte for byte, for
// a start of game with a bouncing press, the beacon, the team colour and the brows,
// run with and without it. (The game benchmark compares a whole 140 s game.)
#include <gmock/gmock.h>

#include <set>
#include <string>
#include <vector>

#include "game_board.h"
#include "sim/core/trace_writer.h"

namespace gametest {
namespace {

struct Traced {
  std::vector<std::string> lines;
  std::set<std::string> kinds;
  double skipped = 0;
};

Traced PlayStartOfGame(bool fast_forward) {
  GameBoard game(kLeaderImage, {.fast_forward = fast_forward});
  Traced traced;
  if (!game.ok()) return traced;
  game.board().log().Subscribe([&](const sim::TraceRecord& record) {
    traced.lines.push_back(sim::trace::JsonLine(record, game.chip().clocks()));
    traced.kinds.insert(record.kind());
  });
  game.AtMs(70, [&] { game.board().load_button().PressFor(15 * sim::kMs, 2 * sim::kMs); });
  game.RunUntilMs(95);
  game.BeaconAligning(kRedBeacon.counts);
  game.RunUntilMs(200);
  game.board().Finish();
  traced.skipped = static_cast<double>(game.chip().fast_forwarded_cycles()) / static_cast<double>(game.chip().now());
  return traced;
}

TEST(FastForward, ChangesNoByteOfTheGamesTrace) {
  const Traced stepped = PlayStartOfGame(false);
  const Traced skipped = PlayStartOfGame(true);
  for (const char* kind : {"console", "spi", "servo", "led", "button", "beacon"}) {
    EXPECT_TRUE(stepped.kinds.count(kind)) << kind << " records make the comparison worth it";
  }
  EXPECT_GT(skipped.skipped, 0.5) << "most of the time is skipped";
  ASSERT_EQ(skipped.lines.size(), stepped.lines.size());
  for (size_t k = 0; k < stepped.lines.size(); ++k) EXPECT_EQ(skipped.lines[k], stepped.lines[k]) << "line " << k;
}

}  // namespace
}  // namespace gametest
