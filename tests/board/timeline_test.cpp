// What the game did, read from the trace: the team colour from the firmware's own
// decision and the dunks it started and completed, whatever the test keys did.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/board/game_timeline.h"

namespace {

using sim::TraceRecord;
namespace trace = sim::trace;

sim::ClockTree Clocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}
sim::Cycles Ms(double ms) { return static_cast<sim::Cycles>(ms * 40'000); }
constexpr uint64_t kNsPerMs = 1'000'000;

// A game that started at 100 ms, aligned at 200 ms and went to Dunking at 300 ms.
std::vector<TraceRecord> InDunking() {
  return {{Ms(100), trace::Spi{0x10, 0x00}}, {Ms(200), trace::Spi{0x01, 0x00}}, {Ms(300), trace::Spi{0x02, 0x00}}};
}

TEST(GameTimeline, TheTeamColourIsTheFirmwaresDecisionNotTheEyes) {
  const struct {
    const char* name;
    std::vector<TraceRecord> records;
    std::optional<sim::GameTimeline::Team> team;
  } cases[] = {
      {"a key lit the eyes", {{Ms(50), trace::Led{true, false}}}, std::nullopt},
      {"the beacon service's decision",
       {{Ms(50), trace::Led{false, true}}, {Ms(80), trace::Console{"RED\r\n"}}, {Ms(80), trace::Led{true, false}}},
       sim::GameTimeline::Team{80 * kNsPerMs, false}},
      {"the first decision stands", {{Ms(90), trace::Console{"BLUE\r\n"}}, {Ms(95), trace::Console{"RED\r\n"}}},
       sim::GameTimeline::Team{90 * kNsPerMs, true}},
      {"inside another line it is no decision", {{Ms(90), trace::Console{"not RED\r\n"}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const sim::GameTimeline run = sim::ReadTimeline(c.records, Clocks());
    ASSERT_EQ(run.game().team.has_value(), c.team.has_value()) << c.name;
    if (!c.team) continue;
    EXPECT_EQ(run.game().team->ns, c.team->ns) << c.name;
    EXPECT_EQ(run.game().team->blue, c.team->blue) << c.name;
  }
}

TEST(GameTimeline, DunksCountWhenTheyStartAndCompleteWithTheir0x05) {
  const TraceRecord target{Ms(1000), trace::Spi{0xFF, 0x04}}, complete{Ms(2500), trace::Spi{0x05, 0}};
  // The line starts after the byte's transfer when the UART is still busy with lines before it.
  const TraceRecord rearm_line{Ms(4003), trace::Console{"send HW_DUNKMODE to follower\r\n"}};
  const TraceRecord dunk_mode{Ms(4000), trace::Spi{0x02, 0}};
  const TraceRecord second_target{Ms(4100), trace::Spi{0xFF, 0x04}}, second_complete{Ms(5600), trace::Spi{0x05, 0}};
  const struct {
    const char* name;
    std::vector<TraceRecord> more;  // after InDunking()
    size_t started;
    int completed;
  } cases[] = {
      {"a dunk and its 0x05", {target, complete}, 1, 1},
      {"a dunk under way at the end", {target}, 1, 0},
      {"a reset cut the dunk short", {target, {Ms(1200), trace::Reset{"MCLR"}}, complete}, 1, 0},
      {"0x05 typed by a key, no dunk", {complete}, 0, 0},
      {"a 0x05 too soon for the hold", {target, {Ms(1100), trace::Spi{0x05, 0}}}, 1, 0},
      {"a second 0x04 without dunk mode again", {target, {Ms(1100), trace::Spi{0xFF, 0x04}}, complete}, 1, 1},
      {"re-armed by the leader's own 0x02", {target, complete, rearm_line, dunk_mode, second_target, second_complete}, 2, 2},
      {"a key's 0x02 re-arms nothing", {target, complete, dunk_mode, second_target, second_complete}, 1, 1},
  };
  for (const auto& c : cases) {
    std::vector<TraceRecord> records = InDunking();
    records.insert(records.end(), c.more.begin(), c.more.end());
    const sim::GameTimeline run = sim::ReadTimeline(records, Clocks());
    EXPECT_EQ(run.game().dunks.size(), c.started) << c.name;
    EXPECT_EQ(run.game().CompletedDunks(), c.completed) << c.name;
  }
  // Before Dunking a 0x04 is no dunk.
  const sim::GameTimeline loading =
      sim::ReadTimeline({{Ms(100), trace::Spi{0x10, 0}}, {Ms(200), trace::Spi{0x01, 0}}, target}, Clocks());
  EXPECT_TRUE(loading.game().dunks.empty());
}

}  // namespace

// -- bounded lists ------------------------------------------------------------------------

struct Mark {
  uint64_t ns;
  int value;
};

// A day of a mark every 100 ms, kept exactly up to the cap and then thinned: a bounded
// count, the first and the last of the run among them, every one of the window, and the
// last one before the window (the value in force when it opens).
TEST(TimelineMarks, PastTheCapALongRunKeepsABoundedCountAndTheWindowWhole) {
  constexpr uint64_t kStep = 100 * kNsPerMs, kMarks = 864'000;
  constexpr uint64_t kFrom = 40'000'000 * kNsPerMs, kTo = 40'060'000 * kNsPerMs;  // a minute
  sim::Marks<Mark> marks(1000);
  marks.KeepWhole(kFrom, kTo);
  size_t most = 0;
  for (uint64_t i = 0; i < kMarks; ++i) {
    marks.Add({i * kStep, static_cast<int>(i)});
    most = std::max(most, marks.size());
  }
  EXPECT_EQ(marks.total(), kMarks);
  EXPECT_TRUE(marks.thinned());
  const size_t window = (kTo - kFrom) / kStep + 1;
  EXPECT_LE(most, std::max<size_t>(1001, 2 * sim::Marks<Mark>::kStretches + 4 + window));
  EXPECT_EQ(marks[0].value, 0);
  EXPECT_EQ(marks.back().value, static_cast<int>(kMarks - 1));
  size_t in_window = 0;
  std::optional<int> before;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(marks[i - 1].ns, marks[i].ns) << "in time order";
    }
    if (marks[i].ns >= kFrom && marks[i].ns <= kTo) ++in_window;
    if (marks[i].ns < kFrom) before = marks[i].value;
  }
  EXPECT_EQ(in_window, window);
  EXPECT_EQ(before, static_cast<int>(kFrom / kStep) - 1);
  // Each stretch keeps its first and its last: no two kept marks outside the window are
  // further apart than two stretches.
  for (size_t i = 1; i < marks.size(); ++i) {
    EXPECT_LE(marks[i].ns - marks[i - 1].ns, 2 * marks.stretch_ns()) << i;
  }
}

TEST(TimelineMarks, UpToTheCapEveryMarkIsKept) {
  sim::Marks<Mark> marks(1000);
  for (int i = 0; i < 1000; ++i) marks.Add({static_cast<uint64_t>(i) * 7, i});
  EXPECT_FALSE(marks.thinned());
  ASSERT_EQ(marks.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(marks[static_cast<size_t>(i)].value, i);
}

// -- boots --------------------------------------------------------------------------------

// Each boot plays a game of its own: the second game's phases come from its own bytes,
// the first one's end at the reset, and the resets are counted by cause.
TEST(GameTimeline, EachBootIsAGameOfItsOwn) {
  std::vector<TraceRecord> records = InDunking();
  records.push_back({Ms(1000), trace::Reset{"MCLR"}});
  records.push_back({Ms(1500), trace::Spi{0x10, 0}});
  records.push_back({Ms(1600), trace::Console{"BLUE\r\n"}});
  records.push_back({Ms(2000), trace::Reset{"MCLR"}});
  records.push_back({Ms(3000), trace::Reset{"bus error"}});
  const sim::GameTimeline run = sim::ReadTimeline(records, Clocks());
  ASSERT_EQ(run.boot_count, 4u);
  ASSERT_EQ(run.boots.size(), 4u);
  const auto& first = run.boots[0];
  EXPECT_EQ(first.phases.dunking, 300 * kNsPerMs);
  EXPECT_EQ(first.until_ns, 1000 * kNsPerMs);
  const auto& second = run.boots[1];
  EXPECT_EQ(second.number, 2u);
  EXPECT_EQ(second.ns, 1000 * kNsPerMs);
  EXPECT_EQ(second.cause, "MCLR");
  EXPECT_EQ(second.phases.start, 1500 * kNsPerMs);
  EXPECT_FALSE(second.phases.loading) << "the 0x01 was the first boot's";
  ASSERT_TRUE(second.team);
  EXPECT_TRUE(second.team->blue);
  EXPECT_EQ(second.games_started, 1u);
  EXPECT_EQ(run.boots[2].games_started, 0u);
  EXPECT_FALSE(run.boots[3].until_ns) << "the boot still running";
  using Cause = std::pair<std::string, uint64_t>;
  EXPECT_EQ(run.reset_causes, (std::vector<Cause>{{"MCLR", 2}, {"bus error", 1}}));
}

// A firmware in a reset loop: the first boots one by one, the rest added up into one
// entry; causes past the count kept are counted together.
TEST(GameTimeline, AResetLoopKeepsABoundedCountOfBoots) {
  constexpr uint64_t kBoots = 100'000;
  const sim::ClockTree clocks = Clocks();
  sim::TimelineReader reader(clocks);
  for (uint64_t i = 1; i < kBoots; ++i) {
    if (i == kBoots / 2) reader.Add({Ms(static_cast<double>(i)) - 1, trace::Spi{0x10, 0}});
    reader.Add({Ms(static_cast<double>(i)), trace::Reset{i < 50 ? "cause " + std::to_string(i % 20) : "interrupt"}});
  }
  const sim::GameTimeline& run = reader.timeline();
  EXPECT_EQ(run.boot_count, kBoots);
  ASSERT_EQ(run.boots.size(), sim::GameTimeline::kKeptBoots);
  const auto& rest = run.boots.back();
  EXPECT_EQ(rest.number, sim::GameTimeline::kKeptBoots);
  EXPECT_EQ(rest.count, kBoots - sim::GameTimeline::kKeptBoots + 1);
  EXPECT_EQ(rest.games_started, 1u);
  EXPECT_EQ(rest.commands, 1u);
  ASSERT_EQ(run.reset_causes.size(), sim::GameTimeline::kCauses + 1);
  uint64_t resets = 0;
  for (const auto& [cause, count] : run.reset_causes) resets += count;
  EXPECT_EQ(resets, kBoots - 1);
  EXPECT_EQ(run.reset_causes.back().first, "") << "the causes past the first 16, together";
  EXPECT_LE(run.resets.size(), 2 * sim::Marks<sim::GameTimeline::ResetMark>::kStretches + 2);
}
