// Random matches: the same for a seed everywhere, within the limits the invariants
// rely on, and made of beacons that no mix of periods can pass off as a colour.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "sim/scenario/scenario_writer.h"
#include "sim/soak/match_generator.h"

namespace {

using namespace sim::scenario;
using sim::soak::GenerateMatch;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000'000'000;

TEST(MatchGenerator, OneSeedOneGame) {
  EXPECT_EQ(GenerateMatch(42), GenerateMatch(42));
  EXPECT_NE(GenerateMatch(42).stimuli, GenerateMatch(43).stimuli);
  // Pinned: a kept seed must replay the same game on any machine and after any change
  // that is not meant to change the games (then every kept seed changes meaning).
  uint64_t digest = 14695981039346656037ull;  // FNV-1a of the written scenario
  for (const char c : WriteScenario(GenerateMatch(1))) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  EXPECT_EQ(digest, 17071510763738402494ull) << WriteScenario(GenerateMatch(1)).substr(0, 600);
}

// What the invariants count on, over many games.
TEST(MatchGenerator, GamesStayWithinTheirLimits) {
  int in_view_at_start = 0, taps = 0, bursts = 0, floods = 0, answers_04 = 0;
  int fast = 0, megahertz = 0, remotes = 0, weak_other = 0, weak_own = 0, long_other = 0;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    const Scenario match = GenerateMatch(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_EQ(match.seed, seed);
    EXPECT_EQ(match.invariants, Invariants::kMatch);
    const auto first_push = std::find_if(match.stimuli.begin(), match.stimuli.end(),
                                         [](const Stimulus& s) { return std::holds_alternative<Press>(s.action); });
    ASSERT_NE(first_push, match.stimuli.end());
    EXPECT_GE(first_push->at_ns, 500 * kMs);
    EXPECT_LE(first_push->at_ns, 5 * kS);
    EXPECT_GE(match.duration_ns, first_push->at_ns + sim::soak::kGameNs + 2 * kS);
    uint64_t previous_at = 0, window_end = 0;
    double beacon_hz = 0;
    const bool own_red = match.name.find("red team") != std::string::npos;
    auto in_band = [](double hz, bool red) { return red ? hz > 3233 && hz < 3433 : hz > 809 && hz < 1009; };
    std::optional<std::pair<uint64_t, Beacon>> segment;  // the beacon in view and since when
    auto segment_ends = [&](uint64_t ns) {
      if (!segment) return;
      const auto& [from, beacon] = *segment;
      if (beacon.hz > 200'000) {
        EXPECT_LE(ns - from, 1 * kS) << beacon.hz << " Hz at " << from;
      }
      if (in_band(beacon.hz, !own_red) && ns - from >= 8 * kS) ++long_other;
    };
    int marks_of_38k = 0;
    for (const Stimulus& stimulus : match.stimuli) {
      EXPECT_GE(stimulus.at_ns, previous_at);
      EXPECT_LE(stimulus.at_ns, match.duration_ns);
      previous_at = stimulus.at_ns;
      if (const auto* press = std::get_if<Press>(&stimulus.action)) {
        EXPECT_GT(stimulus.at_ns, window_end) << "push windows overlap";
        window_end = stimulus.at_ns + press->hold_ns + press->bounce_ns + 50 * kMs;
        EXPECT_LE(press->bounce_ns, 40 * kMs);
        const uint64_t held = press->hold_ns - press->bounce_ns;
        const bool dunk = press->button == Button::kDunk;
        if (dunk && held <= 70 * kMs) {
          ++taps;
        } else {
          EXPECT_GE(held, dunk ? 130 * kMs : 50 * kMs);
        }
      } else if (const auto* beacon = std::get_if<Beacon>(&stimulus.action)) {
        segment_ends(stimulus.at_ns);
        segment = {stimulus.at_ns, *beacon};
        EXPECT_LE(beacon->hz, 1e6);
        if (in_band(beacon->hz, own_red)) {
          EXPECT_LE(beacon->dropout, sim::soak::kOwnDropout);
          weak_own += beacon->dropout > 0.1;
        } else if (in_band(beacon->hz, !own_red)) {
          EXPECT_LE(beacon->dropout, sim::soak::kOtherDropout);
          weak_other += beacon->dropout > 0.3;
        } else {
          EXPECT_EQ(beacon->dropout, 0) << "only the beacons miss pulses";
        }
        fast += beacon->hz >= 20'000;
        megahertz += beacon->hz >= 500'000;
        marks_of_38k += beacon->hz >= 36'000 && beacon->hz <= 40'000;
        if (beacon->hz > 0 && first_push->at_ns >= stimulus.at_ns) beacon_hz = beacon->hz;
        if (beacon->hz <= 0 && first_push->at_ns >= stimulus.at_ns) beacon_hz = 0;
      } else if (const auto* answer = std::get_if<FollowerAnswer>(&stimulus.action)) {
        if (answer->count == 0) {
          EXPECT_NE(answer->answer, 0x04) << "a default answer of 0x04";
        }
        if (answer->answer == 0x04) ++answers_04;
      } else if (const auto* keys = std::get_if<Keys>(&stimulus.action)) {
        EXPECT_EQ(keys->bytes.find_first_not_of(sim::soak::kQuietKeys), std::string::npos) << keys->bytes;
        if (keys->bytes.size() > 8) ++bursts;
        if (keys->bytes.size() >= 40) ++floods;
      }
    }
    segment_ends(match.duration_ns);
    if (beacon_hz > 0) ++in_view_at_start;
    remotes += marks_of_38k >= 34;  // a whole frame
  }
  // Each kind of event turns up often enough to matter.
  EXPECT_GT(in_view_at_start, 60);
  EXPECT_GT(taps, 300);
  EXPECT_GT(bursts, 100);
  EXPECT_GT(floods, 100);
  EXPECT_GT(answers_04, 1000);
  EXPECT_GT(fast, 1000);
  EXPECT_GT(megahertz, 100);
  EXPECT_GT(remotes, 50);
  EXPECT_GT(weak_other, 1000);
  EXPECT_GT(weak_own, 1000);
  EXPECT_GT(long_other, 100);
}

// Every source a game can show, as the periods a window can hold: each period at its
// extremes of frequency and jitter, and for the beacons that drop periods, the runs of
// missing ones that their dropout rates make more than a once-a-year event.
struct Periods {
  const char* name;
  std::vector<double> us;
  int colour;  // 0 none, 1 red, 2 blue
};

Periods PeriodsOf(const char* name, const sim::soak::SourceLimits& limits, int most_missing_in_a_row, int colour) {
  Periods periods{name, {}, colour};
  for (double hz : {limits.low_hz, limits.high_hz}) {
    for (double vary : {-limits.jitter, 0.0, limits.jitter}) {
      for (int run = 1; run <= 1 + most_missing_in_a_row; ++run) periods.us.push_back(run * 1e6 / hz * (1 + vary));
    }
  }
  return periods;
}

int BandOf(double median_us) {
  const double hz = 1e6 / median_us;
  if (hz > 3233 && hz < 3433) return 1;
  if (hz > 809 && hz < 1009) return 2;
  return 0;
}

TEST(MatchGenerator, NoMixOfTwoSourcesPassesForAColourThatIsNotInIt) {
  const Periods sources[] = {
      // Red drops at most 2 %: two missing in a row somewhere in a game, never three
      // twice in one window. Blue drops up to 10 %: any run.
      PeriodsOf("red", sim::soak::kRedBeacon, 2, 1),
      PeriodsOf("blue", sim::soak::kBlueBeacon, 6, 2),
      PeriodsOf("between the bands", sim::soak::kBetweenBands, 0, 0),
      PeriodsOf("above red", sim::soak::kAboveRed, 0, 0),
  };
  for (const Periods& a : sources) {
    for (const Periods& b : sources) {
      std::vector<double> all = a.us;
      all.insert(all.end(), b.us.begin(), b.us.end());
      const size_t n = all.size();
      for (size_t i = 0; i < n; ++i) {
        for (size_t j = i; j < n; ++j) {
          for (size_t k = j; k < n; ++k) {
            for (size_t l = k; l < n; ++l) {
              double window[4] = {all[i], all[j], all[k], all[l]};
              std::sort(window, window + 4);
              const int band = BandOf((window[1] + window[2]) / 2);
              if (band == 0) continue;
              EXPECT_TRUE(a.colour == band || b.colour == band)
                  << a.name << " and " << b.name << " give a median in the " << (band == 1 ? "red" : "blue") << " band: "
                  << window[0] << " " << window[1] << " " << window[2] << " " << window[3] << " us";
            }
          }
        }
      }
    }
  }
}

}  // namespace
