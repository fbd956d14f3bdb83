#include "sim/soak/match_generator.h"

#include <algorithm>

#include "sim/soak/seeded_random.h"

namespace sim::soak {
namespace {

using scenario::Beacon;
using scenario::Button;
using scenario::FollowerAnswer;
using scenario::Keys;
using scenario::Press;
using scenario::Stimulus;

constexpr uint64_t kUs = 1'000;
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000'000'000;

// A duration on a whole-microsecond grid, spread over the decades from low to high.
uint64_t OverDecades(SeededRandom& random, uint64_t low_ns, uint64_t high_ns) {
  return random.OverDecades(low_ns / kUs, high_ns / kUs) * kUs;
}
uint64_t Between(SeededRandom& random, uint64_t low_ns, uint64_t high_ns) {
  return random.Between(low_ns / kUs, high_ns / kUs) * kUs;
}
// A fraction in thousandths, 0 to `most`.
double Thousandths(SeededRandom& random, double most) {
  // Adding 0.5 before the cast rounds to the nearest whole number, so a product that falls just
  // short of 15 for 0.015 still gives 15.
  return static_cast<double>(random.Between(0, static_cast<uint64_t>(most * 1000 + 0.5))) / 1000;
}

enum class Source { kNone, kOwn, kOther, kBetweenBands, kAboveRed, kBallast, kChatter, kRemote };

// Frequencies on a 0.1 Hz grid.
Beacon SignalOf(SeededRandom& random, const SourceLimits& limits, double dropout_chance, double most_dropout) {
  const double hz = static_cast<double>(random.Between(static_cast<uint64_t>(limits.low_hz * 10),
                                                       static_cast<uint64_t>(limits.high_hz * 10))) / 10;
  const double jitter = Thousandths(random, limits.jitter);
  const double dropout = random.Chance(dropout_chance) ? Thousandths(random, most_dropout) : 0;
  return Beacon{hz, jitter, dropout};
}

const SourceLimits& BeaconOf(bool red) { return red ? kRedBeacon : kBlueBeacon; }

Beacon SignalOf(SeededRandom& random, Source source, bool own_red) {
  switch (source) {
    case Source::kOwn: return SignalOf(random, BeaconOf(own_red), 0.5, kOwnDropout);
    case Source::kOther: return SignalOf(random, BeaconOf(!own_red), 0.6, kOtherDropout);
    case Source::kBetweenBands: return SignalOf(random, kBetweenBands, 0, 0);
    case Source::kAboveRed: return SignalOf(random, kAboveRed, 0, 0);
    case Source::kBallast: return SignalOf(random, kBallast, 0, 0);
    case Source::kChatter: {
      // As likely in each decade from 60 kHz to 1 MHz.
      const uint64_t tenths = random.OverDecades(static_cast<uint64_t>(kChatter.low_hz * 10), static_cast<uint64_t>(kChatter.high_hz * 10));
      return Beacon{static_cast<double>(tenths) / 10, Thousandths(random, kChatter.jitter), 0};
    }
    case Source::kRemote: return SignalOf(random, kRemoteCarrier, 0, 0);
    case Source::kNone: break;
  }
  return Beacon{0, 0, 0};
}

Source PickSource(SeededRandom& random) {
  const double pick = random.Unit();
  if (pick < 0.27) return Source::kNone;
  if (pick < 0.54) return Source::kOwn;
  if (pick < 0.78) return Source::kOther;
  if (pick < 0.92) return random.Chance(0.5) ? Source::kBetweenBands : Source::kAboveRed;
  const double fast = random.Unit();  // fast edges
  if (fast < 0.40) return Source::kBallast;
  if (fast < 0.75) return Source::kChatter;
  return Source::kRemote;
}

// An infrared remote held down from `t` to `end_ns`: one frame of 32 bits on its
// carrier (a 9 ms mark, 4.5 ms space, each bit a 562 us mark and a 562 or 1687 us
// space, a closing mark), then a repeat code every 108 ms; nothing between the marks.
void AddRemote(SeededRandom& random, std::vector<Stimulus>& out, uint64_t t, uint64_t end_ns, const Beacon& carrier) {
  const uint64_t frame_start = t;
  auto mark = [&](uint64_t mark_ns, uint64_t space_ns) {
    if (t >= end_ns) return;
    out.push_back(Stimulus{t, carrier, {}});
    t += mark_ns;
    if (t >= end_ns) return;
    out.push_back(Stimulus{t, Beacon{0, 0, 0}, {}});
    t += space_ns;
  };
  const uint64_t code = random.Between(0, 0xFFFFFFFF);
  mark(9 * kMs, 4500 * kUs);
  for (int bit = 0; bit < 32; ++bit) mark(562 * kUs, (code >> bit & 1) != 0 ? 1687 * kUs : 562 * kUs);
  mark(562 * kUs, 0);
  for (uint64_t repeat = frame_start + 108 * kMs; repeat < end_ns; repeat += 108 * kMs) {
    t = std::max(t, repeat);
    mark(9 * kMs, 2250 * kUs);
    mark(562 * kUs, 0);
  }
}

void AddBeacon(SeededRandom& random, std::vector<Stimulus>& out, uint64_t start_ns, uint64_t end_ns, bool own_red) {
  const bool in_view_at_start = random.Chance(0.3);
  Source last = Source::kNone;
  for (uint64_t t = 0; t < end_ns;) {
    uint64_t length = OverDecades(random, 1 * kMs, 5 * kS);
    Source source = PickSource(random);
    if (in_view_at_start && t <= start_ns && t + length > start_ns) {
      // Facing the own beacon from before the start push until well after it.
      source = Source::kOwn;
      length = std::max(length, start_ns - t + Between(random, 500 * kMs, 4 * kS));
    }
    // Now and then the other team's beacon stays in view for long: its medians flood
    // the console.
    if (source == Source::kOther && random.Chance(0.03)) length = Between(random, 8 * kS, 30 * kS);
    // Chatter above 200 kHz keeps the simulated capture busy at every edge: at most 1 s.
    const Beacon signal = SignalOf(random, source, own_red);
    if (source == Source::kChatter && signal.hz > 200'000) length = std::min(length, 1 * kS);
    if (source == Source::kRemote) {
      length = std::max(length, 70 * kMs);  // at least one whole frame
      AddRemote(random, out, t, std::min(t + length, end_ns), signal);
    } else {
      if (!(source == Source::kNone && last == Source::kNone)) out.push_back(Stimulus{t, signal, {}});
    }
    last = source;
    t += length;
  }
}

Press PushOf(SeededRandom& random, Button button, bool tap) {
  if (tap) {  // a Dunk tap: held far less than its 100 ms debounce
    const uint64_t hold = Between(random, 5 * kMs, 50 * kMs);
    // At most half the hold, so the contacts settle before the release.
    const uint64_t bounce = random.Chance(0.5) ? Between(random, 0, std::min(hold / 2, 10 * kMs)) : 0;
    return Press{Button::kDunk, hold, bounce};
  }
  const uint64_t bounce = random.Chance(0.6) ? Between(random, 100 * kUs, 40 * kMs) : 0;
  // Held well beyond the debounce time once the contacts settle.
  const uint64_t held = button == Button::kDunk ? Between(random, 130 * kMs, 800 * kMs) : Between(random, 60 * kMs, 600 * kMs);
  // CheckPushes counts from when the bounce settles, so the bounce is added here: 130 ms held with
  // 20 ms of bounce gives a hold_ns of 150 ms, and 150 - 20 is again the 130 ms that makes a sure
  // Dunk push.
  return Press{button, bounce + held, bounce};
}

void AddPushes(SeededRandom& random, std::vector<Stimulus>& out, uint64_t start_ns, uint64_t end_ns) {
  // The pushes' windows (press to 50 ms after the release settles) never overlap, so
  // that every command byte can be laid to one push.
  uint64_t t = start_ns;
  bool first = true;
  while (true) {
    // The first push has to start the game, so it is never a tap.
    const bool tap = !first && random.Chance(0.2);
    const Button button = random.Chance(0.5) ? Button::kDunk : Button::kLoad;
    const Press press = PushOf(random, button, tap);
    // The same end as the window in CheckPushes; keep the two in step. A push at 2 s with a hold
    // of 150 ms and a bounce of 20 ms ends at 2.22 s, so the next comes at 2.32 s at the earliest.
    const uint64_t window_end = t + press.hold_ns + press.bounce_ns + 50 * kMs;
    if (window_end + 100 * kMs > end_ns) break;
    out.push_back(Stimulus{t, press, {}});
    first = false;
    t = window_end + OverDecades(random, 100 * kMs, 10 * kS);
  }
}

uint8_t AnyAnswerBut04(SeededRandom& random) {
  uint8_t byte = 0x04;
  while (byte == 0x04) byte = static_cast<uint8_t>(random.Between(0, 255));
  return byte;
}

void AddFollower(SeededRandom& random, std::vector<Stimulus>& out, uint64_t end_ns) {
  for (uint64_t t = 1 * kS; t < end_ns; t += OverDecades(random, 300 * kMs, 15 * kS)) {
    const double pick = random.Unit();
    FollowerAnswer answer{0x04, 0};
    if (pick < 0.55) {
      answer.count = static_cast<uint32_t>(random.Between(1, 3));
    } else if (pick < 0.90) {
      answer = FollowerAnswer{AnyAnswerBut04(random), static_cast<uint32_t>(random.Between(1, 5))};
    } else {
      answer = FollowerAnswer{random.Chance(0.5) ? uint8_t{0x00} : AnyAnswerBut04(random), 0};
    }
    out.emplace_back(t, answer, sim::scenario::Location{});  // built in place: GCC 12 misreads a moved temporary variant
  }
}

void AddKeys(SeededRandom& random, std::vector<Stimulus>& out, uint64_t end_ns) {
  for (uint64_t t = 1 * kS; t < end_ns; t += OverDecades(random, 1 * kS, 30 * kS)) {
    const double pick = random.Unit();
    // A few keys; a burst longer than the receive FIFO; a flood, each key a line.
    const uint64_t count = pick < 0.07 ? random.Between(40, 400) : pick < 0.22 ? random.Between(9, 16) : random.Between(1, 3);
    std::string keys;
    for (uint64_t i = 0; i < count; ++i) keys += kQuietKeys[random.Between(0, kQuietKeys.size() - 1)];
    out.push_back(Stimulus{t, Keys{keys}, {}});
  }
}

}  // namespace

scenario::Scenario GenerateMatch(uint64_t seed) {
  SeededRandom random(seed);
  scenario::Scenario match;
  const bool own_red = random.Chance(0.5);
  const uint64_t start_ns = Between(random, 500 * kMs, 5 * kS);
  match.name = "soak game " + std::to_string(seed) + ", " + (own_red ? "red" : "blue") + " team";
  // Running at least 2 s past the game's end lets CheckGameClock decide whether the 0x09 came.
  match.duration_ns = start_ns + kGameNs + Between(random, 2 * kS, 4 * kS);
  match.seed = seed;
  match.invariants = scenario::Invariants::kMatch;
  AddBeacon(random, match.stimuli, start_ns, match.duration_ns, own_red);
  AddPushes(random, match.stimuli, start_ns, match.duration_ns);
  AddFollower(random, match.stimuli, match.duration_ns);
  AddKeys(random, match.stimuli, match.duration_ns);
  // Stable, so stimuli at the same time stay in the order they were added; std::sort would leave
  // that order to the library.
  std::stable_sort(match.stimuli.begin(), match.stimuli.end(),
                   [](const Stimulus& a, const Stimulus& b) { return a.at_ns < b.at_ns; });
  return match;
}

}  // namespace sim::soak
