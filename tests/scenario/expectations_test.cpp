// Expectations against a hand-made trace: passes, failures, what a run cut short leaves
// undecided, and what is reported.
#include <gmock/gmock.h>

#include "sim/scenario/expectations.h"

namespace {

using sim::scenario::Verdict;

sim::ClockTree Clocks() {
  return std::get<sim::ClockTree>(sim::DeriveClocks({0xCFFFFFFFu, 0xFFF9FFD9u, 0xFF74DF59u, 0x7FFFFFFBu}));
}

sim::Cycles Ms(double ms) { return static_cast<sim::Cycles>(ms * 40'000); }

std::vector<sim::TraceRecord> Trace() {
  return {
      {Ms(550), sim::trace::Spi{0x10, 0x00}},
      {Ms(551), sim::trace::Console{"sending GAME_START event to follower\r\n"}},
      {Ms(2100), sim::trace::Led{true, false}},
      {Ms(5200), sim::trace::Servo{4, "RB2", 2250.0}},
      {Ms(6700), sim::trace::Servo{4, "RB2", 500.0}},
      {Ms(8000), sim::trace::Spi{0xFF, 0x04}},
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
      {"  - {spi: 0x10, within: [0.5 s, 0.6 s]}", true, "spi mosi 0x10 miso 0x00 at 0.550 s"},
      {"  - {spi: 0x10, within: [0.6 s, 0.7 s]}", false, "nearest: spi mosi 0x10 miso 0x00 at 0.550 s"},
      {"  - {spi: 0x09, after: 1 s}", false, "never; nearest spi: spi mosi 0xFF miso 0x04 at 8.000 s"},
      {"  - {spi: {miso: 0x04}, at: 8 s}", true, "spi mosi 0xFF miso 0x04 at 8.000 s"},
      {"  - {console: \"GAME_START\", before: 1 s}", true, "console"},
      {"  - {console: \"GAME_END\"}", false, "never; nearest console"},
      {"  - {console: \"\\x9a\\u20ac\"}", false, "never; nearest console"},  // any code point is reported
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
    EXPECT_EQ(outcomes[0].verdict, c.passes ? Verdict::kPassed : Verdict::kFailed) << c.expect << " -> " << outcomes[0].observed;
    EXPECT_THAT(outcomes[0].observed, ::testing::HasSubstr(c.observed)) << c.expect;
  }
}

// A failure points at what came nearest: for a console text, the line nearest in time
// and the line most like the text; for SPI, the same byte on either side of the window
// and what went over the link inside it.
TEST(Expectations, AFailureShowsWhatCameNearestInTimeAndInKind) {
  const std::vector<sim::TraceRecord> trace = {
      {Ms(100), sim::trace::Console{"boot\r\n"}},
      {Ms(1000), sim::trace::Console{"sending GAME_START event to follower\r\n"}},
      {Ms(1000), sim::trace::Spi{0x01, 0x00}},
      {Ms(2000), sim::trace::Spi{0xFF, 0x00}},
      {Ms(2100), sim::trace::Spi{0xFF, 0x02}},
      {Ms(2500), sim::trace::Spi{0x08, 0x00}},
      {Ms(5000), sim::trace::Console{"tick\r\n"}},
      {Ms(6000), sim::trace::Spi{0x01, 0x00}},
      {Ms(7000), sim::trace::Console{"tick\r\n"}},
  };
  const struct {
    const char* expect;
    const char* observed;
  } cases[] = {
      {"{console: \"GAME_STRAT\", after: 4 s}",
       "never; nearest console: console \"tick\\r\\n\" at 5.000 s; most like it: console \"sending GAME_START event to "
       "follower\\r\\n\" at 1.000 s (1 edit)"},
      {"{console: \"tock\", after: 6 s}", "never; nearest console: console \"tick\\r\\n\" at 7.000 s (also the most like it, 1 edit)"},
      {"{console: \"GAME_START\", after: 4 s}", "nearest: console \"sending GAME_START event to follower\\r\\n\" at 1.000 s"},
      {"{spi: 0x01, within: [2 s, 3 s]}",
       "nearest: spi mosi 0x01 miso 0x00 at 1.000 s; then spi mosi 0x01 miso 0x00 at 6.000 s; bytes sent inside the window: "
       "3 transfers: 0xFF x2 (first at 2.000 s), 0x08 x1 (first at 2.500 s)"},
      {"{spi: 0x01, within: [5 s, 5.5 s]}",
       "nearest: spi mosi 0x01 miso 0x00 at 6.000 s; then spi mosi 0x01 miso 0x00 at 1.000 s; bytes sent inside the window: none"},
      {"{spi: {miso: 0x04}, within: [2 s, 3 s]}",
       "never; nearest spi: spi mosi 0xFF miso 0x00 at 2.000 s; bytes answered inside the window: 3 transfers: 0x00 x2 "
       "(first at 2.000 s), 0x02 x1 (first at 2.100 s)"},
  };
  for (const auto& c : cases) {
    auto parsed = sim::scenario::ParseText(std::string("duration: 10 s\nexpect:\n  - ") + c.expect + "\n", "t.yaml");
    ASSERT_TRUE(parsed.scenario) << parsed.error;
    const auto outcomes = sim::scenario::CheckExpectations(*parsed.scenario, trace, Clocks());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].verdict, Verdict::kFailed) << c.expect;
    EXPECT_EQ(outcomes[0].observed, c.observed) << c.expect;
  }
}

// The same trace as a run of a 10 s scenario sees it, stopped at `end_ns`: what happened
// up to the stop, plus a reset at 9 s and a console line at 11 s (seen only past the
// duration, by a longer --for).
struct StoppedRun {
  explicit StoppedRun(const std::string& expect) {
    auto parsed = sim::scenario::ParseText("duration: 10 s\nexpect:\n  - " + expect + "\n", "t.yaml");
    EXPECT_TRUE(parsed.scenario) << parsed.error;
    if (parsed.scenario) scenario = *parsed.scenario;
  }
  sim::scenario::Outcome StoppedAt(double end_s) const {
    const uint64_t end_ns = static_cast<uint64_t>(end_s * 1e9);
    std::vector<sim::TraceRecord> seen = Trace();
    seen.push_back({Ms(9000), sim::trace::Reset{"watchdog"}});
    seen.push_back({Ms(11000), sim::trace::Console{"GAME OVER\r\n"}});
    std::erase_if(seen, [&](const sim::TraceRecord& r) { return Clocks().Nanoseconds(r.time) > end_ns; });
    const auto outcomes = sim::scenario::CheckExpectations(scenario, seen, Clocks(), end_ns);
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? sim::scenario::Outcome{} : outcomes[0];
  }
  sim::scenario::Scenario scenario;
};

const char* Name(Verdict verdict) {
  return verdict == Verdict::kPassed ? "passed" : verdict == Verdict::kFailed ? "failed" : "undecided";
}

// Every expectation form and window, in a run cut short at 4 s (--for 4s), a run of the
// whole 10 s, and a run past it (--for 12s). A run that reached the duration decides
// everything; one cut short decides only what the rest of the run could not change.
TEST(Expectations, ARunThatReachedTheDurationDecidesEveryExpectation) {
  constexpr Verdict P = Verdict::kPassed, F = Verdict::kFailed, U = Verdict::kUndecided;
  const struct {
    const char* expect;
    Verdict cut_short, full, longer;
  } cases[] = {
      // events, no window
      {"{spi: 0x10}", P, P, P},
      {"{spi: 0x42}", U, F, F},
      {"{console: \"GAME OVER\"}", U, F, P},
      {"{reset: true}", U, P, P},
      {"{servo: 2, width_us: 1000}", U, F, F},
      // after: open to the end of the run
      {"{spi: 0x09, after: 1 s}", U, F, F},
      {"{spi: 0x10, after: 1 s}", U, F, F},
      {"{spi: {miso: 0x04}, after: 7 s}", U, P, P},
      // before:
      {"{console: \"GAME_START\", before: 1 s}", P, P, P},
      {"{console: \"GAME_START\", before: 0.5 s}", F, F, F},
      {"{spi: {miso: 0x04}, before: 9 s}", U, P, P},
      {"{reset: true, before: 5 s}", U, F, F},
      // within:, and before with after
      {"{servo: 4, width_us: 2250, within: [5 s, 6 s]}", U, P, P},
      {"{servo: 4, width_us: 2250, within: [1 s, 3 s]}", F, F, F},
      {"{servo: 1, width_us: 500, within: [3 s, 6 s]}", U, F, F},
      {"{spi: 0x10, after: 0.5 s, before: 0.6 s}", P, P, P},
      // at: an event within half a millisecond
      {"{spi: {miso: 0x04}, at: 8 s}", U, P, P},
      {"{spi: 0x10, at: 0.55 s}", P, P, P},
      {"{spi: 0x10, at: 2 s}", F, F, F},
      // states at a moment
      {"{servo: 4, width_us: 500, at: 7 s}", U, P, P},
      {"{servo: 4, width_us: 500, at: 6 s}", U, F, F},
      {"{servo: 1, width_us: 500, at: 3 s}", F, F, F},
      {"{led: red, at: 3 s}", P, P, P},
      {"{led: blue, at: 3 s}", F, F, F},
      {"{led: red, at: 6 s}", U, P, P},
      {"{led: off, at: 10 s}", U, F, F},
      // never: a forbidden event seen decides at once; not seen, only once its window ran
      {"{reset: true, never: true}", U, F, F},
      {"{reset: true, never: true, before: 3 s}", P, P, P},
      {"{spi: 0x10, never: true}", F, F, F},
      {"{console: \"GAME OVER\", never: true}", U, P, F},
      {"{servo: 2, width_us: 1000, never: true, after: 1 s}", U, P, P},
      {"{spi: 0x10, never: true, after: 1 s}", U, P, P},
      {"{console: \"GAME_START\", never: true, within: [0 s, 1 s]}", F, F, F},
      {"{spi: 0x42, never: true, at: 2 s}", P, P, P},
      {"{spi: {miso: 0x04}, never: true, at: 8 s}", U, F, F},
  };
  for (const auto& c : cases) {
    const StoppedRun run(c.expect);
    const std::pair<double, Verdict> runs[] = {{4, c.cut_short}, {10, c.full}, {12, c.longer}};
    for (const auto& [end_s, verdict] : runs) {
      const sim::scenario::Outcome outcome = run.StoppedAt(end_s);
      EXPECT_EQ(outcome.verdict, verdict) << c.expect << " stopped at " << end_s << " s: " << Name(outcome.verdict)
                                          << ", expected " << Name(verdict) << "; " << outcome.observed;
    }
  }
}

TEST(Expectations, WhatAFailedOrUndecidedExpectationReports) {
  const struct {
    const char* expect;
    double end_s;
    Verdict verdict;
    const char* observed;
  } cases[] = {
      // Never met in a whole run: failed, with what came nearest.
      {"{spi: 0x42}", 10, Verdict::kFailed, "never; nearest spi: spi mosi 0x10 miso 0x00 at 0.550 s"},
      {"{console: \"GAME OVER\"}", 10, Verdict::kFailed, "never; nearest console: console"},
      {"{spi: 0x09, after: 1 s}", 10, Verdict::kFailed, "never; nearest spi: spi mosi 0xFF miso 0x04 at 8.000 s"},
      {"{spi: 0x10, after: 1 s}", 10, Verdict::kFailed, "nearest: spi mosi 0x10 miso 0x00 at 0.550 s"},
      // One nanosecond short of the duration is a run cut short.
      {"{spi: 0x42}", 10 - 1e-9, Verdict::kUndecided, "not seen before the run stopped at "},
      {"{reset: true, never: true}", 4, Verdict::kUndecided, "not seen before the run stopped at 4.000 s"},
      {"{led: red, at: 6 s}", 4, Verdict::kUndecided, "the run stopped at 4.000 s, before that moment"},
      {"{servo: 4, width_us: 500, at: 7 s}", 4, Verdict::kUndecided, "the run stopped at 4.000 s, before that moment"},
  };
  for (const auto& c : cases) {
    const sim::scenario::Outcome outcome = StoppedRun(c.expect).StoppedAt(c.end_s);
    EXPECT_EQ(outcome.verdict, c.verdict) << c.expect << ": " << Name(outcome.verdict);
    EXPECT_THAT(outcome.observed, ::testing::HasSubstr(c.observed)) << c.expect;
  }
}

}  // namespace

// Fed record by record over a day: a console line never seen keeps, of every distinct
// line of the run, only those of the fewest edits (with the occurrence nearest the
// window), and reports the one most like it; the outcome can be asked at any moment.
TEST(Expectations, ALongRunKeepsOnlyWhatTheReportNeeds) {
  const auto parsed = sim::scenario::ParseText(
      "duration: 1440 min\nexpect:\n  - {console: \"motor stalled\", within: [600 s, 601 s]}\n"
      "  - {spi: 0x42, count: 2}\n",
      "t.yaml");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  const sim::ClockTree clocks = Clocks();
  sim::scenario::ExpectationChecker checker(*parsed.scenario, clocks);
  size_t most = 0;
  for (int s = 0; s < 86'400; ++s) {
    const std::string text = s == 3000 ? "motor stalle\r\n" : "status " + std::to_string(s) + " ok\r\n";
    checker.Add({Ms(s * 1000.0), sim::trace::Console{text}});
    checker.Add({Ms(s * 1000.0 + 1), sim::trace::Spi{static_cast<uint8_t>(s % 3 == 0 ? 0x42 : 0xFF), 0}});
    most = std::max(most, checker.kept_lines());

  }
  EXPECT_EQ(most, 1u) << "lines kept for the report";
  const auto outcomes = checker.Outcomes();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].verdict, Verdict::kFailed);
  EXPECT_THAT(outcomes[0].observed, ::testing::HasSubstr("most like it: console \"motor stalle\\r\\n\" at 3000.000 s (1 edit)"));
  EXPECT_EQ(outcomes[1].verdict, Verdict::kFailed);
  EXPECT_THAT(outcomes[1].observed, ::testing::StartsWith("28800 times: at 0.001 s, 3.001 s,"));
}
