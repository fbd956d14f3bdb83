// Random matches: the same for a seed everywhere, within the limits the invariants
// rely on, and made of beacons that no mix of periods can pass off as a colour.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "BeaconTiming.h"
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
  EXPECT_EQ(digest, 7749904534018100453ull) << WriteScenario(GenerateMatch(1)).substr(0, 600);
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

// No mix of sources passes for a colour that is not in it, as the firmware measures
// (firmware/projectheaders/BeaconTiming.h, MeasureWindow): a window of four periods is
// read against its own shortest period s; each period must be k = 1 to 4 times s
// within s / 8 and is divided by k, s must come twice (k = 1), and the median is the
// mean of the middle two. The windows before it since a restart (up to two) only veto:
// s must be a whole period (k = 1) of the recent fundamental, the shortest of theirs and
// its own. A window read alone (the first after a restart, or one whose shortest
// outgrows the history's, OutgrowsFundamental) whose median may be a multiple of a band
// waits (MayBeAMultipleOfABand). The first three periods after a restart are read
// alone too, the middle corrected one their median, unless it is within a Timer 3 count
// of a multiple of a band (MeasureEarlyLook).
//
// Every corrected period lies within s / 8 of s and two are s or more, so a median in
// the red band (292 to 309 us) needs s of 259 us or more, and one in the blue band (992
// to 1236 us) 881 us or more: a window with a period of a faster source (above red,
// lamp ballasts, chatter, a remote's carrier: 210 us and less) gives no band's median,
// and one after them is read alone or not at all. What is left are the beacons and the
// source between the bands, in pairs, and one period that spans a switch from one to
// the other (anything from half the shortest period to the longest plus 10 ms of
// nothing between them). A pattern of missed pulses counts when it is likelier than
// once in 10^8 measurements after a restart (the first two windows) and once in 10^12
// later on, which over a game's hundred restarts and 30,000 windows is less than once
// in a million games.
constexpr double kTimer3CountUs = 12.8;

struct Period {
  uint32_t us;  // as measured: whole microseconds of whole Timer 3 counts
  double cost;  // -log10 of its chance: the pulses missed before it
  bool operator<(const Period& other) const { return us < other.us; }
};

struct Source {
  const char* name;
  sim::soak::SourceLimits limits;
  double dropout;  // the most it misses: the other team's at its worst, for both beacons
  int colour;      // 0 none, 1 red, 2 blue
  int most_multiple() const { return dropout > 0 ? 6 : 1; }
  double longest_us() const { return most_multiple() * 1e6 / limits.low_hz * (1 + limits.jitter); }
  // Each extreme of frequency (a game's segment may have any), k - 1 pulses missed
  // before it, and either whole count of the time stamps' phase. Each of the k periods
  // it spans varies on its own: within half the jitter either way is free, the whole
  // jitter one way a chance of a quarter for each.
  std::vector<Period> Periods() const {
    std::vector<Period> periods;
    for (double hz : {limits.low_hz, limits.high_hz}) {
      for (int k = 1; k <= most_multiple(); ++k) {
        for (double vary : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
          const double us = k * 1e6 / hz * (1 + vary * limits.jitter);
          double cost = dropout > 0 ? (k - 1) * -std::log10(dropout) - std::log10(1 - dropout) : 0;
          if (std::fabs(vary) > 0.5 && limits.jitter > 0) cost += k * std::log10(4.0);
          for (double counts : {std::floor(us / kTimer3CountUs), std::ceil(us / kTimer3CountUs)}) {
            periods.push_back({beacon::CountsToMicros(static_cast<uint32_t>(counts)), cost});
          }
        }
      }
    }
    return periods;
  }
  // The chance that a period is at least `us` long: the pulses it must have missed.
  double CostAtLeast(uint32_t us) const {
    const double shortest = 1e6 / limits.high_hz * (1 - limits.jitter);
    if (us <= shortest) return 0;
    if (dropout <= 0) return us <= longest_us() ? 0 : 1e9;
    const int missed = static_cast<int>(std::ceil(us / (1e6 / limits.low_hz * (1 + limits.jitter)))) - 1;
    return missed * -std::log10(dropout);
  }
};

const Source kRed{"red", sim::soak::kRedBeacon, sim::soak::kOtherDropout, 1};
const Source kBlue{"blue", sim::soak::kBlueBeacon, sim::soak::kOtherDropout, 2};
const Source kBetween{"between the bands", sim::soak::kBetweenBands, 0, 0};

int BandOf(uint32_t median_us) {
  const float hz = beacon::FrequencyOf(beacon::MedianParam(median_us));
  return beacon::IsRed(hz) ? 1 : beacon::IsBlue(hz) ? 2 : 0;
}

TEST(MatchGenerator, TheFastSourcesKeepEveryMedianOutOfTheBands) {
  for (const sim::soak::SourceLimits& fast :
       {sim::soak::kAboveRed, sim::soak::kBallast, sim::soak::kChatter, sim::soak::kRemoteCarrier}) {
    EXPECT_LT(1e6 / fast.low_hz * (1 + fast.jitter) + kTimer3CountUs, 259) << fast.low_hz << " Hz";
  }
  // Read against a fundamental below 259 us, no period gives a band's median.
  for (uint32_t f = 0; f < 259; ++f) {
    for (uint32_t period = f; period <= 5 * f; ++period) {
      const uint32_t k = beacon::MultipleOf(period, f);
      if (k != 0) {
        ASSERT_EQ(BandOf(period / k), 0) << period << " us against " << f << " us";
      }
    }
  }
}

// The cheapest window and history that read as a colour not among the pair's.
struct Fake {
  double cost = 1e9;
  std::string what;
};

// A period of a window: its length, its cost, whose it is (0, 1: the pair's sources;
// 2: the one across the switch).
struct Slot {
  uint32_t us;
  double cost;
  int whose;
};

// The shortest period of a history that lets a window of shortest s be read: s must be
// a whole period of the recent fundamental, the shortest of the history's and s.
uint32_t ShortestHistoryFor(uint32_t s) {
  uint32_t f = s;
  while (f > 1 && beacon::MultipleOf(s, f - 1) == 1) --f;
  return f;
}

TEST(MatchGenerator, NoMixOfSourcesPassesForAColourThatIsNotInIt) {
  const Source* sources[] = {&kRed, &kBlue, &kBetween};
  constexpr int kSpan = 2;
  // A game's stretches last 0.9 s on average and a window at most some 10 ms: one
  // window in a hundred holds a switch.
  constexpr double kSwitchCost = 2;
  for (size_t a = 0; a < 3; ++a) {
    for (size_t b = a; b < 3; ++b) {
      const Source* pair[2] = {sources[a], sources[b]};
      // The period across a switch from one to the other (or between two stretches of
      // one with up to 10 ms of nothing between them), on the grid of whole counts.
      const double shortest = std::min(1e6 / pair[0]->limits.high_hz, 1e6 / pair[1]->limits.high_hz) * 0.5;
      const double longest = std::max(pair[0]->longest_us(), pair[1]->longest_us()) + 10'000;
      auto alien = [&](int band) { return band != 0 && band != pair[0]->colour && band != pair[1]->colour; };
      Fake worst;
      for (uint32_t counts = 0; beacon::CountsToMicros(counts) <= 1412; ++counts) {
        const uint32_t s = beacon::CountsToMicros(counts);
        if (s < 259 || (s > 353 && s < 881)) continue;  // no band's median (above)
        // The periods a window of shortest s can hold: the cheapest of each length, by
        // source; the shortest itself among them.
        std::vector<Slot> fits;
        for (int whose = 0; whose < 2; ++whose) {
          std::vector<Period> periods = pair[whose]->Periods();
          std::sort(periods.begin(), periods.end());
          for (const Period& p : periods) {
            if (p.us < s || beacon::MultipleOf(p.us, s) == 0) continue;
            if (!fits.empty() && fits.back().whose == whose && fits.back().us == p.us) {
              fits.back().cost = std::min(fits.back().cost, p.cost);
            } else {
              fits.push_back({p.us, p.cost, whose});
            }
          }
        }
        // The period across the switch as one of a window's: s itself, and its shortest
        // and longest corrected value against s (the median moves with it between them).
        std::vector<uint32_t> spans;
        for (uint32_t c = static_cast<uint32_t>(shortest / kTimer3CountUs); beacon::CountsToMicros(c) <= longest; ++c) {
          const uint32_t us = beacon::CountsToMicros(c);
          if (us >= s && beacon::MultipleOf(us, s) != 0) spans.push_back(us);
        }
        std::sort(spans.begin(), spans.end(), [&](uint32_t x, uint32_t y) {
          return x * beacon::MultipleOf(y, s) < y * beacon::MultipleOf(x, s);
        });
        if (!spans.empty()) {
          if (std::find(spans.begin(), spans.end(), s) != spans.end()) fits.push_back({s, kSwitchCost, kSpan});
          if (spans.front() != s) fits.push_back({spans.front(), kSwitchCost, kSpan});
          if (spans.back() != s && spans.back() != spans.front()) fits.push_back({spans.back(), kSwitchCost, kSpan});
        }
        // The history's periods must all be this long or longer: the cheapest of the
        // pair's sources to give four or eight of them.
        const uint32_t history_from = ShortestHistoryFor(s);
        const double at_least = std::min(pair[0]->CostAtLeast(history_from), pair[1]->CostAtLeast(history_from));
        auto judge = [&](const Slot* const (&window)[4]) {
          int spans_in = 0, whole = 0;
          int most_missed = 0;
          bool from[2] = {false, false};
          double cost = 0;
          uint32_t periods[4];
          for (int i = 0; i < 4; ++i) {
            if (window[i]->whose == kSpan) {
              ++spans_in;
            } else {
              from[window[i]->whose] = true;
            }
            whole += beacon::MultipleOf(window[i]->us, s) == 1;
            most_missed += beacon::MultipleOf(window[i]->us, s) == 4;
            cost += window[i]->cost;
            periods[i] = window[i]->us;
          }
          if (spans_in > 1 || (from[0] && from[1] && spans_in == 0 && a != b) || (whole < 2 && most_missed >= 2)) return;
          uint32_t median = 0;
          if (!beacon::MeasureWindow(periods, s, median) || !alien(BandOf(median))) return;
          for (int history = 0; history <= 2; ++history) {
            double total = cost;
            if (history == 0) {
              if (beacon::MayBeAMultipleOfABand(median)) continue;  // read alone: waits
            } else {
              total += 4 * history * at_least;
            }
            const double bar = history == 2 ? 12 : 8;
            if (total < bar && total < worst.cost) {
              worst.cost = total;
              worst.what = std::to_string(periods[0]) + " " + std::to_string(periods[1]) + " " + std::to_string(periods[2]) +
                           " " + std::to_string(periods[3]) + " us, " + std::to_string(history) +
                           " windows before: median " + std::to_string(median) + " us";
            }
          }
        };
        // The early look: three periods after a restart, read alone.
        auto judge_early = [&](const Slot* const (&look)[beacon::kEarlyLookSize]) {
          int spans_in = 0;
          bool from[2] = {false, false};
          double cost = 0;
          uint32_t periods[beacon::kEarlyLookSize];
          for (uint32_t i = 0; i < beacon::kEarlyLookSize; ++i) {
            if (look[i]->whose == kSpan) {
              ++spans_in;
            } else {
              from[look[i]->whose] = true;
            }
            cost += look[i]->cost;
            periods[i] = look[i]->us;
          }
          if (spans_in > 1 || (from[0] && from[1] && spans_in == 0 && a != b)) return;
          uint32_t median = 0;
          if (!beacon::MeasureEarlyLook(periods, median) || !alien(BandOf(median))) return;
          if (cost < 8 && cost < worst.cost) {
            worst.cost = cost;
            worst.what = std::to_string(periods[0]) + " " + std::to_string(periods[1]) + " " + std::to_string(periods[2]) +
                         " us, the early look: median " + std::to_string(median) + " us";
          }
        };
        // Every window of four with s among them: s in the first slot, the other three
        // any of the fits in order (a window's order does not change its reading); and
        // every early look likewise.
        const size_t n = fits.size();
        for (size_t first = 0; first < n; ++first) {
          if (fits[first].us != s) continue;
          for (size_t i = 0; i < n; ++i) {
            for (size_t j = i; j < n; ++j) {
              judge_early({&fits[first], &fits[i], &fits[j]});
              for (size_t k = j; k < n; ++k) judge({&fits[first], &fits[i], &fits[j], &fits[k]});
            }
          }
        }
      }
      const std::string found = std::string(pair[0]->name) + " and " + pair[1]->name + ": " + worst.what + " (1 in 10^" +
                                std::to_string(worst.cost) + ")";
      EXPECT_GE(worst.cost, 1e9) << found;
    }
  }
}

}  // namespace
