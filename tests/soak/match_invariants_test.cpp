// The invariants of a game, checked on a hand-made trace of a sound game and on the same
// trace with one fault put in at a time, each at the edge of its tolerance.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <set>

#include "sim/soak/match_invariants.h"

namespace {

using namespace sim::scenario;
using sim::soak::Breach;
using sim::soak::Invariant;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000'000'000;
constexpr uint64_t Ms(double ms) { return static_cast<uint64_t>(ms * 1e6); }

const sim::ClockTree kClocks{40'000'000, 20'000'000, 2};

uint64_t NsOf(const sim::TraceRecord& record) { return kClocks.Nanoseconds(record.time); }

// A game as the board should play it: red team, start by Load at 0.5 s, the beacon at
// 1 s aligns, Dunk at 10 s, one dunk at 12 s, Load at 20 s with bounce, the beacon lost
// at 30 s and back at 31 s, a console key at 40 s, the end at 138 s after the 0x10.
struct Game {
  Scenario scenario;
  std::vector<sim::TraceRecord> records;
  uint64_t end_ns = 142 * kS;

  Game() {
    scenario.duration_ns = end_ns;
    scenario.stimuli = {
        {Ms(500), Press{Button::kLoad, Ms(60), 0}, {}},
        {1 * kS, Beacon{3333, 0, 0}, {}},
        {10 * kS, Press{Button::kDunk, Ms(200), 0}, {}},
        {12 * kS, FollowerAnswer{0x04, 1}, {}},
        {20 * kS, Press{Button::kLoad, Ms(100), Ms(20)}, {}},
        {30 * kS, Beacon{0, 0, 0}, {}},
        {31 * kS, Beacon{3333, 0, 0}, {}},
        {40 * kS, Keys{"a"}, {}},
    };
    for (uint64_t ns = Ms(50); ns <= end_ns; ns += 100 * kMs) Spi(ns, 0xFF);
    Servo(Ms(80), 500);
    Spi(Ms(562), 0x10);
    Led(Ms(1001), true, false);
    Spi(Ms(1002), 0x01);
    Spi(Ms(10201), 0x02);
    Drop(Ms(12050), 0xFF);
    Spi(Ms(12050), 0xFF, 0x04);  // the follower's report, answering a query
    Servo(Ms(12075), 2250);
    Spi(Ms(13552), 0x05);
    Servo(Ms(13575), 500);
    Spi(Ms(20121), 0x03);
    Spi(Ms(30100), 0x08);
    Spi(Ms(31002), 0x01);
    Spi(Ms(40000.3), 0xFF);
    Spi(Ms(138562), 0x09);
    Led(Ms(138563), false, false);
  }

  void Spi(uint64_t ns, int mosi, int miso = 0) {
    Add(ns, sim::trace::Spi{static_cast<uint8_t>(mosi), static_cast<uint8_t>(miso)});
  }
  void Servo(uint64_t ns, double width) { Add(ns, sim::trace::Servo{4, "RB2", width}); }
  void Led(uint64_t ns, bool red, bool blue) { Add(ns, sim::trace::Led{red, blue}); }
  void Add(uint64_t ns, sim::trace::Event event) { records.push_back({kClocks.FromNanoseconds(ns), std::move(event)}); }
  // Removes the transfer of `mosi` at `ns`.
  void Drop(uint64_t ns, int mosi) {
    std::erase_if(records, [&](const sim::TraceRecord& r) {
      return r.Is<sim::trace::Spi>() && r.Get<sim::trace::Spi>().mosi == mosi && NsOf(r) == ns;
    });
  }
  void Move(uint64_t ns, int mosi, uint64_t to_ns) {
    Drop(ns, mosi);
    Spi(to_ns, mosi);
  }
  void Stimulate(uint64_t ns, decltype(Stimulus::action) action) {
    scenario.stimuli.push_back({ns, action, {}});
    std::stable_sort(scenario.stimuli.begin(), scenario.stimuli.end(),
                     [](const Stimulus& a, const Stimulus& b) { return a.at_ns < b.at_ns; });
  }

  std::set<Invariant> Broken() {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    std::set<Invariant> broken;
    for (const Breach& breach : sim::soak::CheckMatch(scenario, records, kClocks, end_ns)) broken.insert(breach.invariant);
    return broken;
  }
};

struct Case {
  const char* name;
  std::function<void(Game&)> fault;
  std::set<Invariant> broken;
};

const Case kCases[] = {
    {"a sound game", [](Game&) {}, {}},
    // 1. game clock
    {"0x09 10 ms late", [](Game& g) { g.Move(Ms(138562), 0x09, Ms(138572)); }, {}},
    {"0x09 11 ms late", [](Game& g) { g.Move(Ms(138562), 0x09, Ms(138573)); }, {Invariant::kGameClock}},
    {"0x09 11 ms early", [](Game& g) { g.Move(Ms(138562), 0x09, Ms(138551)); }, {Invariant::kGameClock}},
    {"no 0x09", [](Game& g) { g.Drop(Ms(138562), 0x09); }, {Invariant::kGameClock}},
    {"no 0x09 in a run cut short before it was due",
     [](Game& g) {
       g.Drop(Ms(138562), 0x09);
       g.end_ns = Ms(138570);
       std::erase_if(g.records, [&](const auto& r) { return NsOf(r) > g.end_ns; });
     },
     {}},
    // 2. pushes
    {"one Load push reported twice", [](Game& g) { g.Spi(Ms(20130), 0x03); }, {Invariant::kPushes}},
    {"a Load push lost", [](Game& g) { g.Drop(Ms(20121), 0x03); }, {Invariant::kPushes}},
    {"a Load push 50 ms after its bounce settled",
     [](Game& g) { g.Move(Ms(20121), 0x03, Ms(20170)); }, {}},
    {"a Load push reported after its window",
     [](Game& g) { g.Move(Ms(20121), 0x03, Ms(20171)); }, {Invariant::kPushes}},
    {"a Dunk tap taken for a push",
     [](Game& g) {
       g.Stimulate(50 * kS, Press{Button::kDunk, Ms(40), Ms(5)});
       g.Spi(Ms(50041), 0x02);
     },
     {Invariant::kPushes}},
    {"a Dunk tap ignored", [](Game& g) { g.Stimulate(50 * kS, Press{Button::kDunk, Ms(40), Ms(5)}); }, {}},
    {"a push in GameStart ignored", [](Game& g) { g.Stimulate(Ms(800), Press{Button::kLoad, Ms(60), 0}); }, {}},
    {"a push in GameStart forwarded",
     [](Game& g) {
       g.Stimulate(Ms(800), Press{Button::kLoad, Ms(60), 0});
       g.Spi(Ms(861), 0x03);
     },
     {Invariant::kPushes}},
    {"a 0x02 that no push explains", [](Game& g) { g.Spi(60 * kS, 0x02); }, {Invariant::kPushes}},
    {"a push after the game end ignored", [](Game& g) { g.Stimulate(140 * kS, Press{Button::kLoad, Ms(60), 0}); }, {}},
    // 3. loss reported
    {"a loss not reported", [](Game& g) { g.Drop(Ms(30100), 0x08); }, {Invariant::kLossReported}},
    {"a loss reported 120 ms after it began", [](Game& g) { g.Move(Ms(30100), 0x08, Ms(30120)); }, {}},
    {"a loss reported 121 ms after it began",
     [](Game& g) { g.Move(Ms(30100), 0x08, Ms(30121)); }, {Invariant::kLossReported}},
    {"a loss of 113 ms not reported",
     [](Game& g) {
       g.Drop(Ms(30100), 0x08);
       g.Drop(Ms(31002), 0x01);
       g.scenario.stimuli[6].at_ns = Ms(30113);
     },
     {}},
    {"a loss of 114 ms not reported",
     [](Game& g) {
       g.Drop(Ms(30100), 0x08);
       g.Drop(Ms(31002), 0x01);
       g.scenario.stimuli[6].at_ns = Ms(30114);
     },
     {Invariant::kLossReported}},
    {"a loss while not aligned not reported",
     [](Game& g) {
       g.Spi(Ms(29000), 0x08);
       g.Drop(Ms(30100), 0x08);
     },
     {}},
    // 4. other colour
    {"0x01 with the other colour in view for a second",
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{909, 0, 0});
       g.Spi(51 * kS, 0x01);
     },
     {Invariant::kOtherColour}},
    {"0x01 just after a switch to the other colour",
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{909, 0, 0});
       g.Spi(Ms(50003), 0x01);
     },
     {}},
    {"0x01 after a loss with only the other colour since",
     [](Game& g) {
       g.scenario.stimuli[6].action = Beacon{909, 0, 0};
       g.Move(Ms(31002), 0x01, Ms(31003));
     },
     {Invariant::kOtherColour}},
    {"0x01 after a loss and a glimpse of the own colour, a repeated 0x08 between",
     [](Game& g) {
       g.scenario.stimuli[6].action = Beacon{909, 0, 0};
       g.Stimulate(Ms(30500), Beacon{3333, 0, 0});
       g.Stimulate(Ms(30501), Beacon{0, 0, 0});
       g.Spi(Ms(30600), 0x08);
       g.Move(Ms(31002), 0x01, Ms(31003));
     },
     {}},
    {"0x01 before any colour was shown",
     [](Game& g) {
       std::erase_if(g.records, [](const auto& r) { return r.template Is<sim::trace::Led>(); });
     },
     {Invariant::kOtherColour}},
    // 5. query clock
    {"a query 103 ms after the one before",
     [](Game& g) { g.Move(Ms(70050), 0xFF, Ms(70053)); }, {}},
    {"a query 104 ms after the one before",
     [](Game& g) { g.Move(Ms(70050), 0xFF, Ms(70054)); }, {Invariant::kQueryClock}},
    {"a query missing", [](Game& g) { g.Drop(Ms(70050), 0xFF); }, {Invariant::kQueryClock}},
    {"a 0xFF that no key explains", [](Game& g) { g.Spi(Ms(80020), 0xFF); }, {Invariant::kQueryClock}},
    {"the key's 0xFF late, near a query",
     [](Game& g) { g.Move(Ms(40000.3), 0xFF, Ms(40049)); }, {}},
    {"queries stop before the end",
     [](Game& g) {
       std::erase_if(g.records, [](const auto& r) {
         return r.template Is<sim::trace::Spi>() && r.template Get<sim::trace::Spi>().mosi == 0xFF && NsOf(r) > 141 * kS;
       });
     },
     {Invariant::kQueryClock}},
    // 6. dunk at rest
    {"the dunk servo left out after 0x05",
     [](Game& g) {
       std::erase_if(g.records, [](const auto& r) { return r.template Is<sim::trace::Servo>() && NsOf(r) == Ms(13575); });
     },
     {Invariant::kDunkAtRest}},
    {"the dunk servo back 50 ms after 0x05",
     [](Game& g) {
       std::erase_if(g.records, [](const auto& r) { return r.template Is<sim::trace::Servo>() && NsOf(r) == Ms(13575); });
       g.Servo(Ms(13602), 500);
     },
     {}},
    // 7. no reset
    {"a processor reset", [](Game& g) { g.Add(70 * kS, sim::trace::Reset{"software reset"}); }, {Invariant::kNoReset}},
    // 8. quiet after the end
    {"a 0x05 after the game end",
     [](Game& g) { g.Spi(140 * kS, 0x05); }, {Invariant::kQuietAfterEnd}},
};

std::string Names(const std::set<Invariant>& invariants) {
  std::string names;
  for (Invariant invariant : invariants) names += std::string(sim::soak::NameOf(invariant)) + "; ";
  return names.empty() ? "none" : names;
}

TEST(MatchInvariants, EachFaultBreaksItsInvariantAndNothingElse) {
  for (const Case& c : kCases) {
    Game game;
    c.fault(game);
    EXPECT_EQ(Names(game.Broken()), Names(c.broken)) << c.name;
  }
}

TEST(MatchInvariants, ABreachSaysWhatWasExpectedAndWhen) {
  Game game;
  game.Drop(Ms(30100), 0x08);
  std::stable_sort(game.records.begin(), game.records.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  const auto breaches = sim::soak::CheckMatch(game.scenario, game.records, kClocks, game.end_ns);
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_EQ(breaches[0].at_ns, 30 * kS);
  EXPECT_EQ(breaches[0].what,
            "beacon lost at 30.000000 s for 1000.0 ms while aligned (0x01 at 1.002000 s): no 0x08 by 30.120000 s");
}

}  // namespace
