// The SVG picture of a run: well-formed, and showing what happened.
#include <gmock/gmock.h>

#include <stack>
#include <string>

#include "board/follower_link.h"
#include "sim/board/game_picture.h"
#include "sim/board/svg_canvas.h"
#include "svg_text.h"

namespace {

// Builds short lists of trace records, draws them as an SVG string and checks the markup, the
// words shown, their positions and the hover titles. Records are stamped in clock cycles made by
// Ms(), while run lengths, windows and expectations are in nanoseconds, so the clock tree returned
// here must agree with the rate Ms() assumes. WellFormed checks the nesting of the tags; SvgTexts
// pulls out the visible labels for the checks on overlap and position. The last test feeds a day
// of records through timeline readers instead, to compare a thinned picture with a window kept
// whole.
sim::ClockTree Clocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}
// 40,000 cycles make a millisecond at 40 MHz, so Ms(500) is 20,000,000 cycles, which the picture
// must show as 0.500 s.
sim::Cycles Ms(double ms) { return static_cast<sim::Cycles>(ms * 40'000); }

// Every element opened is closed, in order.
bool WellFormed(const std::string& svg) {
  // Names of the elements still open, innermost on top; a closing tag must match the top one.
  std::stack<std::string> open;
  // Searching on from the next character is enough because text and attributes should hold no raw
  // angle bracket. One left unescaped is read as a tag and normally breaks the nesting, which is
  // how bad escaping shows up here.
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    const size_t end = svg.find('>', at);
    if (end == std::string::npos) return false;
    const std::string tag = svg.substr(at + 1, end - at - 1);
    if (tag.empty()) return false;
    const bool closing = tag[0] == '/';
    const bool self_closing = tag.back() == '/';
    const size_t name_start = closing ? 1 : 0;
    // For a tag without attributes, such as "g" or "/g", nothing is found and name_end is npos;
    // the length below is then huge and substr cuts it at the end of the tag.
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

// One record of each kind that has a lane, in time order, with special characters in both the
// title and the reset cause to show that the two are escaped.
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
  // The reset cause holds this sequence raw, so finding it would mean the cause reached the SVG
  // unescaped.
  EXPECT_THAT(svg, ::testing::Not(::testing::HasSubstr("<&>")));
  EXPECT_STREQ(board::follower::NameOf(0x05), "DUNK_COMPLETE");
  // A byte without a name gives an empty string, not a null pointer: EXPECT_STREQ tells the two
  // apart.
  EXPECT_STREQ(board::follower::NameOf(0x42), "");
  EXPECT_THAT(OverlappingTexts(SvgTexts(svg)), ::testing::IsEmpty());
}

using Verdict = sim::PictureExpectation::Verdict;

// A crowded run: a command every 20 ms for 10 s, the beacon lost and found every 100 ms,
// presses every 50 ms, console lines every 10 ms, a failed expectation every 0.5 s.
std::vector<sim::TraceRecord> Crowded() {
  std::vector<sim::TraceRecord> records = {{Ms(100), sim::trace::Spi{0x10, 0}}, {Ms(150), sim::trace::Spi{0x01, 0}},
                                           {Ms(200), sim::trace::Spi{0x02, 0}}};
  for (int ms = 210; ms < 10'000; ms += 10) {
    records.push_back({Ms(ms), sim::trace::Console{"line at " + std::to_string(ms) + "\r\n"}});
    // Multiples of 40 send 0x08 and the other multiples of 20 send 0x01. So 9960 (40 times 249) is
    // a 0x08, the one whose hover title the test below looks for, and 9980 is a 0x01.
    if (ms % 20 == 0) records.push_back({Ms(ms), sim::trace::Spi{static_cast<uint8_t>(ms % 40 == 0 ? 0x08 : 0x01), 0x04}});
    if (ms % 50 == 0) records.push_back({Ms(ms), sim::trace::Button{ms % 100 == 0 ? "dunk" : "load", ms % 100 == 0}});
    if (ms % 100 == 0) records.push_back({Ms(ms), sim::trace::Beacon{ms % 200 == 0 ? 3333.0 : 0.0}});
    // The width runs from 500 us to at most 2490 us, since ms is a multiple of 10 and ms % 2000
    // stays at or below 1990.
    if (ms % 30 == 0) records.push_back({Ms(ms), sim::trace::Servo{4, "RB2", static_cast<double>(500 + ms % 2000)}});
  }
  // Same time as the loop's last console line, so it is added after it to keep the records in time
  // order.
  records.push_back({Ms(9990), sim::trace::Spi{0x09, 0}});
  return records;
}

TEST(GamePicture, ACrowdedRunThinsItsLabelsAndNamesEveryPhase) {
  sim::PictureOptions options;
  options.title = "a name longer than the picture is wide: " + std::string(40, 'W');
  for (int i = 0; i < 30; ++i) options.title += "\xC3\xA9";  // cut between characters, not inside one
  for (int i = 0; i < 20; ++i) {
    options.expectations.push_back({Verdict::kFailed, 500'000'000ull * i, 500'000'000ull * i + 10'000'000, 10 + i, "x"});
  }
  const std::string svg = sim::DrawGamePicture(Crowded(), Clocks(), 10'000'000'000ull, options);
  ASSERT_TRUE(WellFormed(svg));
  const std::vector<SvgText> texts = SvgTexts(svg);
  EXPECT_THAT(OverlappingTexts(texts), ::testing::IsEmpty());
  EXPECT_THAT(TextsOutside(texts, options.width_px), ::testing::IsEmpty());
  EXPECT_TRUE(SvgShows(texts, "a name longer than the picture is wide: WWW"));
  // These bytes are U+FFFD, which Escape puts in place of a broken UTF-8 sequence, so their
  // absence shows that the title was shortened at a character boundary.
  EXPECT_EQ(svg.find("\xEF\xBF\xBD"), std::string::npos) << "a character cut in two";
  // Some phases are far narrower than their names: loading lasts 50 ms of 10 s, about 6 units of a
  // plot 1190 wide, and game over only 10 ms. Each must still be named without overlapping another
  // text.
  for (const char* name : {"waiting for a button", "looking for the beacon", "loading", "dunking", "game over"}) {
    EXPECT_TRUE(SvgShows(texts, name)) << name;
  }
  // Thinned, not dropped: every command and console line keeps its text on hover.
  EXPECT_NE(svg.find("<title>9.990 s: line at 9990</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>0x08 MISALIGNED at 9.960 s</title>"), std::string::npos);
}

TEST(GamePicture, MarksFailedAndUndecidedExpectationsOverTheirWindowsAndCountsThePassedOnes) {
  sim::PictureOptions options;
  // Fields are the verdict, the window's start and end, the script line and the message;
  // UINT64_MAX leaves the window open to the end of the run.
  options.expectations = {
      {Verdict::kPassed, 0, UINT64_MAX, 3, "fine"},
      {Verdict::kFailed, 2'000'000'000, 2'000'000'000, 7, "expected eyes red at 2 s; got eyes <blue> & off"},
      {Verdict::kUndecided, 6'000'000'000, UINT64_MAX, 9, "expected spi mosi 0x09 after 6 s; not seen"},
  };
  const std::string svg = sim::DrawGamePicture({}, Clocks(), 10'000'000'000ull, options);
  ASSERT_TRUE(WellFormed(svg));
  const std::vector<SvgText> texts = SvgTexts(svg);
  EXPECT_TRUE(SvgShows(texts, "expectations: 1 passed, 1 failed, 1 undecided"));
  EXPECT_THAT(svg, ::testing::HasSubstr("<title>FAILED (line 7): expected eyes red at 2 s; got eyes &lt;blue&gt; &amp; off</title>"));
  EXPECT_THAT(svg, ::testing::HasSubstr("<title>UNDECIDED (line 9): expected spi mosi 0x09 after 6 s; not seen</title>"));
  // A passed expectation adds to the count but gets no mark of its own.
  EXPECT_THAT(svg, ::testing::Not(::testing::HasSubstr("line 3")));
  // Each mark starts at its window's start: 2 s and 6 s of 10 s across the plot.
  for (const auto& [line, seconds] : {std::pair{7, 2.0}, std::pair{9, 6.0}}) {
    const std::string name = "line " + std::to_string(line);
    const auto label = std::find_if(texts.begin(), texts.end(), [&](const SvgText& t) { return t.text == name; });
    ASSERT_NE(label, texts.end()) << line;
    // The plot lies between a left margin of 170 and a right one of 40 in a width of 1400, and the
    // label sits 4 after the mark. 2 s gives 170 + 1190 * 0.2 + 4 = 412, and 6 s gives 888.
    EXPECT_NEAR(label->x, 170 + (1400 - 170 - 40) * seconds / 10 + 4, 0.01) << line;
  }
}

TEST(GamePicture, AWindowDrawsOnlyItsPartOfTheRun) {
  sim::PictureOptions options;
  options.from_ns = 4'000'000'000;
  options.to_ns = 6'000'000'000;
  const std::vector<sim::TraceRecord> records = {
      {Ms(500), sim::trace::Spi{0x10, 0}},          {Ms(1000), sim::trace::Servo{4, "RB2", 500.0}},
      {Ms(5000), sim::trace::Spi{0x03, 0}},         {Ms(5500), sim::trace::Console{"inside\r\n"}},
      {Ms(7000), sim::trace::Console{"outside\r\n"}}, {Ms(9000), sim::trace::Spi{0x09, 0}},
  };
  const std::string svg = sim::DrawGamePicture(records, Clocks(), 10'000'000'000ull, options);
  ASSERT_TRUE(WellFormed(svg));
  const std::vector<SvgText> texts = SvgTexts(svg);
  // Only the 0x03 at 5 s falls inside the window; the 0x10 and the 0x09 are not counted, though
  // they still set the phases.
  EXPECT_TRUE(SvgShows(texts, "4.000 s to 6.000 s of a 10.000 s run; 1 command and 0 queries"));
  EXPECT_NE(svg.find("<title>0x03 LOAD_MODE at 5.000 s</title>"), std::string::npos);
  EXPECT_TRUE(SvgShows(texts, "500 us")) << "the width in force when the window opens";
  // The label gives the phase's full span, from the 0x10 to the 0x09, not the part cut out by the
  // window.
  EXPECT_TRUE(SvgShows(texts, "looking for the beacon (0.500 to 9.000 s)"));
  EXPECT_EQ(svg.find("<title>0x10 GAME_START"), std::string::npos);
  EXPECT_FALSE(SvgShows(texts, "game over ("));
  EXPECT_NE(svg.find("inside"), std::string::npos);
  EXPECT_EQ(svg.find("outside"), std::string::npos);
  EXPECT_TRUE(SvgShows(texts, "4.0 s"));
  EXPECT_TRUE(SvgShows(texts, "6.0 s"));
  EXPECT_FALSE(SvgShows(texts, "3.8 s"));
}

// Control characters become visible \xNN text, except the tab, which XML allows. Each byte that
// starts no valid UTF-8 sequence becomes its own U+FFFD, so \xFF\x80 gives two.
TEST(SvgEscape, KeepsTextAndMakesEveryByteSafeForXml) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain text", "plain text"},
      {"<b> & \"q\"", "&lt;b&gt; &amp; &quot;q&quot;"},
      {"bell\x07 esc\x1B[0m tab\t", "bell\\x07 esc\\x1B[0m tab\t"},  // XML has no control characters
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},            // UTF-8 kept
      {"cut \xC3", "cut \xEF\xBF\xBD"},                       // a sequence cut short
      {"\xFF\x80x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},             // bytes that start nothing
  };
  for (const auto& c : cases) EXPECT_EQ(sim::svg::Escape(c.text), c.escaped) << c.text;
}

TEST(GamePicture, ALongPressIsNamedAfterItsBar) {
  const std::string svg = sim::DrawGamePicture(
      {{Ms(200), sim::trace::Button{"dunk", true}}, {Ms(1200), sim::trace::Button{"dunk", false}}}, Clocks(), 2'000'000'000ull);
  const std::vector<SvgText> texts = SvgTexts(svg);
  const auto name = std::find_if(texts.begin(), texts.end(), [](const SvgText& t) { return t.text == "dunk"; });
  ASSERT_NE(name, texts.end());
  // The name follows the release, not the press: 1.2 s of a 2 s run is 170 + 714, plus a gap of 2,
  // so 886.
  EXPECT_NEAR(name->x, 170 + 1190 * 1.2 / 2 + 2, 0.01);
}

TEST(GamePicture, AConsoleLineIsATickWithItsTextOnHover) {
  const std::string svg = sim::DrawGamePicture({{Ms(250), sim::trace::Console{"score <3> & \x1B[2J\r\n"}}}, Clocks(),
                                               1'000'000'000ull);
  ASSERT_TRUE(WellFormed(svg));
  // The line end is dropped and the escape character spelled out. The title shares a group with
  // the tick's rect, which is what makes it appear on hover.
  EXPECT_THAT(svg, ::testing::HasSubstr("<g><title>0.250 s: score &lt;3&gt; &amp; \\x1B[2J</title><rect"));
}

}  // namespace

// A day of queries every 100 ms and a console line every second: the picture of the whole
// day is drawn from a bounded part of the marks and says so, with the run's own counts;
// the picture of a minute of it, asked for before the run, from every mark of that minute.
TEST(GamePicture, ALongRunIsDrawnFromABoundedPartAndAWindowFromAllOfIt) {
  constexpr uint64_t kS = 1'000'000'000, kDay = 86'400 * kS;
  sim::PictureOptions window;
  window.from_ns = 40'000 * kS;
  window.to_ns = 40'060 * kS;
  const sim::ClockTree clocks = Clocks();
  sim::TimelineReader whole(clocks), minute(clocks);
  // Must come before the first Add: marks are thinned while records arrive, and one already
  // dropped cannot be brought back.
  minute.KeepWhole(*window.from_ns, *window.to_ns);
  for (uint64_t ms = 0; ms < kDay / 1'000'000; ms += 100) {
    const sim::TraceRecord query{Ms(static_cast<double>(ms)), sim::trace::Spi{0xFF, 0x00}};
    whole.Add(query);
    minute.Add(query);
    if (ms % 1000 != 0) continue;
    // The extra 1 ms keeps a line off the exact second, so the window holds those from 40000.001
    // to 40059.001 s, which is 60, while the queries at both of its ends count, which makes 601.
    const sim::TraceRecord line{Ms(static_cast<double>(ms) + 1), sim::trace::Console{"tick " + std::to_string(ms / 1000) + "\r\n"}};
    whole.Add(line);
    minute.Add(line);
  }
  auto count = [](const std::string& svg, const std::string& what) {
    size_t n = 0;
    for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  const std::string day = sim::DrawGamePicture(whole.timeline(), kDay);
  ASSERT_TRUE(WellFormed(day));
  // 864,000 query ticks of even three bytes each would pass this limit, so it holds only if the
  // marks are thinned.
  EXPECT_LT(day.size(), 2'000'000u);
  const std::vector<SvgText> texts = SvgTexts(day);
  // The counts come from the run's totals, not from the marks that were kept.
  EXPECT_TRUE(SvgShows(texts, "86400.000 s of virtual time; 0 commands and 864000 queries"));
  EXPECT_TRUE(SvgShows(texts, "A long run: where a lane had too many marks to keep, it shows the first and the last of every"));
  // Each stretch keeps at most its first and last query, hence two ticks a stretch. This stroke
  // colour is how the query ticks are told apart from other lines.
  EXPECT_LE(count(day, "stroke=\"#bbbbbb\""), 2 * sim::Marks<sim::GameTimeline::Transfer>::kStretches + 2);

  // The same window goes to the reader, to keep its marks, and to the drawing, to cut the picture
  // to it.
  const std::string part = sim::DrawGamePicture(minute.timeline(), kDay, window);
  ASSERT_TRUE(WellFormed(part));
  EXPECT_TRUE(SvgShows(SvgTexts(part), "40000.000 s to 40060.000 s of a 86400.000 s run; 0 commands and 601 queries"));
  EXPECT_EQ(count(part, "stroke=\"#bbbbbb\""), 601u) << "a tick for every query of the minute";
  EXPECT_EQ(count(part, " s: tick "), 60u) << "a tick for every console line of the minute";
  EXPECT_NE(part.find("<title>40000.001 s: tick 40000</title>"), std::string::npos);
}
