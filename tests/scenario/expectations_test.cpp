// Expectations against a hand-made trace: passes, failures and what is reported.
#include <gmock/gmock.h>

#include "sim/scenario/expectations.h"

namespace {

sim::ClockTree Clocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}

sim::Cycles Ms(double ms) { return static_cast<sim::Cycles>(ms * 40'000); }

std::vector<sim::TraceRecord> Trace() {
  return {
      {Ms(550), "spi", {{"mosi", 0x10}, {"miso", 0x00}}},
      {Ms(551), "console", {{"text", "sending GAME_START event to follower\r\n"}}},
      {Ms(2100), "led", {{"red", true}, {"blue", false}}},
      {Ms(5200), "servo", {{"channel", 4}, {"pin", "RB2"}, {"width_us", 2250.0}}},
      {Ms(6700), "servo", {{"channel", 4}, {"pin", "RB2"}, {"width_us", 500.0}}},
      {Ms(8000), "spi", {{"mosi", 0xFF}, {"miso", 0x04}}},
  };
}

std::vector<sim::scenario::Outcome> Check(const std::string& expect, sim::scenario::Scenario& keep) {
  auto parsed = sim::scenario::ParseText("duration: 10 s\nexpect:\n" + expect, "t.yaml");
  EXPECT_TRUE(parsed.scenario) << parsed.error;
  keep = *parsed.scenario;
  return sim::scenario::CheckExpectations(keep, Trace(), Clocks());
}

TEST(Expectations, PassAndFailWithWhatCameNearest) {
  const struct {
    const char* expect;
    bool passes;
    const char* observed;
  } cases[] = {
      {"  - {spi: 0x10, within: [0.5 s, 0.6 s]}", true, "spi mosi 0x10 miso 0x00 at 0.550000 s"},
      {"  - {spi: 0x10, within: [0.6 s, 0.7 s]}", false, "nearest: spi mosi 0x10 miso 0x00 at 0.550000 s"},
      {"  - {spi: 0x09, after: 1 s}", false, "never; nearest spi: spi mosi 0xFF miso 0x04 at 8.000000 s"},
      {"  - {spi: {miso: 0x04}, at: 8 s}", true, "spi mosi 0xFF miso 0x04 at 8.000000 s"},
      {"  - {console: \"GAME_START\", before: 1 s}", true, "console"},
      {"  - {console: \"GAME_END\"}", false, "never; nearest console"},
      {"  - {servo: 4, width_us: 2250, within: [5 s, 10 s]}", true, "servo 4 width 2250.0 us"},
      {"  - {servo: 4, width_us: 500, at: 6 s}", false, "servo 4 width 2250.0 us"},
      {"  - {servo: 4, width_us: 500, at: 7 s}", true, "servo 4 width 500.0 us"},
      {"  - {servo: 1, width_us: 500, at: 7 s}", false, "no pulse on that servo yet"},
      {"  - {led: red, at: 3 s}", true, "eyes red"},
      {"  - {led: off, at: 1 s}", true, "eyes off"},
      {"  - {led: blue, at: 3 s}", false, "eyes red"},
      {"  - {reset: true, never: true}", true, "no reset event at all"},
      {"  - {spi: 0x10, never: true, after: 1 s}", true, "nearest: spi mosi 0x10"},
  };
  for (const auto& c : cases) {
    sim::scenario::Scenario scenario;
    const auto outcomes = Check(c.expect, scenario);
    ASSERT_EQ(outcomes.size(), 1u) << c.expect;
    EXPECT_EQ(outcomes[0].passed, c.passes) << c.expect << " -> " << outcomes[0].observed;
    EXPECT_THAT(outcomes[0].observed, ::testing::HasSubstr(c.observed)) << c.expect;
  }
}

}  // namespace
