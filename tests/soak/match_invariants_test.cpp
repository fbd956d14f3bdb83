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
// Takes a double so that a case can name fractions of a millisecond, as Ms(40000.3) does.
constexpr uint64_t Ms(double ms) { return static_cast<uint64_t>(ms * 1e6); }

// Used both to build the traces and by CheckMatch, so the two agree on what a record's time means.
const sim::ClockTree kClocks{40'000'000, 20'000'000, 2};

// The faults find records by comparing this with the nanoseconds given to Add, so those times must
// survive the conversion to cycles and back unchanged.
uint64_t NsOf(const sim::TraceRecord& record) { return kClocks.Nanoseconds(record.time); }

// A game as the board should play it: red team, start by Load at 0.5 s, the beacon at
// 1 s aligns, Dunk at 10 s, one dunk at 12 s, Load at 20 s with bounce, the beacon lost
// at 30 s and back at 31 s, a console key at 40 s, the end at 138 s after the 0x10; and
// the console lines of all that.
struct Game {
  Scenario scenario;
  std::vector<sim::TraceRecord> records;
  // Where the trace stops. A case may set it earlier than scenario.duration_ns to stand for a run
  // cut short.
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
    Line(Ms(560), "received button press from Load button");
    Spi(Ms(562), 0x10);
    Line(Ms(565), "sending GAME_START event to follower");
    Led(Ms(1001), true, false);
    Line(Ms(1001.5), "RED");
    Spi(Ms(1002), 0x01);
    Line(Ms(1006), "sending HW_BEACON event to follower");
    Line(Ms(10200), "received button press from Dunk button");
    Spi(Ms(10201), 0x02);
    Line(Ms(10204), "send HW_DUNKMODE to follower");
    Drop(Ms(12050), 0xFF);
    Spi(Ms(12050), 0xFF, 0x04);  // the follower's report, answering a query
    Line(Ms(12053), "received HW TARGET REACHED");
    Servo(Ms(12075), 500 + 1750);
    Spi(Ms(13552), 0x05);
    Servo(Ms(13575), 500);
    Line(Ms(20120), "received button press from Load button");
    Spi(Ms(20121), 0x03);
    Line(Ms(20124), "send HW_LOADMODE to follower");
    Line(Ms(30097), "misaligned! beacon freq: 0.000000");
    Spi(Ms(30100), 0x08);
    Line(Ms(30103), "send HW_MISALIGNED event to follower");
    Spi(Ms(31002), 0x01);
    Line(Ms(31006), "sending HW_BEACON event to follower");
    Spi(Ms(40000.3), 0xFF);
    Line(Ms(40002), "sent no event");
    Spi(Ms(138562), 0x09);
    Line(Ms(138570), "NEED TO ADD 0x09 HANDLER IN FOLLOWER DUE TO 2 minute 18 second GAME DURATION TIMEOUT");
    Line(Ms(138577), "WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd STATE");
    Led(Ms(138563), false, false);
  }

  // A console line as the terminal shows it, with the firmware's line end.
  void Line(uint64_t ns, const std::string& text) { Add(ns, sim::trace::Console{text + "\r\n"}); }
  void MoveLine(const std::string& text, uint64_t to_ns) {
    DropLine(text);
    Line(to_ns, text);
  }
  void DropLine(const std::string& text) {
    std::erase_if(records, [&](const sim::TraceRecord& r) {
      return r.Is<sim::trace::Console>() && r.As<sim::trace::Console>()->text == text + "\r\n";
    });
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
  // The firmware reset at `ns` and started again: from then on only queries, the eyes dark.
  void Reset(uint64_t ns) {
    std::erase_if(records, [&](const sim::TraceRecord& r) {
      return NsOf(r) > ns && !(r.Is<sim::trace::Spi>() && r.As<sim::trace::Spi>()->mosi == 0xFF);
    });
    Add(ns, sim::trace::Reset{"software reset"});
    Led(ns + kMs, false, false);
  }
  void Stimulate(uint64_t ns, decltype(Stimulus::action) action) {
    scenario.stimuli.push_back({ns, action, {}});
    std::stable_sort(scenario.stimuli.begin(), scenario.stimuli.end(),
                     [](const Stimulus& a, const Stimulus& b) { return a.at_ns < b.at_ns; });
  }

  // The constructor and the faults append records out of time order, so they are sorted before the
  // check; the stable sort keeps records of equal time as they were added. Several breaches of one
  // invariant count once in the set.
  std::set<Invariant> Broken() {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    std::set<Invariant> broken;
    for (const Breach& breach : sim::soak::CheckMatch(scenario, records, kClocks, end_ns)) broken.insert(breach.invariant);
    return broken;
  }
};

// fault changes a fresh Game in place. broken is the complete set expected, left empty where the
// change is within tolerance.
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
    {"one Load push reported twice",
     [](Game& g) {
       g.Spi(Ms(20130), 0x03);
       g.Line(Ms(20133), "send HW_LOADMODE to follower");
     },
     {Invariant::kPushes}},
    {"a Load push lost", [](Game& g) { g.Drop(Ms(20121), 0x03); }, {Invariant::kPushes}},
    {"a Load push 50 ms after its bounce settled",
     [](Game& g) {
       g.Move(Ms(20121), 0x03, Ms(20170));
       g.MoveLine("send HW_LOADMODE to follower", Ms(20173));
     },
     {}},
    {"a Load push reported after its window",
     [](Game& g) {
       g.Move(Ms(20121), 0x03, Ms(20171));
       g.MoveLine("send HW_LOADMODE to follower", Ms(20174));
     },
     {Invariant::kPushes}},
    {"a Dunk tap taken for a push",
     [](Game& g) {
       g.Stimulate(50 * kS, Press{Button::kDunk, Ms(40), Ms(5)});
       g.Line(Ms(50040), "received button press from Dunk button");
       g.Spi(Ms(50041), 0x02);
       g.Line(Ms(50044), "send HW_DUNKMODE to follower");
     },
     {Invariant::kPushes}},
    {"a Dunk tap ignored", [](Game& g) { g.Stimulate(50 * kS, Press{Button::kDunk, Ms(40), Ms(5)}); }, {}},
    {"a push in GameStart ignored",
     [](Game& g) {
       g.Stimulate(Ms(800), Press{Button::kLoad, Ms(60), 0});
       g.Line(Ms(860), "received button press from Load button");
     },
     {}},
    {"a push in GameStart forwarded",
     [](Game& g) {
       g.Stimulate(Ms(800), Press{Button::kLoad, Ms(60), 0});
       g.Line(Ms(860), "received button press from Load button");
       g.Spi(Ms(861), 0x03);
       g.Line(Ms(864), "send HW_LOADMODE to follower");
     },
     {Invariant::kPushes}},
    {"a 0x02 that no push explains",
     [](Game& g) {
       g.Spi(60 * kS, 0x02);
       g.Line(Ms(60003), "send HW_DUNKMODE to follower");
     },
     {Invariant::kPushes}},
    {"a push after the game end ignored",
     [](Game& g) {
       g.Stimulate(140 * kS, Press{Button::kLoad, Ms(60), 0});
       g.Line(Ms(140060), "received button press from Load button");
     },
     {}},
    // 3. loss reported
    {"a loss not reported", [](Game& g) { g.Drop(Ms(30100), 0x08); }, {Invariant::kLossReported}},
    {"a loss reported 120 ms after it began",
     [](Game& g) {
       g.Move(Ms(30100), 0x08, Ms(30120));
       g.MoveLine("send HW_MISALIGNED event to follower", Ms(30123));
     },
     {}},
    {"a loss reported 121 ms after it began",
     [](Game& g) {
       g.Move(Ms(30100), 0x08, Ms(30121));
       g.MoveLine("send HW_MISALIGNED event to follower", Ms(30124));
     },
     {Invariant::kLossReported}},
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
       g.Line(Ms(29003), "send HW_MISALIGNED event to follower");
       g.Drop(Ms(30100), 0x08);
     },
     {}},
    // 4. other colour
    {"0x01 with the other colour in view for a second",
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{909, 0, 0});
       g.Spi(51 * kS, 0x01);
       g.Line(Ms(51004), "sending HW_BEACON event to follower");
     },
     {Invariant::kOtherColour}},
    {"0x01 just after a switch to the other colour",
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{909, 0, 0});
       g.Spi(Ms(50003), 0x01);
       g.Line(Ms(50007), "sending HW_BEACON event to follower");
     },
     {}},
    {"0x01 after a loss with only the other colour since",
     [](Game& g) {
       g.scenario.stimuli[6].action = Beacon{909, 0, 0};
       g.Move(Ms(31002), 0x01, Ms(31003));
     },
     {Invariant::kOtherColour}},
    {"0x01 after a loss, a repeated 0x08 between, the own colour back",
     [](Game& g) {
       g.Spi(Ms(30600), 0x08);
       g.Line(Ms(30603), "send HW_MISALIGNED event to follower");
     },
     {}},
    {"0x01 soon after the other colour with a dropout gap took over, only it since the 0x08",
     [](Game& g) {  // the 0x08 of a gap the dropouts made: the firmware restarted its window there
       g.Stimulate(Ms(50000), Beacon{909, 0, 0.5});
       g.Spi(Ms(50020), 0x08);
       g.Line(Ms(50023), "send HW_MISALIGNED event to follower");
       g.Spi(Ms(50040), 0x01);
       g.Line(Ms(50044), "sending HW_BEACON event to follower");
     },
     {Invariant::kOtherColour}},
    {"0x01 a second into a source between the bands",
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{3000, 0.01, 0});
       g.Spi(51 * kS, 0x01);
       g.Line(Ms(51004), "sending HW_BEACON event to follower");
     },
     {Invariant::kOtherColour}},
    {"0x01 4 ms after the own beacon gave way to chatter",
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{500000, 0.5, 0});
       g.Spi(Ms(50004), 0x01);
       g.Line(Ms(50008), "sending HW_BEACON event to follower");
     },
     {}},
    {"0x01 6 ms after the own beacon gave way to chatter",
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{500000, 0.5, 0});
       g.Spi(Ms(50006), 0x01);
       g.Line(Ms(50010), "sending HW_BEACON event to follower");
     },
     {Invariant::kOtherColour}},
    {"0x01 64 ms into the other colour missing half its pulses",  // 59 periods of 1.1 ms, and 5 ms
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{909, 0, 0.5});
       g.Spi(Ms(50069), 0x01);
       g.Line(Ms(50073), "sending HW_BEACON event to follower");
     },
     {}},
    {"0x01 71 ms into the other colour missing half its pulses",
     [](Game& g) {
       g.Stimulate(50 * kS, Beacon{909, 0, 0.5});
       g.Spi(Ms(50071), 0x01);
       g.Line(Ms(50075), "sending HW_BEACON event to follower");
     },
     {Invariant::kOtherColour}},
    {"the eyes show red 30 ms into a blue beacon missing 30 %",  // 36 periods, and 5 ms
     [](Game& g) {
       g.Stimulate(Ms(900), Beacon{3333, 0, 0});
       g.Stimulate(Ms(971), Beacon{909, 0, 0.3});
       g.scenario.stimuli[3].action = Beacon{909, 0, 0.3};
     },
     {}},
    {"the eyes show red 101 ms into a blue beacon missing 30 %",
     [](Game& g) {
       g.Stimulate(Ms(800), Beacon{3333, 0, 0});
       g.Stimulate(Ms(900), Beacon{909, 0, 0.3});
       g.scenario.stimuli[3].action = Beacon{909, 0, 0.3};
     },
     {Invariant::kOtherColour}},
    {"the eyes show red with nothing red ever in view",
     [](Game& g) { g.scenario.stimuli[1].action = Beacon{909, 0, 0}; },
     {Invariant::kOtherColour}},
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
    // Each boot is a game of its own: after a reset the firmware starts again in GameIdle.
    {"a processor reset", [](Game& g) { g.Reset(70 * kS); }, {Invariant::kNoReset}},
    {"a reset, and a new game on the next push",
     [](Game& g) {
       g.Reset(70 * kS);
       g.Stimulate(80 * kS, Press{Button::kLoad, Ms(60), 0});
       g.Line(Ms(80060), "received button press from Load button");
       g.Spi(Ms(80062), 0x10);
       g.Line(Ms(80065), "sending GAME_START event to follower");
       g.Led(Ms(80501), true, false);
       g.Line(Ms(80501.5), "RED");
       g.Spi(Ms(80502), 0x01);
       g.Line(Ms(80506), "sending HW_BEACON event to follower");
     },
     {Invariant::kNoReset}},
    {"a reset that the game goes on through",  // the 0x09 comes in a boot that started no game
     [](Game& g) { g.Add(70 * kS, sim::trace::Reset{"software reset"}); }, {Invariant::kNoReset, Invariant::kGameClock}},
    {"a reset, and no 0xFF in the second after it",
     [](Game& g) {
       g.Reset(70 * kS);
       std::erase_if(g.records, [](const auto& r) { return NsOf(r) > 70 * kS && NsOf(r) < 71 * kS + 10 * kMs; });
     },
     {Invariant::kNoReset, Invariant::kQueryClock}},
    // 8. quiet after the end
    {"a 0x05 after the game end",
     [](Game& g) { g.Spi(140 * kS, 0x05); }, {Invariant::kQuietAfterEnd}},
    // 9. game lines
    {"a command's line lost", [](Game& g) { g.DropLine("send HW_LOADMODE to follower"); }, {Invariant::kGameLines}},
    {"a line of the game end lost",
     [](Game& g) { g.DropLine("WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd STATE"); }, {Invariant::kGameLines}},
    {"a push's line lost", [](Game& g) { g.DropLine("received button press from Dunk button"); }, {Invariant::kGameLines}},
    {"the team colour's line lost", [](Game& g) { g.DropLine("RED"); }, {Invariant::kGameLines}},
    {"a command's line 1 s after its byte",
     [](Game& g) {
       g.DropLine("send HW_LOADMODE to follower");
       g.Line(Ms(21121), "send HW_LOADMODE to follower");
     },
     {}},
    {"a command's line 1.001 s after its byte",
     [](Game& g) {
       g.DropLine("send HW_LOADMODE to follower");
       g.Line(Ms(21122), "send HW_LOADMODE to follower");
     },
     {Invariant::kGameLines}},
    {"one line for two target reports in Dunking",
     [](Game& g) {
       g.Drop(Ms(12150), 0xFF);
       g.Spi(Ms(12150), 0xFF, 0x04);
     },
     {Invariant::kGameLines}},
    {"Loading's misalignment line in Dunking",
     [](Game& g) {
       g.DropLine("send HW_MISALIGNED event to follower");
       g.Line(Ms(30103), "sending HW_MISALIGNED to follower");
     },
     {Invariant::kGameLines}},
    {"a target report in Loading, which prints nothing",
     [](Game& g) {
       g.Drop(Ms(5050), 0xFF);
       g.Spi(Ms(5050), 0xFF, 0x04);
     },
     {}},
    {"a target report 5 ms before the 0x09 without its line",
     [](Game& g) {
       g.Drop(Ms(138550), 0xFF);
       g.Spi(Ms(138550), 0xFF, 0x04);
       g.Move(Ms(138562), 0x09, Ms(138555));
     },
     {}},
    {"a target report 6 ms before the 0x09 without its line",
     [](Game& g) {
       g.Drop(Ms(138550), 0xFF);
       g.Spi(Ms(138550), 0xFF, 0x04);
       g.Move(Ms(138562), 0x09, Ms(138556));
     },
     {Invariant::kGameLines}},
    {"a line not yet due when the run stops",
     [](Game& g) {
       g.DropLine("send HW_LOADMODE to follower");
       g.end_ns = Ms(21100);
       std::erase_if(g.records, [&](const auto& r) { return NsOf(r) > g.end_ns; });
     },
     {}},
};

// Compares as text so that a failure prints the names of the invariants. The sets are ordered, so
// equal sets give equal strings.
std::string Names(const std::set<Invariant>& invariants) {
  std::string names;
  for (Invariant invariant : invariants) names += std::string(sim::soak::NameOf(invariant)) + "; ";
  return names.empty() ? "none" : names;
}

TEST(MatchInvariants, EachFaultBreaksItsInvariantAndNothingElse) {
  for (const Case& c : kCases) {
    // Each row needs its own game, because a fault may change the scenario, the records and
    // end_ns.
    Game game;
    c.fault(game);
    EXPECT_EQ(Names(game.Broken()), Names(c.broken)) << c.name;
  }
}

TEST(MatchInvariants, ABreachSaysWhatWasExpectedAndWhen) {
  Game game;
  game.Drop(Ms(30100), 0x08);
  // CheckMatch is called directly here, without the sort that Broken does.
  std::stable_sort(game.records.begin(), game.records.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  const auto breaches = sim::soak::CheckMatch(game.scenario, game.records, kClocks, game.end_ns);
  ASSERT_EQ(breaches.size(), 1u);
  // The breach is dated at the loss itself, while its text gives the deadline, 30 s + 120 ms =
  // 30.12 s. The 1000.0 ms run until the beacon's return at 31 s.
  EXPECT_EQ(breaches[0].at_ns, 30 * kS);
  EXPECT_EQ(breaches[0].what,
            "beacon lost at 30.000000 s for 1000.0 ms while aligned (0x01 at 1.002000 s): no 0x08 by 30.120000 s");
}

}  // namespace
