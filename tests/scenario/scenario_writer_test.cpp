// A scenario written back as a file reads back as the same scenario.
#include <gmock/gmock.h>

#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_writer.h"
#include "sim/soak/match_generator.h"

namespace {

using namespace sim::scenario;

// Positions in the file are all a written scenario cannot give back.
Scenario WithoutPositions(Scenario scenario) {
  // Parsed items carry real lines and columns, so without this reset they could not equal items
  // built in code. The parameter is a copy; the caller's scenario keeps its positions.
  for (Stimulus& stimulus : scenario.stimuli) stimulus.where = {};
  for (Expectation& expectation : scenario.expectations) expectation.where = {};
  return scenario;
}

Scenario ReadBack(const Scenario& scenario) {
  const std::string text = WriteScenario(scenario);
  const ParseResult parsed = ParseText(text, "written.yaml");
  // This check is non-fatal because ASSERT macros need a function returning void. For a refused
  // text the caller gets a default Scenario, and the message shows what was written.
  EXPECT_TRUE(parsed.scenario) << parsed.error << "\n" << text;
  return parsed.scenario ? WithoutPositions(*parsed.scenario) : Scenario{};
}

TEST(ScenarioWriter, GeneratedMatchesReadBackTheSame) {
  for (uint64_t seed : {0ull, 1ull, 2ull, 77ull, 123456789ull, 9223372036854775807ull}) {
    const Scenario match = sim::soak::GenerateMatch(seed);
    // Only the read-back side has its positions cleared, so this also relies on GenerateMatch
    // leaving where at its default.
    EXPECT_EQ(ReadBack(match), match) << "seed " << seed;
  }
}

TEST(ScenarioWriter, EveryStimulusExpectationAndAwkwardValueReadsBackTheSame) {
  Scenario scenario;
  scenario.name = "quotes \" and \\ and: a colon, # not a comment";
  scenario.duration_ns = 140'000'000'001;  // to the nanosecond
  // A seed left unset is written as 1, as the next test shows, so 0 proves that the value itself
  // was carried over.
  scenario.seed = 0;
  scenario.follower_answer = 0xA5;
  std::string every_byte;
  // The counter is an int because an 8-bit one could not reach 256 and the loop would not end. The
  // result holds 255 bytes, with quotes, control characters and invalid UTF-8 among them.
  for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  // Values such as a hold of 30'000'001 ns fail if the writer rounds, and the two beacons at 2 s
  // check that order survives at equal times.
  scenario.stimuli = {
      {1, Press{Button::kLoad, 30'000'001, 2'000'000}, {}},
      {1'500'000'000, Press{Button::kDunk, 150'000'000, 0}, {}},
      {2'000'000'000, Beacon{3333.3333333333335, 0.0123, 0.05}, {}},
      {2'000'000'000, Beacon{1e6, 0, 0}, {}},
      {2'500'000'000, Beacon{0, 0, 0}, {}},
      {3'000'000'000, FollowerAnswer{0x04, 3}, {}},
      {3'000'000'001, FollowerAnswer{0x00, 0}, {}},
      {4'000'000'000, Keys{every_byte}, {}},
      {4'100'000'000, Keys{"q"}, {}},
      {4'200'000'000, sim::scenario::FollowerModeChange{sim::scenario::FollowerMode::kSilent}, {}},
      {4'300'000'000, sim::scenario::FollowerModeChange{sim::scenario::FollowerMode::kGarbage}, {}},
      {4'400'000'000, sim::scenario::FollowerScript{{0x00, 0x04, 0xFF}}, {}},
      {4'500'000'000, sim::scenario::ResetPin{}, {}},
  };
  scenario.follower_script = {0x04, 0x04, 0x01};
  // UINT64_MAX as the end leaves a window without an upper limit. The window from 4'999'500'000 to
  // 5'000'500'000 ns is 5 s plus and minus half a millisecond with the at flag false, unlike the
  // single moment in the entry above it.
  scenario.expectations = {
      {SpiExpect{0x10, std::nullopt}, {500'000'000, 600'000'000, false}, false, {}},
      {SpiExpect{std::nullopt, 0x04}, {8'000'000'000, UINT64_MAX, false}, false, {}},
      {SpiExpect{0x01, 0x00}, {0, 1'000'000'000, false}, true, {}},
      {ConsoleExpect{"sending GAME_START event to follower\r"}, {0, UINT64_MAX, false}, false, {}},
      {ServoExpect{4, 674.8}, {5'000'000'000, 5'000'000'000, true}, false, {}},
      {ServoExpect{1, 2250}, {4'999'500'000, 5'000'500'000, false}, false, {}},
      {LedExpect{EyeColour::kBlue}, {3'000'000'000, 3'000'000'000, true}, false, {}},
      {LedExpect{EyeColour::kOff}, {0, 0, true}, false, {}},
      {ResetExpect{}, {0, UINT64_MAX, false}, true, {}},
  };
  scenario.invariants = Invariants::kMatch;
  const Scenario back = ReadBack(scenario);
  ASSERT_EQ(back.stimuli.size(), scenario.stimuli.size());
  // Comparing item by item names the entry that differs; the final comparison adds the other
  // fields, such as name and seed.
  for (size_t i = 0; i < scenario.stimuli.size(); ++i) EXPECT_EQ(back.stimuli[i], scenario.stimuli[i]) << "stimulus " << i;
  ASSERT_EQ(back.expectations.size(), scenario.expectations.size());
  for (size_t i = 0; i < scenario.expectations.size(); ++i) {
    EXPECT_EQ(back.expectations[i], scenario.expectations[i]) << "expectation " << i;
  }
  EXPECT_EQ(back, scenario);
}

TEST(ScenarioWriter, TheWrittenFileReadsAsAPersonWouldWriteIt) {
  Scenario scenario;
  scenario.name = "one push";
  scenario.duration_ns = 3'000'000'000;
  scenario.stimuli = {{500'000'000, Press{Button::kLoad, 30'000'000, 2'500'000}, {}},
                      {1'000'000'000, Beacon{909, 0.01, 0}, {}}};
  // Units suit the value: 500'000'000 ns prints as 0.5 s, 30'000'000 as 30 ms. The beacon's zero
  // third value and the empty expectations are left out, but seed and follower appear although the
  // test does not set them.
  EXPECT_EQ(WriteScenario(scenario),
            "name: \"one push\"\n"
            "duration: 3 s\n"
            "seed: 1\n"
            "follower: {answer: 0x00}\n"
            "stimuli:\n"
            "  - {at: 0.5 s, press: load, hold: 30 ms, bounce: 2.5 ms}\n"
            "  - {at: 1 s, beacon: 909 Hz, jitter: 0.01}\n");
}

TEST(ScenarioParse, InvariantsNameASetOfChecks) {
  const ParseResult match = ParseText("duration: 1 s\ninvariants: match\n", "match.yaml");
  ASSERT_TRUE(match.scenario) << match.error;
  EXPECT_EQ(match.scenario->invariants, Invariants::kMatch);
  const ParseResult none = ParseText("duration: 1 s\n", "none.yaml");
  ASSERT_TRUE(none.scenario);
  EXPECT_EQ(none.scenario->invariants, Invariants::kNone);
  const ParseResult other = ParseText("duration: 1 s\ninvariants: all\n", "other.yaml");
  // "invariants: " takes 12 characters, so the refused value starts at column 13.
  EXPECT_EQ(other.error, "other.yaml:2:13: expected a set of invariants: match, got \"all\"");
}

}  // namespace
