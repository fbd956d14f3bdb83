/*
 * Runs tables of duration texts through sim::ParseDuration and checks both parts of its result:
 * accepted texts must leave error empty and give an exact count of nanoseconds, refused ones must
 * carry the expected phrase in error.
 */
#include <gmock/gmock.h>

#include "sim/core/duration.h"

namespace {

TEST(Duration, UnitsAndFractions) {
  const struct {
    const char* text;
    uint64_t ns;
  } cases[] = {
      {"140 s", 140'000'000'000ull}, {"30ms", 30'000'000ull}, {"2.5 us", 2'500ull}, {"1 min", 60'000'000'000ull},
      {"86 ns", 86ull},              {" 0.5 s ", 500'000'000ull}, {"0 ms", 0ull},   {"1.0000000001 s", 1'000'000'000ull},
  };
  for (const auto& c : cases) {
    const sim::ParsedDuration parsed = sim::ParseDuration(c.text);
    EXPECT_EQ(parsed.error, "") << c.text;
    EXPECT_EQ(parsed.nanoseconds, c.ns) << c.text;
  }
}

TEST(Duration, RefusesWhatIsNotADuration) {
  // 99999999999999 min is about 6e24 ns, far above the 1.8e19 a uint64_t can hold.
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"140", "needs a unit"}, {"5 sec", "unknown unit \"sec\""}, {"s", "expected a duration"},
      {"-1 s", "expected a duration"}, {"", "expected a duration"}, {"99999999999999 min", "too long"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(sim::ParseDuration(c.text).error, ::testing::HasSubstr(c.why)) << c.text;
  }
}

}  // namespace
