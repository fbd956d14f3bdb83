// A test done by hand, saved as a scenario (sim/scenario/recorded_scenario.h): replayed
// on the same firmware it passes; replayed without one of the hand's actions, the
// board's answers to it are missed and the scenario fails.
#include <gmock/gmock.h>

#include <algorithm>

#include "live_run.h"
#include "session.h"
#include "sim/board/leader_board.h"
#include "sim/scenario/expectations.h"
#include "sim/scenario/scenario.h"

namespace leader_sim {
namespace {

using ::testing::HasSubstr;
using namespace sim::scenario;
constexpr uint64_t kMs = 1'000'000;

struct Played {
  std::vector<Outcome> outcomes;
  std::string recorded;  // the played run, recorded in turn
};

// Plays `scenario` to its end on a fresh board of the game's firmware; `hand` acts on
// it on the way, as a person at the page or the interactive board.
Played Play(const Scenario& scenario, const std::function<void(Session&)>& hand = {}) {
  std::string error;
  auto board = sim::LeaderBoard::Create(LEADER_GAME_IMAGE, {}, error);
  EXPECT_TRUE(board) << error;
  SessionOptions options;
  options.echo_console = false;
  options.recordable = true;
  auto session = Session::Create(*board, scenario, options, error);
  EXPECT_TRUE(session) << error;
  if (hand) hand(*session);
  session->RunUntil(scenario.duration_ns);
  Played played{session->Outcomes(board->now_ns()),
                session->RecordedScenario()};
  return played;
}

// The hand test: Load pressed (the game starts), the red beacon swept past and then
// held in view, a key typed, Dunk held for a while, the follower's target reached, the
// reset pin pulled.
void HandTest(Session& session) {
  session.RunUntil(300 * kMs);
  session.Act({0, Press{Button::kLoad, 150 * kMs, 2 * kMs}, {}});
  session.RunUntil(1000 * kMs);
  session.Act({0, Beacon{3333, 0, 0}, {}});
  session.RunUntil(1200 * kMs);
  session.Act({0, Beacon{0, 0, 0}, {}});
  session.RunUntil(1500 * kMs);
  session.Act({0, Beacon{3333, 0.01, 0.02}, {}});
  session.RunUntil(2000 * kMs);
  session.Act({0, Keys{"x"}, {}});
  session.RunUntil(2500 * kMs);
  session.Act({0, Press{Button::kDunk, 86'400'000 * kMs, 0}, {}});  // held by hand ...
  session.RunUntil(2734 * kMs);
  session.Release(Button::kDunk);  // ... let go 234 ms later
  session.Act({0, FollowerAnswer{0x04, 3}, {}});
  session.RunUntil(5000 * kMs);
  session.Act({0, ResetPin{}, {}});
  session.RunUntil(6000 * kMs);
}

Scenario Parsed(const std::string& text) {
  const ParseResult parsed = ParseText(text, "recorded.yaml");
  EXPECT_TRUE(parsed.scenario) << parsed.error << "\n" << text;
  return parsed.scenario.value_or(Scenario{});
}

TEST(RecordedScenario, AHandTestSavedAsAScenarioReplaysAndPasses) {
  Scenario idle = IdleBoard();
  idle.duration_ns = 6000 * kMs;
  const Played by_hand = Play(idle, HandTest);
  const std::string& text = by_hand.recorded;
  // The hand's actions at the moments they were done (the run stops at the first access
  // at or after a slice's end, a few cycles on).
  const Scenario recorded = Parsed(text);
  const std::pair<uint64_t, const char*> stimuli[] = {
      {300 * kMs, "press"}, {1000 * kMs, "beacon"}, {1200 * kMs, "beacon"}, {1500 * kMs, "beacon"},
      {2000 * kMs, "key"},  {2500 * kMs, "press"},  {2734 * kMs, "follower"}, {5000 * kMs, "reset"}};
  ASSERT_EQ(recorded.stimuli.size(), std::size(stimuli)) << text;
  for (size_t i = 0; i < std::size(stimuli); ++i) {
    EXPECT_GE(recorded.stimuli[i].at_ns, stimuli[i].first) << text;
    EXPECT_LT(recorded.stimuli[i].at_ns, stimuli[i].first + 1000) << text;
  }
  EXPECT_EQ(std::get<Press>(recorded.stimuli[0].action), (Press{Button::kLoad, 150 * kMs, 2 * kMs}));
  EXPECT_EQ(std::get<Beacon>(recorded.stimuli[3].action), (Beacon{3333, 0.01, 0.02}));
  EXPECT_EQ(std::get<Keys>(recorded.stimuli[4].action).bytes, "x");
  const uint64_t dunk_hold = std::get<Press>(recorded.stimuli[5].action).hold_ns;
  EXPECT_TRUE(dunk_hold > 233 * kMs && dunk_hold < 235 * kMs) << dunk_hold << " ns: let go by hand";
  EXPECT_EQ(std::get<FollowerAnswer>(recorded.stimuli[6].action), (FollowerAnswer{0x04, 3}));
  // What the board answered: the commands, the eyes, the dunk servo, the console, the reset.
  for (const char* answer : {"{spi: {mosi: 0x10}, within:", "{spi: {mosi: 0x01}, within:", "{spi: {mosi: 0x02}, within:",
                             "{spi: {mosi: 0x10}, count: 1}", "{led: red, at:", "{servo: 4, width_us: 2250, at:",
                             "{console: \"sent no event\", within:", "{reset: true, within:", "{reset: true, count: 1}"}) {
    EXPECT_THAT(text, HasSubstr(answer)) << text;
  }

  EXPECT_GE(recorded.duration_ns, 6000 * kMs);
  const Played replay = Play(recorded);
  ASSERT_FALSE(replay.outcomes.empty());
  for (const Outcome& outcome : replay.outcomes) {
    EXPECT_EQ(outcome.verdict, Verdict::kPassed) << "line " << outcome.expectation->where.line << ": expected "
                                                 << outcome.expected << "; got " << outcome.observed;
  }
}

TEST(RecordedScenario, ReplayedWithoutOneOfTheHandsActionsItFails) {
  Scenario idle = IdleBoard();
  idle.duration_ns = 6000 * kMs;
  Scenario recorded = Parsed(Play(idle, HandTest).recorded);
  // The follower never reaches its target: no dunk, and the commands after it change.
  std::erase_if(recorded.stimuli, [](const Stimulus& s) { return std::holds_alternative<FollowerAnswer>(s.action); });
  const Played replay = Play(recorded);
  const auto failed = std::count_if(replay.outcomes.begin(), replay.outcomes.end(),
                                    [](const Outcome& outcome) { return outcome.verdict == Verdict::kFailed; });
  EXPECT_GT(failed, 0);
  const bool servo_missed = std::any_of(replay.outcomes.begin(), replay.outcomes.end(), [](const Outcome& outcome) {
    return outcome.verdict == Verdict::kFailed && outcome.expected.find("servo 4 width 2250") != std::string::npos;
  });
  EXPECT_TRUE(servo_missed);
}

// What the recording keeps grows with what was done and answered, not with the run: an
// hour of a line a second and a query every 100 ms keeps the lines that may answer the
// two keys (the scenario's and the hand's), and no query.
TEST(RecordedScenario, TheRecordingKeepsWhatAnswersNotTheWholeRun) {
  const sim::ClockTree clocks{40'000'000, 20'000'000, 2};
  Scenario played;
  played.stimuli.push_back({600'000 * kMs, Keys{"a"}, {}});
  sim::scenario::RunRecorder recorder(played, clocks);
  for (uint64_t ms = 0; ms < 3'600'000; ms += 100) {
    if (ms == 1'200'000) recorder.Typed(ms * kMs);  // by hand, at the present moment
    recorder.Add({clocks.FromNanoseconds(ms * kMs), sim::trace::Spi{0xFF, 0}});
    if (ms % 1000 == 0) recorder.Add({clocks.FromNanoseconds(ms * kMs + 300 * kMs), sim::trace::Console{"tick\r\n"}});
  }
  ASSERT_EQ(recorder.lines().size(), 2u);
  EXPECT_EQ(recorder.lines()[0].ns, 600'300 * kMs);
  EXPECT_EQ(recorder.lines()[1].ns, 1'200'300 * kMs);
  EXPECT_TRUE(recorder.commands().empty());
}

}  // namespace
}  // namespace leader_sim
