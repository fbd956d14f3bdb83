// Scenario files: what a good one gives, and how a bad one is refused.
#include <gmock/gmock.h>

#include "sim/scenario/scenario.h"

namespace {

using sim::scenario::ParseText;

// Follows one valid scenario from text to fields. Times come out in nanoseconds, and stimuli and
// expectations keep the order of the file, which the indices below rely on.
TEST(ScenarioParse, TheDocumentedExample) {
  const auto result = ParseText(R"(
name: red team, one dunk
duration: 140 s
follower: {answer: 0x00}
stimuli:
  - {at: 0.5 s, press: load, hold: 30 ms, bounce: 2 ms}
  - {at: 2 s, beacon: 3333 Hz}
  - {at: 5 s, press: dunk, hold: 150 ms}
  - {at: 8 s, follower: {answer: 0x04, count: 3}}
  - {at: 9 s, key: "q"}
  - {at: 9 s, beacon: off}
expect:
  - {spi: 0x10, within: [0.5 s, 0.6 s]}
  - {console: "sending GAME_START event to follower\r", before: 1 s}
  - {servo: 4, width_us: 2250, within: [5 s, 10 s]}
  - {led: red, at: 3 s}
  - {reset: true, never: true}
)",
                                "example.yaml");
  // An ASSERT, because the next line dereferences the scenario; the parser's message is printed if
  // there is none.
  ASSERT_TRUE(result.scenario) << result.error;
  const auto& s = *result.scenario;
  EXPECT_EQ(s.name, "red team, one dunk");
  // 140 s is 140 x 10^9 ns, more than 32 bits can hold.
  EXPECT_EQ(s.duration_ns, 140'000'000'000ull);
  // Stops the test before the indexing below could run past the end. If an element holds another
  // kind than expected, std::get throws and the test fails too.
  ASSERT_EQ(s.stimuli.size(), 6u);
  const auto& press = std::get<sim::scenario::Press>(s.stimuli[0].action);
  EXPECT_EQ(press.button, sim::scenario::Button::kLoad);
  EXPECT_EQ(press.hold_ns, 30'000'000u);
  EXPECT_EQ(press.bounce_ns, 2'000'000u);
  // Comparing doubles for equality is sound here, since 3333 has an exact representation.
  EXPECT_EQ(std::get<sim::scenario::Beacon>(s.stimuli[1].action).hz, 3333.0);
  EXPECT_EQ(std::get<sim::scenario::FollowerAnswer>(s.stimuli[3].action).answer, 0x04);
  EXPECT_EQ(std::get<sim::scenario::FollowerAnswer>(s.stimuli[3].action).count, 3u);
  EXPECT_EQ(std::get<sim::scenario::Keys>(s.stimuli[4].action).bytes, "q");
  // `off` is not an action of its own but a beacon of frequency 0. This stimulus shares the time 9
  // s with the key before it: equal times are accepted, only a step backwards is refused.
  EXPECT_EQ(std::get<sim::scenario::Beacon>(s.stimuli[5].action).hz, 0.0);
  ASSERT_EQ(s.expectations.size(), 5u);
  EXPECT_EQ(std::get<sim::scenario::SpiExpect>(s.expectations[0].what).mosi, 0x10);
  // The first time of `within` becomes the start of the window: 0.5 s is 500,000,000 ns.
  EXPECT_EQ(s.expectations[0].when.from_ns, 500'000'000u);
  // In the raw string above, `\r` is a backslash and an r, which YAML's double quotes turn into a
  // carriage return. The literal here holds the carriage return itself.
  EXPECT_EQ(std::get<sim::scenario::ConsoleExpect>(s.expectations[1].what).text,
            "sending GAME_START event to follower\r");
  // `before` sets the end of the window, as the second time of `within` does.
  EXPECT_EQ(s.expectations[1].when.to_ns, 1'000'000'000u);
  EXPECT_TRUE(s.expectations[3].when.at);
  EXPECT_TRUE(s.expectations[4].never);
  EXPECT_EQ(s.stimuli[2].where.line, 8);
}

// The position names the offending part as closely as it can. In `duration: 10 parsecs` the value
// starts at column 11, in a stimulus the value of `at` starts at column 10, and a missing
// duration, which stands nowhere, is reported at 1:1.
TEST(ScenarioParse, BadFilesAreRefusedWithFileLineColumnAndWhatWasExpected) {
  const struct {
    const char* text;
    // Part of the message, not always its start: some rows give the position as well, others only
    // the words that matter.
    const char* error;
  } cases[] = {
      {"duration: 1 s\nstimuli: [ {at: 1 s, press: dunk\n", "bad.yaml:3:1: not valid YAML: a mapping in { } is not closed"},
      {"duration: 1 s\ncolour: red\n", "bad.yaml:2:1: unknown key \"colour\" in a scenario; expected one of:"},
      {"duration: 10 parsecs\n", "bad.yaml:1:11: the duration: unknown unit \"parsecs\""},
      {"duration: 10\n", "bad.yaml:1:11: the duration: duration \"10\" needs a unit"},
      {"name: x\n", "bad.yaml:1:1: a scenario needs duration: TIME"},
      {"duration: 5 s\nstimuli:\n  - {at: 2 s, key: a}\n  - {at: 1 s, key: b}\n",
       "bad.yaml:4:10: time goes backwards: this stimulus comes before the one above it"},
      {"duration: 5 s\nstimuli:\n  - {at: 6 s, key: a}\n", "bad.yaml:3:10: this stimulus comes after the scenario's duration"},
      {"duration: 5 s\nstimuli:\n  - {at: 1 s, press: both}\n", "bad.yaml:3:22: expected a button: dunk or load"},
      {"duration: 5 s\nstimuli:\n  - {at: 1 s, follower: {answer: 0x100}}\n", "an answer byte must be 0 to 255, got 0x100"},
      {"duration: 5 s\nstimuli:\n  - {at: 1 s, beacon: 3333}\n", "expected a beacon frequency such as \"3333 Hz\" or off"},
      {"duration: 5 s\nstimuli:\n  - {at: 1 s, beacon: 1 kHz, jitter: 2}\n", "the jitter (a fraction of a period) must be 0 to 0.5"},
      {"duration: 5 s\nstimuli:\n  - {at: 1 s, press: dunk, key: q}\n", "exactly one of press, beacon, follower, key or reset"},
      {"duration: 5 s\nstimuli:\n  - {at: 1 s, press: dunk, colour: red}\n", "unknown key \"colour\" in a press"},
      {"duration: 5 s\nexpect:\n  - {servo: 3, width_us: 500, at: 1 s}\n", "no servo on OC3"},
      {"duration: 5 s\nexpect:\n  - {led: green, at: 1 s}\n", "expected an eye colour: red, blue or off, got \"green\""},
      {"duration: 5 s\nexpect:\n  - {led: red, before: 1 s}\n", "a state is checked at one moment: give at: TIME"},
      // A state has no "never": the servo's would have been checked as if it were not there.
      {"duration: 5 s\nexpect:\n  - {servo: 4, width_us: 500, at: 1 s, never: true}\n",
       "bad.yaml:3:47: never does not apply to a state; give a window instead of at"},
      {"duration: 5 s\nexpect:\n  - {reset: false}\n", "bad.yaml:3:13: reset: false would still look for a reset"},
      {"duration: 5 s\nexpect:\n  - {reset: 1}\n", "bad.yaml:3:13: expected reset: true, got \"1\""},
      {"duration: 5 s\nexpect:\n  - {spi: 0x10, within: [2 s, 1 s]}\n", "the window ends before it starts"},
      {"duration: 5 s\nexpect:\n  - {spi: 0x10, after: 3 s, before: 2 s}\n", "bad.yaml:3:5: the window ends before it starts"},
      {"- a\n- b\n", "bad.yaml:1:1: expected a scenario: a mapping"},
      {"", "bad.yaml:1:1: expected a scenario: a mapping"},
      {"duration: 5 s\nduration: 50 s\n", "bad.yaml:2:1: the key \"duration\" is given twice in a scenario"},
      {"duration: 5 s\nstimuli:\n  - {at: 1 s, press: dunk, hold: 1 s, hold: 2 s}\n",
       "bad.yaml:3:39: the key \"hold\" is given twice in a press"},
  };
  for (const auto& c : cases) {
    const auto result = ParseText(c.text, "bad.yaml");
    EXPECT_FALSE(result.scenario) << c.text;
    // A substring is enough, so the tail of a message, such as the list of allowed keys, can grow
    // without a change here.
    EXPECT_THAT(result.error, ::testing::HasSubstr(c.error)) << c.text;
    // Holds the rows that leave out their position to the common form of file, line and column.
    EXPECT_THAT(result.error, ::testing::MatchesRegex("bad\\.yaml:[0-9]+:[0-9]+: .*")) << c.text;
  }
}

// A whole run decides every expectation, so one that no run of the scenario could see is
// refused, pointing at the time that puts it out of reach; one that overlaps the run is not.
TEST(ScenarioParse, AnExpectationOutsideTheDurationIsRefused) {
  // The rows sit on both sides of the 5 s limit. A window that opens at exactly 5 s is refused, as
  // nothing can happen in it, while a state at exactly 5 s is accepted because the end itself can
  // be looked at. A window that opens in time may close after the end.
  const struct {
    const char* expect;
    const char* error;  // empty: accepted
  } cases[] = {
      {"{spi: 0x10, within: [6 s, 7 s]}", "3:26: this window starts after the end of the scenario (duration 5 s)"},
      {"{spi: 0x10, after: 6 s}", "3:24: this window starts after the end of the scenario"},
      {"{reset: true, never: true, after: 5 s}", "3:39: this window starts at the end of the scenario (duration 5 s)"},
      {"{console: ok, after: 6 s, before: 7 s}", "3:26: this window starts after the end"},
      {"{spi: 0x10, at: 5.001 s}", "3:21: this window starts after the end"},
      {"{led: red, at: 5.001 s}", "3:20: this moment is after the end of the scenario (duration 5 s)"},
      {"{servo: 4, width_us: 500, at: 6 s}", "3:35: this moment is after the end"},
      {"{spi: 0x10, at: 5 s}", ""},  // the half millisecond before the end
      {"{spi: 0x10, within: [4 s, 9 s]}", ""},
      {"{spi: 0x10, before: 9 s}", ""},
      {"{led: red, at: 5 s}", ""},  // the state at the end
  };
  for (const auto& c : cases) {
    const auto result = ParseText(std::string("duration: 5 s\nexpect:\n  - ") + c.expect + "\n", "late.yaml");
    if (*c.error == '\0') {
      EXPECT_TRUE(result.scenario) << c.expect << ": " << result.error;
    } else {
      EXPECT_FALSE(result.scenario) << c.expect;
      // StartsWith, unlike a substring match, also pins the line and column.
      EXPECT_THAT(result.error, ::testing::StartsWith(std::string("late.yaml:") + c.error)) << c.expect;
    }
  }
}

// Found by fuzz_scenario: a console text that is not UTF-8 made the expectation checker
// throw after the whole run (the process aborted). Such a text could never match (the
// console's bytes are matched as code points), so it is refused where it stands; other
// values keep their bytes (a key stimulus types them as they are).
TEST(ScenarioParse, AConsoleTextThatIsNotUtf8IsRefused) {
  const char* const refused[] = {
      "caf\xe9",            // a Latin-1 byte
      "\xc3\x28",           // a lead byte without its continuation
      "\xed\xa0\x80",       // a surrogate
      "\xc0\xaf",           // an overlong form
      "\xf4\x90\x80\x80",   // past U+10FFFF
  };
  for (const char* text : refused) {
    // The bytes go unescaped between double quotes, so the YAML reader has to let them through for
    // the console check to see them. Column 15 is the opening quote of the text, not the bad byte;
    // the message names the byte.
    const auto result = ParseText(std::string("duration: 1 s\nexpect:\n  - {console: \"") + text + "\"}\n", "bad.yaml");
    EXPECT_FALSE(result.scenario) << text;
    EXPECT_THAT(result.error, ::testing::StartsWith("bad.yaml:3:15: a console text is UTF-8 text; byte 0x")) << text;
  }
  // The key holds two bytes that are not UTF-8 and must still be accepted. The console text mixes
  // raw UTF-8 bytes with `\x9a`, which the doubled backslash leaves for YAML to decode.
  const auto accepted = ParseText("duration: 1 s\nstimuli:\n  - {at: 0 s, key: \"\x80\xff\"}\n"
                                  "expect:\n  - {console: \"\xe2\x82\xac \\x9a\"}\n",
                                  "good.yaml");
  ASSERT_TRUE(accepted.scenario) << accepted.error;
  EXPECT_EQ(std::get<sim::scenario::Keys>(accepted.scenario->stimuli[0].action).bytes, "\x80\xff");
  // YAML's `\x9a` names the code point U+009A, not a byte, so it arrives as its two-byte UTF-8
  // form C2 9A. A lone byte 9A would not be valid UTF-8.
  EXPECT_EQ(std::get<sim::scenario::ConsoleExpect>(accepted.scenario->expectations[0].what).text, "\xe2\x82\xac \xc2\x9a");
}

// A refusal is one line whatever the file holds: control characters that a value or the
// file's name brings into the message are escaped.
TEST(ScenarioParse, ARefusalIsOneLineWhateverTheValuesHold) {
  // In the value rows the file holds a YAML escape, the parser decodes it to a real control
  // character, and the message must escape it again. In the last row the newline comes from the
  // file's name.
  const struct {
    const char* text;
    const char* name;
    const char* error;
  } cases[] = {
      {"duration: \"1\\n s\"\n", "bad.yaml", "bad.yaml:1:11: the duration: unknown unit \"\\n s\" in \"1\\n s\""},
      {"duration: 1 s\nstimuli:\n  - {at: 1 s, press: \"du\\r\\tnk\"}\n", "bad.yaml",
       "bad.yaml:3:22: expected a button: dunk or load, got \"du\\r\\tnk\""},
      {"duration: \"\\x01 s\"\n", "bad.yaml", "bad.yaml:1:11: the duration: expected a duration such as \"140 s\" or \"30 ms\", got \"\\x01 s\""},
      {"colour: red\n", "two\nlines.yaml", "two\\nlines.yaml:1:1: unknown key \"colour\""},
  };
  for (const auto& c : cases) {
    const auto result = ParseText(c.text, c.name);
    EXPECT_FALSE(result.scenario) << c.text;
    // The doubled backslashes in the table stand for one backslash in the message, so a newline is
    // expected as the two characters `\n`.
    EXPECT_THAT(result.error, ::testing::StartsWith(c.error)) << c.text;
    // Looks through the whole message, including what follows the prefix checked above.
    EXPECT_THAT(result.error, ::testing::Not(::testing::ContainsRegex("[\r\n\t]"))) << c.text;
  }
}

// /dev/zero never reaches an end, so this returns only if the reader stops by itself once it
// passes its limit. Reading to the end first and checking the size afterwards would not finish.
TEST(ScenarioParse, AFileLargerThanAnyScenarioIsRefusedUnread) {
  const auto endless = sim::scenario::ParseFile("/dev/zero");
  EXPECT_FALSE(endless.scenario);
  // The refusal concerns the file as a whole, so it carries no line or column.
  EXPECT_EQ(endless.error, "/dev/zero: the scenario file is larger than 16 MiB; a scenario is a few kilobytes");
}

TEST(ScenarioParse, UnreadableFile) {
  const auto result = sim::scenario::ParseFile("/nonexistent/scenario.yaml");
  EXPECT_FALSE(result.scenario);
  EXPECT_EQ(result.error, "/nonexistent/scenario.yaml: cannot read the scenario file: No such file or directory");
  // A directory needs a case of its own because on Linux it can be opened for reading and fails
  // only when it is read. The path is used as TempDir gives it, since the message repeats it
  // unchanged.
  const std::string directory = ::testing::TempDir();
  EXPECT_EQ(sim::scenario::ParseFile(directory).error, directory + ": cannot read the scenario file: it is a directory");
}

}  // namespace

namespace {

using sim::scenario::FollowerAnswer;
using sim::scenario::FollowerMode;
using sim::scenario::FollowerModeChange;
using sim::scenario::FollowerScript;
using sim::scenario::ResetPin;
using Action = decltype(sim::scenario::Stimulus::action);

// The expected action is compared whole: variants are equal only if they hold the same alternative
// with equal values, so a right value in the wrong kind fails.
TEST(ScenarioParse, FollowerModesScriptsAndTheResetPin) {
  const struct {
    const char* stimulus;
    // The short form `silent` and the long form `{answer: silent}` give the same mode change. An
    // answer without `count` has count 0, and script bytes may be decimal or hexadecimal: 4 equals
    // 0x04, and 255 is 0xFF.
    Action action;
  } cases[] = {
      {"{at: 1 s, follower: silent}", FollowerModeChange{FollowerMode::kSilent}},
      {"{at: 1 s, follower: garbage}", FollowerModeChange{FollowerMode::kGarbage}},
      {"{at: 1 s, follower: {answer: silent}}", FollowerModeChange{FollowerMode::kSilent}},
      {"{at: 1 s, follower: {answer: garbage}}", FollowerModeChange{FollowerMode::kGarbage}},
      {"{at: 1 s, follower: {answer: 0x04}}", FollowerAnswer{0x04, 0}},
      {"{at: 1 s, follower: {script: [0x00, 4, 0x04, 255]}}", FollowerScript{{0x00, 0x04, 0x04, 0xFF}}},
      {"{at: 1 s, reset: mclr}", ResetPin{}},
  };
  for (const auto& c : cases) {
    const auto result = ParseText(std::string("duration: 5 s\nstimuli:\n  - ") + c.stimulus + "\n", "f.yaml");
    ASSERT_TRUE(result.scenario) << c.stimulus << ": " << result.error;
    // `at(0)` throws if the list is empty, where plain indexing would be undefined.
    EXPECT_EQ(result.scenario->stimuli.at(0).action, c.action) << c.stimulus;
  }
}

// At power-on the follower's state is spread over three fields, not held in one action, and each
// row checks all three so that one form cannot disturb another's field.
TEST(ScenarioParse, TheFollowerAtPowerOnTakesAModeAnAnswerAndAScript) {
  const struct {
    const char* follower;
    // A byte or a script alone gives kAnswer; `silent` or `garbage` sets the mode and leaves the
    // answer at 0x00. A script can stand beside `answer: silent`, and then both the mode and the
    // bytes are kept.
    FollowerMode mode;
    uint8_t answer;
    std::vector<uint8_t> script;
  } cases[] = {
      {"silent", FollowerMode::kSilent, 0x00, {}},
      {"garbage", FollowerMode::kGarbage, 0x00, {}},
      {"{answer: garbage}", FollowerMode::kGarbage, 0x00, {}},
      {"{answer: 0x5A}", FollowerMode::kAnswer, 0x5A, {}},
      {"{script: [0x04, 0x01], answer: silent}", FollowerMode::kSilent, 0x00, {0x04, 0x01}},
      {"{script: [7]}", FollowerMode::kAnswer, 0x00, {0x07}},
  };
  for (const auto& c : cases) {
    const auto result = ParseText(std::string("duration: 5 s\nfollower: ") + c.follower + "\n", "f.yaml");
    ASSERT_TRUE(result.scenario) << c.follower << ": " << result.error;
    EXPECT_EQ(result.scenario->follower_mode, c.mode) << c.follower;
    EXPECT_EQ(result.scenario->follower_answer, c.answer) << c.follower;
    EXPECT_EQ(result.scenario->follower_script, c.script) << c.follower;
  }
}

// The two places accept different keys: `count` belongs to a stimulus with an answer byte and is
// an unknown key in the power-on follower.
TEST(ScenarioParse, MalformedFollowerAndResetFormsAreRefusedWhereTheyStand) {
  const struct {
    const char* text;
    // An unknown key is reported at the key, a bad value at the value, and a bad script byte at
    // that byte: in `{script: [0x04, 0x100]}` the list opens at column 34 and 0x100 stands at
    // column 41.
    const char* error;
  } cases[] = {
      {"stimuli:\n  - {at: 1 s, follower: mute}\n", "f.yaml:3:25: expected follower: silent, garbage, {answer: BYTE}"},
      {"stimuli:\n  - {at: 1 s, follower: {answer: silnt}}\n",
       "f.yaml:3:34: expected an answer byte, silent or garbage, got \"silnt\""},
      {"stimuli:\n  - {at: 1 s, follower: {answer: silent, count: 3}}\n", "f.yaml:3:49: count goes with an answer byte"},
      {"stimuli:\n  - {at: 1 s, follower: {script: []}}\n", "f.yaml:3:34: expected script: a list of answer bytes"},
      {"stimuli:\n  - {at: 1 s, follower: {script: 0x04}}\n", "f.yaml:3:34: expected script: a list of answer bytes"},
      {"stimuli:\n  - {at: 1 s, follower: {script: [0x04, 0x100]}}\n", "f.yaml:3:41: an answer byte must be 0 to 255"},
      {"stimuli:\n  - {at: 1 s, follower: {script: [0x04], count: 2}}\n", "f.yaml:3:25: give script or answer, not both"},
      {"stimuli:\n  - {at: 1 s, follower: {sript: [0x04]}}\n", "f.yaml:3:26: unknown key \"sript\" in the follower's answer"},
      {"stimuli:\n  - {at: 1 s, reset: power}\n", "f.yaml:3:22: expected reset: mclr (the reset pin), got \"power\""},
      {"stimuli:\n  - {at: 1 s, reset: mclr, hold: 1 ms}\n", "f.yaml:3:28: unknown key \"hold\" in a reset"},
      {"follower: [0x04]\n", "f.yaml:2:11: expected follower: silent, garbage, {answer: BYTE} or {script:"},
      {"follower: {answer: 0x04, count: 2}\n", "f.yaml:2:26: unknown key \"count\" in the follower"},
  };
  for (const auto& c : cases) {
    const auto result = ParseText(std::string("duration: 5 s\n") + c.text, "f.yaml");
    EXPECT_FALSE(result.scenario) << c.text;
    EXPECT_THAT(result.error, ::testing::StartsWith(c.error)) << c.text;
  }
}

}  // namespace
