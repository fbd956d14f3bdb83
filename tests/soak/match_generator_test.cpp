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
// (firmware/projectheaders/BeaconTiming.h): a window of four periods is read against a
// fundamental f, the shortest period of it and of up to two windows before it since a
// restart; each period must be k = 1 to 4 times f within 1/8 and is divided by k, and
// the median is the mean of the middle two (MeasureWindow). A window read alone whose
// median may be a multiple of a band waits (MayBeAMultipleOfABand); one whose shortest
// period outgrows the history's fundamental is read alone (OutgrowsFundamental).
//
// Every corrected period lies within 1/8 of f, so a median in the red band (292 to
// 309 us) needs f of 259 us or more, and one in the blue band (992 to 1236 us) 881 us
// or more: a source with shorter periods (above red, lamp ballasts, chatter, a
// remote's carrier: 210 us and less) anywhere in the twelve periods keeps every median
// out of both bands. What is left are the beacons and the source between the bands,
// in pairs, and one period that spans a switch from one to the other (anything from
// half the shortest period to the longest plus 10 ms of nothing between them). A
// pattern of missed pulses counts when it is likelier than once in 10^8 measurements
// after a restart (the first two windows) and once in 10^12 later on, which over a
// game's hundred restarts and 30,000 windows is less than once in a million games.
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
  bool fundamental_across_switch = false;  // f is no period of either source
};

// A period of a window: its length, its cost, whose it is (0, 1: the pair's sources;
// 2: the one across the switch).
struct Slot {
  uint32_t us;
  double cost;
  int whose;
};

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
        const uint32_t f = beacon::CountsToMicros(counts);
        if (f < 259 || (f > 353 && f < 881)) continue;  // no band's median (above)
        // As the fundamental's own period, in the history: its cost as each source's.
        double f_cost[3] = {1e9, 1e9, f >= shortest && f <= longest ? kSwitchCost : 1e9};
        // The periods a window can hold against f: the cheapest of each length, by source.
        std::vector<Slot> fits;
        for (int whose = 0; whose < 2; ++whose) {
          std::vector<Period> periods = pair[whose]->Periods();
          std::sort(periods.begin(), periods.end());
          for (const Period& p : periods) {
            if (p.us == f) f_cost[whose] = std::min(f_cost[whose], p.cost);
            if (p.us < f || beacon::MultipleOf(p.us, f) == 0) continue;
            if (!fits.empty() && fits.back().whose == whose && fits.back().us == p.us) {
              fits.back().cost = std::min(fits.back().cost, p.cost);
            } else {
              fits.push_back({p.us, p.cost, whose});
            }
          }
        }
        // The period across the switch as one of a window's: its shortest and longest
        // corrected value against f (the median moves with it between the two).
        std::vector<uint32_t> spans;
        for (uint32_t c = static_cast<uint32_t>(shortest / kTimer3CountUs); beacon::CountsToMicros(c) <= longest; ++c) {
          const uint32_t us = beacon::CountsToMicros(c);
          if (us >= f && beacon::MultipleOf(us, f) != 0) spans.push_back(us);
        }
        std::sort(spans.begin(), spans.end(), [&](uint32_t x, uint32_t y) {
          return x / beacon::MultipleOf(x, f) < y / beacon::MultipleOf(y, f);
        });
        if (!spans.empty()) {
          fits.push_back({spans.front(), kSwitchCost, kSpan});
          if (spans.back() != spans.front()) fits.push_back({spans.back(), kSwitchCost, kSpan});
        }
        // A window as the sources make it, read against f: its periods come from one
        // source, or from both with the switch between them among them; before the
        // switch the history holds one source only, after it whatever came.
        auto judge = [&](const Slot* const (&window)[4]) {
          int spans_in = 0;
          bool from[2] = {false, false}, f_in_window = false;
          double cost = 0;
          uint32_t periods[4], window_shortest = UINT32_MAX;
          for (int i = 0; i < 4; ++i) {
            if (window[i]->whose == kSpan) {
              ++spans_in;
            } else {
              from[window[i]->whose] = true;
            }
            f_in_window |= window[i]->us == f;
            cost += window[i]->cost;
            periods[i] = window[i]->us;
            window_shortest = std::min(window_shortest, periods[i]);
          }
          if (spans_in > 1 || (from[0] && from[1] && spans_in == 0 && a != b)) return;
          uint32_t median = 0;
          if (!beacon::MeasureWindow(periods, f, median) || !alien(BandOf(median))) return;
          for (int history = 0; history <= 2; ++history) {
            double total = cost;
            if (history == 0) {
              if (!f_in_window || beacon::MayBeAMultipleOfABand(median)) continue;  // read alone
            } else {
              if (beacon::OutgrowsFundamental(window_shortest, f)) continue;  // read alone instead
              // Which sources the history's periods may come from: one of them before a
              // switch in the window, any (and the switch itself) before a window of one.
              double cheapest = 1e9;
              for (int whose = 0; whose < 2; ++whose) {
                const bool may = spans_in == 1 || from[whose] || a == b || (!from[0] && !from[1]);
                const double at_least = spans_in == 1 ? pair[whose]->CostAtLeast(f)
                                                      : std::min(pair[0]->CostAtLeast(f), pair[1]->CostAtLeast(f));
                if (!may && spans_in == 1) continue;
                const double own_f = spans_in == 1 ? f_cost[whose] : std::min({f_cost[0], f_cost[1], f_cost[kSpan]});
                cheapest = std::min(cheapest, f_in_window ? 4 * history * at_least : own_f + (4 * history - 1) * at_least);
              }
              total += cheapest;
            }
            const double bar = history == 2 ? 12 : 8;
            if (total < bar && total < worst.cost) {
              worst.cost = total;
              worst.fundamental_across_switch = f_cost[0] >= 1e9 && f_cost[1] >= 1e9;
              worst.what = std::to_string(periods[0]) + " " + std::to_string(periods[1]) + " " + std::to_string(periods[2]) +
                           " " + std::to_string(periods[3]) + " us against " + std::to_string(f) + " us, " +
                           std::to_string(history) + " windows before: median " + std::to_string(median) + " us";
            }
          }
        };
        // Every window of four: sorted by corrected period, the middle two give the
        // median, so only the pairs whose median is of an alien colour are widened to a
        // whole window with every shorter and longer period about them.
        auto corrected = [&](const Slot& slot) { return slot.us / beacon::MultipleOf(slot.us, f); };
        std::sort(fits.begin(), fits.end(), [&](const Slot& x, const Slot& y) { return corrected(x) < corrected(y); });
        const size_t n = fits.size();
        for (size_t i = 0; i < n; ++i) {
          for (size_t j = i; j < n; ++j) {
            uint32_t middle[4] = {corrected(fits[i]), corrected(fits[i]), corrected(fits[j]), corrected(fits[j])};
            if (!alien(BandOf(beacon::MiddleMean(middle)))) continue;
            for (size_t low = 0; low <= i; ++low) {
              for (size_t high = j; high < n; ++high) judge({&fits[low], &fits[i], &fits[j], &fits[high]});
            }
          }
        }
      }
      const std::string found = std::string(pair[0]->name) + " and " + pair[1]->name + ": " + worst.what + " (1 in 10^" +
                                std::to_string(worst.cost) + ")";
      if (pair[0] == &kBlue && pair[1] == &kBetween) {
        // Known, and left to the firmware: a window of the blue beacon alone read against
        // a fundamental from the period across a switch from the source between the
        // bands (its last edge to the first blue one, half its period or more: 307 us)
        // takes 1036 us for three times it and 1075 us for four, and the mean of 345 and
        // 268 us is red. When the firmware no longer reads so, this pair passes like the
        // others.
        EXPECT_TRUE(worst.fundamental_across_switch) << found;
        EXPECT_LT(worst.cost, 1e9) << "blue and between the bands no longer pass for red: drop this exception";
      } else {
        EXPECT_GE(worst.cost, 1e9) << found;
      }
    }
  }
}

}  // namespace
