// What the leader image carries besides its code: the clocks its configuration words
// give, the levels its handlers are bound at, the reset on any other vector; and the
// start-up of all seven services.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "game_board.h"
#include "sim/core/bus.h"

namespace gametest {
namespace {

TEST(BoardConfig, ConfigurationWordsGive40And20MHz) {
  GameBoard game{kProbeImage};
  const auto clocks = sim::DeriveClocks(game.board().image().device_config());
  ASSERT_TRUE(std::holds_alternative<sim::ClockTree>(clocks));
  EXPECT_EQ(std::get<sim::ClockTree>(clocks).sysclk_hz, 40000000u);
  EXPECT_EQ(std::get<sim::ClockTree>(clocks).pbclk_hz, 20000000u);
  const pic32::DeviceConfig& words = game.board().image().device_config();
  EXPECT_EQ(words.devcfg3, 0xCFFFFFFFu);
  EXPECT_EQ(words.devcfg2, 0xFFF9FFD9u);
  EXPECT_EQ(words.devcfg1, 0xFF74DF59u);
  EXPECT_EQ(words.devcfg0, 0x7FFFFFFBu);
}

uint32_t Field(GameBoard& game, const char* reg, unsigned lsb) {
  const sim::Register* r = game.chip().bus().Find(reg);
  EXPECT_NE(r, nullptr) << reg;
  return r == nullptr ? 0 : (r->value() >> lsb) & 7u;
}

TEST(BoardConfig, EachHandlerRunsAtThePriorityItsSourceWasGiven) {
  GameBoard game{kProbeImage};
  game.StartUp();
  // Vector -> the priority field its source was set up with: CTIP, T3IP, IC3IP, SPI1IP,
  // U1IP (the console's transmit interrupt).
  const struct {
    unsigned vector;
    const char* ipc;
    unsigned lsb;
  } sources[] = {{0, "IPC0", 2}, {12, "IPC3", 2}, {13, "IPC3", 10}, {31, "IPC7", 26}, {32, "IPC8", 2}};
  const auto map = game.board().image().interrupt_map();
  ASSERT_EQ(map.size(), 5u);
  for (const auto& source : sources) {
    SCOPED_TRACE(source.vector);
    const auto binding = std::find_if(map.begin(), map.end(), [&](const pic32::InterruptBinding& b) {
      return b.vector == source.vector;
    });
    ASSERT_NE(binding, map.end());
    EXPECT_NE(binding->handler, nullptr);
    EXPECT_EQ(binding->level, Field(game, source.ipc, source.lsb));
  }
  EXPECT_EQ(Field(game, "IPC0", 2), 3u);
  EXPECT_EQ(Field(game, "IPC3", 2), 6u);
  EXPECT_EQ(Field(game, "IPC3", 10), 7u);
  EXPECT_EQ(Field(game, "IPC7", 26), 5u);
  EXPECT_EQ(Field(game, "IPC8", 2), 1u);
}

TEST(BoardConfig, AnyOtherInterruptResetsTheProcessor) {
  GameBoard game{kProbeImage};
  game.StartUp();
  ASSERT_TRUE(game.board().log().Of<sim::trace::Reset>().empty());
  game.Call<void>("fw_enable_unbound_interrupt");
  game.RunMs(30);  // Timer 2 matches every 20 ms
  const auto resets = game.board().log().Of<sim::trace::Reset>();
  ASSERT_EQ(resets.size(), 1u);
  const std::string& cause = resets.front()->Get<sim::trace::Reset>().cause;
  EXPECT_NE(cause.find("vector 8"), std::string::npos) << cause;
  // The board starts again from the beginning.
  game.RunMs(GameBoard::kStartUpMs);
  EXPECT_EQ(Count(game.console(), "Initializing Leader Service...\r\n"), 2);
}

TEST(StartUp, EveryServiceInitialisesThenHandlesItsInit) {
  GameBoard game{kLeaderImage};
  game.RunUntilMs(GameBoard::kStartUpMs);
  const std::string menu_end = "Press any other key to test no event\r\n\r";
  const size_t after_menu = game.console().find(menu_end);
  ASSERT_NE(after_menu, std::string::npos);
  EXPECT_EQ(game.console().substr(after_menu + menu_end.size()),
            "Initializing Leader Service...\r\n"
            "Initializing Beacon Service...\r\n"
            "Initializing SPI Query Leader Service...\r\n"
            "Initializing Servo Service...\r\n"
            "initializing dunk button\r\n"
            "beacon starts out misaligned\r\n"
            "misaligned! beacon freq: 0.000000\r\n");
  EXPECT_TRUE(game.board().log().Of<sim::trace::Reset>().empty());
}

}  // namespace
}  // namespace gametest
