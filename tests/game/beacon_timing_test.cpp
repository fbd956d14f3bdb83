// The beacon arithmetic on its own: period conversion, the median of a window, the
// parameter that carries it and the colour bands, at their edges and past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "BeaconTiming.h"

namespace {

using beacon::CountsToMicros;

TEST(BeaconTiming, CountsBecomeWholeMicroseconds) {
  EXPECT_EQ(CountsToMicros(0), 0u);
  EXPECT_EQ(CountsToMicros(1), 12u);          // 12.8
  EXPECT_EQ(CountsToMicros(5), 64u);          // exactly 64.0, not 63
  EXPECT_EQ(CountsToMicros(11), 140u);        // 140.8
  EXPECT_EQ(CountsToMicros(23), 294u);        // 294.4: a 3400 Hz beacon
  EXPECT_EQ(CountsToMicros(65536), 838860u);  // one whole Timer 3 turn, 838.8608 ms
}

// The conversion the firmware made before, in double precision: the product rounded to
// a double, then truncated. The integer form must give the same for every count.
uint32_t CountsToMicrosInDouble(uint32_t counts) {
  const double micros = static_cast<double>(counts) * 12.8;
  return micros >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(micros);
}

// Why they agree: 12.8 as a double is 12.8 + 0.4 x 2^-49. For c = 5k/64 (an exact
// product k) the excess is k x 2^-54, below half a unit in the last place of k, so the
// product rounds to k; every other exact product is at least 0.2 from an integer, far
// more than the rounding error below 2^36. The saturation starts at the same count. The
// test goes through every count in each residue class of 5 near the edges, and through
// all of them in the exhaustive test (beacon_timing_exhaustive).
TEST(BeaconTiming, TheIntegerFormGivesTheDoublesResultAtTheEdges) {
  std::vector<uint32_t> counts;
  for (uint32_t c = 0; c < 100000; ++c) counts.push_back(c);
  for (uint32_t c = beacon::kSaturatingCounts - 100000; c < beacon::kSaturatingCounts + 100000; ++c) counts.push_back(c);
  for (uint32_t c = UINT32_MAX - 1000; c != 0; ++c) counts.push_back(c);
  for (uint32_t k = 1; k < 32; ++k) {
    for (uint32_t d = 0; d < 10; ++d) counts.push_back((1u << k) - 5 + d);  // powers of two, where the ULP doubles
  }
  for (const uint32_t c : counts) ASSERT_EQ(CountsToMicros(c), CountsToMicrosInDouble(c)) << c;
}

TEST(BeaconTiming, LongGapsSaturateInsteadOfOverflowing) {
  // 335,544,319 counts are 4,294,967,283.2 us, the last that fits in 32 bits.
  EXPECT_EQ(CountsToMicros(335544319u), 4294967283u);
  EXPECT_EQ(CountsToMicros(335544320u), UINT32_MAX);  // 4,294,967,296.0
  EXPECT_EQ(CountsToMicros(UINT32_MAX), UINT32_MAX);
}

TEST(BeaconTiming, CaptureAcrossAnOverflowCountsTheOverflowOnce) {
  // Capture 65,535, then Timer 3 overflows and the next capture reads 10 before the
  // overflow handler has run: the capture takes the overflow.
  uint16_t rollover = 0;
  const uint32_t first = (uint32_t{rollover} << 16) | 65535u;
  ASSERT_TRUE(beacon::CaptureFollowsOverflow(true, 10));
  ++rollover;
  const uint32_t second = (uint32_t{rollover} << 16) | 10u;
  EXPECT_EQ(CountsToMicros(second - first), 140u);  // 11 counts

  // A count in the upper half was captured before the pending overflow.
  EXPECT_FALSE(beacon::CaptureFollowsOverflow(true, 0x8000));
  EXPECT_FALSE(beacon::CaptureFollowsOverflow(true, 0xFFFF));
  EXPECT_TRUE(beacon::CaptureFollowsOverflow(true, 0x7FFF));
  EXPECT_FALSE(beacon::CaptureFollowsOverflow(false, 10));
}

struct MedianCase {
  const char* what;
  uint32_t window[4];
  uint32_t median;
};

TEST(BeaconTiming, MedianIsTheMeanOfTheMiddleTwo) {
  const MedianCase cases[] = {
      {"first edge measured from power-on", {1048576, 300, 301, 299}, 300},
      {"one too short, one too long", {5, 310, 100000, 300}, 305},
      {"already sorted", {1, 2, 3, 4}, 2},
      {"descending", {4, 3, 2, 1}, 2},
      {"middle sum truncates", {400, 301, 300, 0}, 300},
      {"equal values", {7, 7, 7, 7}, 7},
      // A 32-bit sum of the middle two would wrap to 0x7FFFFFFE.
      {"middle sum beyond 32 bits", {UINT32_MAX, 0, UINT32_MAX, 0xFFFFFFFEu}, 0xFFFFFFFEu},
      {"saturated periods", {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX}, UINT32_MAX},
  };
  for (const MedianCase& c : cases) {
    uint32_t window[4] = {c.window[0], c.window[1], c.window[2], c.window[3]};
    beacon::SortWindow(window);
    EXPECT_TRUE(window[0] <= window[1] && window[1] <= window[2] && window[2] <= window[3]) << c.what;
    EXPECT_EQ(beacon::MiddleMean(window), c.median) << c.what;
  }
}

struct WindowCase {
  const char* what;
  uint32_t periods[beacon::kWindowSize];
  uint32_t recent;  // the shortest period of the window and of the windows before it
  bool measured;
  uint32_t median;
};

TEST(BeaconTiming, AWindowIsReadAgainstItsOwnShortestPeriod) {
  const WindowCase cases[] = {
      {"clean: the plain median", {300, 294, 307, 300}, 294, true, 300},
      {"one outlier each side, as before", {294, 307, 294, 307}, 294, true, 300},
      {"two missed pulses corrected", {600, 300, 900, 300}, 300, true, 300},
      {"own blue, one period missed", {998, 1996, 998, 998}, 998, true, 998},
      {"four missed, the most", {1200, 300, 300, 300}, 300, true, 300},
      {"five is no multiple", {1500, 300, 300, 300}, 300, false, 0},
      {"1.5 times the shortest", {450, 300, 300, 300}, 300, false, 0},
      {"a mixture of two sources", {300, 520, 300, 520}, 300, false, 0},
      // The one period across a switch can be of any length: taken for the shortest,
      // with a blue beacon's periods four times it, it would read red.
      {"the shortest once, the rest four times it", {294, 1177, 1177, 1177}, 294, false, 0},
      {"the shortest once, two four times it", {300, 1200, 600, 1200}, 300, false, 0},
      {"the shortest once, one four times it", {300, 1200, 600, 900}, 300, true, 300},
      {"the shortest once, the rest twice it: a pulse missed in each", {300, 600, 600, 600}, 300, true, 300},
      {"the shortest twice", {294, 1177, 294, 1177}, 294, true, 294},
      {"whole periods, but corrected ones spread over an eighth", {307, 345, 1190, 1190}, 307, false, 0},
      {"exactly 1/8 over", {1125, 1000, 1000, 1000}, 1000, true, 1000},
      {"just past 1/8", {1126, 1000, 1000, 1000}, 1000, false, 0},
      {"four times, an eighth of four times it over", {4500, 1000, 1000, 1000}, 1000, true, 1000},
      {"four times, just past", {4504, 1000, 1000, 1000}, 1000, false, 0},
      // Divided by its k, a period must agree with the others within an eighth of the
      // shortest of them.
      {"twice, 110 under: 890 and 1000 agree", {1780, 1000, 1000, 1000}, 1000, true, 1000},
      {"twice, 112 under: 888 and 1000 do not", {1776, 1000, 1000, 1000}, 1000, false, 0},
      {"faster than a Timer 3 count", {0, 0, 0, 0}, 0, false, 0},
      // The windows before only veto: the window's shortest must be a whole period of
      // theirs.
      {"a red beacon that missed three in a row four times, after its whole periods", {1200, 1200, 1200, 1200}, 300,
       false, 0},
      {"the same read alone (then MayBeAMultipleOfABand decides)", {1200, 1200, 1200, 1200}, 1200, true, 1200},
      {"a blue beacon just after a red one", {1100, 1130, 1100, 1100}, 300, false, 0},
      {"after a period an eighth shorter", {1100, 1130, 1100, 1100}, 978, true, 1100},
      {"after one just shorter still", {1100, 1130, 1100, 1100}, 977, false, 0},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t median = 0;
    EXPECT_EQ(beacon::MeasureWindow(c.periods, c.recent, median), c.measured);
    if (c.measured) {
      EXPECT_EQ(median, c.median);
    }
  }
}

TEST(BeaconTiming, AMeasurementWhoseQuarterIsRedMayBeAWeakRedBeacon) {
  EXPECT_FALSE(beacon::MayBeAMultipleOfABand(300)) << "red";
  EXPECT_FALSE(beacon::MayBeAMultipleOfABand(1000)) << "blue, a quarter of 250 us";
  EXPECT_FALSE(beacon::MayBeAMultipleOfABand(1167));
  EXPECT_TRUE(beacon::MayBeAMultipleOfABand(1168)) << "a quarter of 292 us";
  EXPECT_TRUE(beacon::MayBeAMultipleOfABand(1200));
  EXPECT_TRUE(beacon::MayBeAMultipleOfABand(1236));
  EXPECT_TRUE(beacon::MayBeAMultipleOfABand(2000)) << "twice a blue 1000 us";
  EXPECT_FALSE(beacon::MayBeAMultipleOfABand(UINT16_MAX));
}

struct EarlyLookCase {
  const char* what;
  uint32_t periods[beacon::kEarlyLookSize];
  bool measured;
  uint32_t median;  // the span over the beacon's periods in it
};

// The first three periods after a restart, read alone: a measurement only beyond doubt.
TEST(BeaconTiming, TheEarlyLookReadsOnlyWhatCanBeNoMultipleOfABand) {
  const EarlyLookCase cases[] = {
      {"clean red", {307, 294, 300}, true, 300},
      {"clean blue", {1100, 1065, 1138}, true, 1101},
      // 24.5 counts apart, captured as 24 and 25 in turn: the middle one is the
      // commoner count's 307 us, red; the span's 311 us (the true 313.6) is not.
      {"a beacon between two counts: middle and span disagree", {307, 320, 307}, false, 0},
      {"the same a count faster: both red", {294, 307, 294}, true, 298},
      // One period across a switch pulls the span's mean out of doubt (blue); the
      // middle one keeps it there (a quarter red).
      {"a period across a switch and two that may be multiples", {1049, 1177, 1177}, false, 0},
      {"blue, a pulse missed", {1100, 2200, 1100}, true, 1100},
      {"red, two missed in a row", {300, 900, 300}, true, 300},
      {"red, three missed in a row each time: its quarter is red", {1200, 1200, 1200}, false, 0},
      // A count's error off a quarter of the red band's fast end (291.29 us): the
      // quarter of 1152 + 14 us is red.
      {"a count clear of a quarter of the red band", {1151, 1151, 1151}, true, 1151},
      {"within a count of it", {1152, 1152, 1152}, false, 0},
      {"a third of a red period", {900, 900, 900}, false, 0},
      {"the shortest once, the rest four times it", {300, 1200, 1200}, false, 0},
      {"the shortest once, one four times it", {300, 1200, 600}, true, 300},
      {"a mixture of two sources", {300, 520, 300}, false, 0},
      {"exactly 1/8 over", {1000, 1125, 1000}, true, 1041},
      {"just past 1/8", {1000, 1126, 1000}, false, 0},
      {"faster than a Timer 3 count", {0, 0, 0}, false, 0},
  };
  for (const EarlyLookCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t median = 0;
    EXPECT_EQ(beacon::MeasureEarlyLook(c.periods, median), c.measured);
    if (c.measured) {
      EXPECT_EQ(median, c.median);
    }
  }
}

// A median within a count of a multiple of a band's period, at both ends of the red
// band's quarter, third and half and of the blue band's half.
TEST(BeaconTiming, AMedianWithinACountOfAMultipleOfABandMayBeOne) {
  struct Case {
    uint32_t median_us;
    bool may_be;
  };
  const Case cases[] = {
      {1151, false}, {1152, true}, {1200, true},  {1251, true},  {1252, false},  // a quarter red
      {859, false},  {860, true},  {941, true},   {942, false},                  // a third red
      {568, false},  {569, true},  {632, true},   {633, false},                  // half red
      {1968, false}, {1969, true}, {2486, true},  {2487, false},                 // half blue
      {300, false},  {1100, false}, {0, false},   {UINT16_MAX, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(beacon::MayBeAMultipleOfABandWithin(c.median_us, beacon::kMeasuredWithinMicros), c.may_be)
        << c.median_us << " us";
  }
  EXPECT_TRUE(beacon::MayBeAMultipleOfABandWithin(1167, 0)) << "a quarter of 291.75 us, red";
}

TEST(BeaconTiming, AWindowBeyondEveryMultipleStartsTheHistoryAfresh) {
  EXPECT_FALSE(beacon::OutgrowsFundamental(300, 300));
  EXPECT_FALSE(beacon::OutgrowsFundamental(1200, 300)) << "four missed pulses are still the same source";
  EXPECT_FALSE(beacon::OutgrowsFundamental(1350, 300));
  EXPECT_TRUE(beacon::OutgrowsFundamental(1351, 300));
  EXPECT_TRUE(beacon::OutgrowsFundamental(294, 25)) << "a 40 kHz source has gone";
  EXPECT_TRUE(beacon::OutgrowsFundamental(294, 0));
}

TEST(BeaconTiming, LongMediansSaturateOutOfEveryBand) {
  EXPECT_EQ(beacon::MedianParam(300), 300);
  EXPECT_EQ(beacon::MedianParam(65535), 65535);
  EXPECT_EQ(beacon::MedianParam(65536), 65535);
  EXPECT_EQ(beacon::MedianParam(UINT32_MAX), 65535);

  // A beacon of about 15 Hz (65,836 us): its low 16 bits, 300 us, would read as red.
  const uint32_t median = 65536 + 300;
  ASSERT_TRUE(beacon::IsRed(beacon::FrequencyOf(static_cast<uint16_t>(median))));
  const float hz = beacon::FrequencyOf(beacon::MedianParam(median));
  EXPECT_FALSE(beacon::IsRed(hz));
  EXPECT_FALSE(beacon::IsBlue(hz));
}

struct BandCase {
  uint16_t period_us;
  bool red;
  bool blue;
};

TEST(BeaconTiming, BandsExcludeTheirEnds) {
  const BandCase cases[] = {
      {291, false, false}, {292, true, false},  {300, true, false},  {309, true, false},  {310, false, false},
      {991, false, false}, {992, false, true},  {1100, false, true}, {1236, false, true}, {1237, false, false},
      {0, false, false},   {1, false, false},   {65535, false, false},
  };
  for (const BandCase& c : cases) {
    const float hz = beacon::FrequencyOf(c.period_us);
    EXPECT_EQ(beacon::IsRed(hz), c.red) << c.period_us << " us, " << hz << " Hz";
    EXPECT_EQ(beacon::IsBlue(hz), c.blue) << c.period_us << " us, " << hz << " Hz";
  }
}

}  // namespace
