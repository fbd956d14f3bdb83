// The SVG picture of a run: well-formed, and showing what happened.
#include <gmock/gmock.h>

#include <stack>
#include <string>

#include "board/follower_link.h"
#include "sim/board/game_picture.h"

namespace {

sim::ClockTree Clocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}
sim::Cycles Ms(double ms) { return static_cast<sim::Cycles>(ms * 40'000); }

// Every element opened is closed, in order.
bool WellFormed(const std::string& svg) {
  std::stack<std::string> open;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    const size_t end = svg.find('>', at);
    if (end == std::string::npos) return false;
    const std::string tag = svg.substr(at + 1, end - at - 1);
    if (tag.empty()) return false;
    const bool closing = tag[0] == '/';
    const bool self_closing = tag.back() == '/';
    const size_t name_start = closing ? 1 : 0;
    const size_t name_end = tag.find_first_of(" />", name_start);
    const std::string name = tag.substr(name_start, name_end - name_start);
    if (self_closing) continue;
    if (closing) {
      if (open.empty() || open.top() != name) return false;
      open.pop();
    } else {
      open.push(name);
    }
  }
  return open.empty();
}

TEST(GamePicture, ShowsPhasesCommandsServosEyesButtonsAndBeacon) {
  const std::vector<sim::TraceRecord> records = {
      {Ms(1), sim::trace::Servo{4, "RB2", 500.0}},
      {Ms(500), sim::trace::Button{"load", true}},
      {Ms(530), sim::trace::Button{"load", false}},
      {Ms(531), sim::trace::Spi{0x10, 0x00}},
      {Ms(600), sim::trace::Spi{0xFF, 0x04}},
      {Ms(2000), sim::trace::Beacon{3333.0}},
      {Ms(2010), sim::trace::Led{true, false}},
      {Ms(2011), sim::trace::Spi{0x01, 0x00}},
      {Ms(4000), sim::trace::Reset{"test <&> cause"}},
      {Ms(9000), sim::trace::Spi{0x09, 0x00}},
  };
  const std::string svg = sim::DrawGamePicture(records, Clocks(), 10'000'000'000ull, {"a <title> & more"});
  EXPECT_TRUE(WellFormed(svg));
  EXPECT_THAT(svg, ::testing::StartsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  for (const char* text : {"Game phase", "Commands sent", "Follower answers", "Dunk servo", "Eye colour", "Buttons",
                           "Beacon", "0x10 GAME_START", "0x01 BEACON", "0x09 GAME_END", "0x04 target reached",
                           "3333 Hz", "500 us", "red", "load", "reset", "a &lt;title&gt; &amp; more"}) {
    EXPECT_THAT(svg, ::testing::HasSubstr(text)) << text;
  }
  EXPECT_THAT(svg, ::testing::Not(::testing::HasSubstr("<&>")));
  EXPECT_STREQ(board::follower::NameOf(0x05), "DUNK_COMPLETE");
  EXPECT_STREQ(board::follower::NameOf(0x42), "");
}

}  // namespace
