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
