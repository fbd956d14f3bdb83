// FROM..TO ranges of virtual time, as --window takes them.
#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "sim/core/time_range.h"

namespace {

using ::testing::HasSubstr;

constexpr uint64_t kS = 1'000'000'000;

TEST(TimeRange, ReadsBothEndsOrEitherWithUnitsAndBlanks) {
  const struct {
    const char* text;
    // nullopt marks an end that was left open, which is different from the 0 that "0s..1ns" gives
    // as its start.
    std::optional<uint64_t> from, to;
  } cases[] = {
      {"30s..45s", 30 * kS, 45 * kS},
      {"1.5 s .. 2 min", 1'500'000'000, 120 * kS},
      {"250ms..1s", 250'000'000, kS},
      {"30s..", 30 * kS, std::nullopt},
      {"..45 s", std::nullopt, 45 * kS},
      {"0s..1ns", 0, 1},
  };
  for (const auto& c : cases) {
    const sim::ParsedTimeRange range = sim::ParseTimeRange(c.text);
    EXPECT_EQ(range.error, "") << c.text;
    EXPECT_EQ(range.from_ns, c.from) << c.text;
    EXPECT_EQ(range.to_ns, c.to) << c.text;
  }
}

// The ends are compared strictly, so "30s..30s" is refused just like "45s..30s". A fault in one
// end is reported with the same phrases the duration tests expect, such as "needs a unit".
TEST(TimeRange, RefusesWhatIsNoRangeWithTheReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"30s", "expected FROM..TO such as \"30s..45s\", got \"30s\""},
      {"30s-45s", "expected FROM..TO"},
      {"..", "give at least one end"},
      {" .. ", "give at least one end"},
      {"30..45s", "needs a unit"},
      {"30s..45", "needs a unit"},
      {"30 parsecs..45s", "unknown unit \"parsecs\""},
      {"-1s..2s", "expected a duration"},
      {"45s..30s", "the range must end after it starts: 30 s is not after 45 s"},
      {"30s..30s", "must end after it starts"},
      {"1s...2s", "expected FROM..TO"},  // not 1 s to 0.2 s
  };
  for (const auto& c : cases) EXPECT_THAT(sim::ParseTimeRange(c.text).error, HasSubstr(c.reason)) << c.text;
}

// An end may equal the run's length but a start may not: in a run of 140 s, "..140 s" fits and
// "140s.." is refused. An open end sets no limit of its own, so "139s.." fits.
TEST(TimeRange, MustLieInsideTheRun) {
  const struct {
    const char* text;
    const char* outside;  // "" when it fits a run of 140 s
  } cases[] = {
      {"30s..45s", ""},
      {"0s..140s", ""},
      {"139s..", ""},
      {"..140 s", ""},
      {"140s..", "starts at 140 s, not before the end of the run at 140 s"},
      {"150s..160s", "starts at 150 s"},
      {"130s..141s", "ends at 141 s, after the end of the run at 140 s"},
      {"..3 min", "ends at 180 s"},
  };
  for (const auto& c : cases) {
    const sim::ParsedTimeRange range = sim::ParseTimeRange(c.text);
    // A text that failed to parse has no range to hold against the run, so the test stops here.
    ASSERT_EQ(range.error, "") << c.text;
    const std::string outside = sim::TimeRangeOutsideRun(range, 140 * kS);
    // HasSubstr with an empty string matches every message, so a row that should fit needs the
    // exact comparison.
    if (*c.outside == '\0') {
      EXPECT_EQ(outside, "") << c.text;
    } else {
      EXPECT_THAT(outside, HasSubstr(c.outside)) << c.text;
    }
  }
}

}  // namespace
