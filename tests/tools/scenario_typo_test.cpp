// Mistakes in a scenario file, each refused with one line that names it: the mistyped
// key or word (and the one meant), a YAML syntax error in plain words with a hint, and
// the letter case of units and words, which does not matter where it cannot mislead.
#include <gmock/gmock.h>

#include "sim/scenario/scenario.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Parses a text that must be refused and returns its message. "t.yaml" is only the name shown in
// front of the place; no such file is opened.
std::string Refusal(const std::string& text) {
  const auto parsed = sim::scenario::ParseText(text, "t.yaml");
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void. A text
  // accepted by mistake is reported here, and the caller then compares whatever message there is.
  EXPECT_FALSE(parsed.scenario) << text;
  EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
  return parsed.error;
}

TEST(ScenarioTypos, EachMistakeNamesItselfWithItsPlace) {
  // Places are line:column, both counted from 1. In the first case the third line is "  - {at: 1
  // s, pres: load}": the brace is column 5, "at" starts at 6 and "pres" at 15, hence 3:15. A
  // message may stop early, as it is looked for as a part of the error; a new row therefore needs
  // only the words that matter.
  const struct {
    const char* text;
    const char* message;  // after "t.yaml:" when it starts with the place
  } cases[] = {
      // a mistyped action or expectation key: which key, the one meant, what is allowed
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, pres: load}\n",
       "3:15: unknown key \"pres\" in a stimulus; did you mean \"press\"?; expected one of: at, beacon, bounce,"},
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, becon: 3333 Hz}\n", "3:15: unknown key \"becon\" in a stimulus; did you mean \"beacon\"?"},
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, press: load, hodl: 30 ms}\n",
       "3:28: unknown key \"hodl\" in a press; did you mean \"hold\"?; expected one of: at, bounce, hold, press"},
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, press: load, colour: red}\n",
       "3:28: unknown key \"colour\" in a press; expected one of: "},  // nothing near it
      {"duration: 2 s\nexpect:\n  - {sip: 0x10}\n", "3:6: unknown key \"sip\" in an expectation; did you mean \"spi\"?"},
      {"duration: 2 s\nexpect:\n  - {spi: 0x10, bfore: 1 s}\n", "3:17: unknown key \"bfore\" in an SPI expectation; did you mean \"before\"?"},
      {"duration: 2 s\nexpect:\n  - {servo: 4, width: 500, at: 1 s}\n", "did you mean \"width_us\"?"},
      {"duration: 2 s\nstimuli:\n  - {ta: 1 s, key: a}\n", "3:6: unknown key \"ta\" in a stimulus; did you mean \"at\"?"},
      {"duration: 2 s\nstimuli:\n  - {Press: load, at: 1 s}\n", "3:6: unknown key \"Press\" in a stimulus; did you mean \"press\"?"},
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, follower: {anser: 4}}\n",
       "3:26: unknown key \"anser\" in the follower's answer; did you mean \"answer\"?"},
      {"duration: 2 s\nstimuli:\n  - {at:1 s, key: a}\n",
       "3:6: unknown key \"at:1 s\" in a stimulus; a blank is missing after the colon: write \"at: 1 s\""},
      {"duration:2 s\n", "1:1: expected a scenario: a mapping with name, duration, stimuli and expect; hint: a key needs a blank"},
      {"durration: 2 s\n", "1:1: unknown key \"durration\" in a scenario; did you mean \"duration\"?"},
      // a mistyped word
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, press: lod}\n",
       "3:22: expected a button: dunk or load, got \"lod\"; did you mean \"load\"?"},
      {"duration: 2 s\nexpect:\n  - {led: bleu, at: 1 s}\n", "expected an eye colour: red, blue or off, got \"bleu\"; did you mean \"blue\"?"},
      {"duration: 2 s\ninvariants: mach\n", "2:13: expected a set of invariants: match, got \"mach\"; did you mean \"match\"?"},
      // units: any case but an upper-case M
      {"duration: 2 Ms\n", "1:11: the duration: unit \"Ms\" in \"2 Ms\": M is mega; write ms for milliseconds"},
      {"duration: 2 MS\n", "M is mega"},
      {"duration: 2 parsecs\n", "1:11: the duration: unknown unit \"parsecs\""},
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, beacon: 3333 MHz}\n", "expected a beacon frequency such as \"3333 Hz\" or off"},
      // YAML syntax, in plain words with a hint
      {"duration: 2 s\nstimuli: [ {at: 1 s, key: a}\n", "3:1: not valid YAML: a list in [ ] is not closed; hint: a ']' is missing"},
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, key: a\n", "not valid YAML: a mapping in { } is not closed; hint: a '}' is missing"},
      {"duration: 2 s\nname: \"a\\qb\"\n", "2:11: not valid YAML: an unknown escape in a double-quoted text; hint: write \\\\ for a backslash"},
      {"duration: 2 s\n\tname: x\n", "2:1: not valid YAML: a tab in the indentation; hint: YAML indents with spaces only"},
      {"duration: 2 s\nname: a: b\n", "2:8: not valid YAML: a ':' where no key can start; hint: check the indentation"},
      {"duration: 2 s\nstimuli:\n  - at: 1 s\n    key: a\n   press: load\n",
       "5:4: not valid YAML: a list ends in the wrong place; hint: line up each '- ', and each key of an item, with the ones above it"},
      {"duration: 2 s\nname: [a, b]]\n", "2:13: not valid YAML: a ']' or '}' that closes nothing"},
      {"duration: 2 s\nstimuli:\n  - {at: 1 s, key: a}\n - {at: 2 s, key: b}\n",
       "4:2: not valid YAML: a mapping ends in the wrong place; hint: line up each key with the ones above it"},
  };
  for (const auto& c : cases) {
    const std::string error = Refusal(c.text);
    // A message that begins with a digit begins with its place, so the file name is put in front
    // and the place is checked too. "3:6: ..." becomes "t.yaml:3:6: ...", while "M is mega" may
    // stand anywhere in the error. The cast is needed because isdigit is undefined for negative
    // char values.
    const bool placed = std::isdigit(static_cast<unsigned char>(c.message[0]));
    EXPECT_THAT(error, HasSubstr((placed ? "t.yaml:" : "") + std::string(c.message))) << c.text;
    // MatchesRegex must match the whole error, so even a case whose message gives no place is
    // required to start with file, line and column.
    EXPECT_THAT(error, ::testing::MatchesRegex("t\\.yaml:[0-9]+:[0-9]+: .*")) << c.text;
    // The parser's own words never show.
    for (const char* raw : {"not found", "illegal", "unknown escape character", "end of map", "end of sequence"}) {
      // The list holds wordings of the YAML parser. The translated message "an unknown escape in a
      // double-quoted text" passes, because only the longer "unknown escape character" is barred.
      EXPECT_THAT(error, Not(HasSubstr(raw))) << c.text;
    }
  }
}

TEST(ScenarioTypos, LetterCaseOfUnitsAndWordsDoesNotMatter) {
  // Parses both spellings and compares the complete scenarios, so a unit read with the wrong scale
  // fails as well as one that is refused. The ASSERTs come first because an empty optional must
  // not be dereferenced; they leave only this lambda, so later pairs still run.
  const auto same = [](const std::string& upper, const std::string& lower) {
    const auto a = sim::scenario::ParseText(upper, "t.yaml");
    const auto b = sim::scenario::ParseText(lower, "t.yaml");
    ASSERT_TRUE(a.scenario) << a.error;
    ASSERT_TRUE(b.scenario) << b.error;
    EXPECT_EQ(*a.scenario, *b.scenario) << upper;
  };
  same("duration: 10 S\n", "duration: 10 s\n");
  // The M of MIN cannot be taken for mega, so upper case is accepted here, whereas "2 Ms" and "2
  // MS" are refused in the test above.
  same("duration: 1.5 MIN\n", "duration: 1.5 min\n");
  // Only an upper-case M in front of the second is ambiguous; the S may have either case.
  same("duration: 2 s\nstimuli:\n  - {at: 30 mS, key: a}\n", "duration: 2 s\nstimuli:\n  - {at: 30 ms, key: a}\n");
  same("duration: 2 s\nstimuli:\n  - {at: 30 US, key: a}\n", "duration: 2 s\nstimuli:\n  - {at: 30 us, key: a}\n");
  // The bytes C2 B5 are the micro sign in UTF-8, accepted as another spelling of the u in us. The
  // escape ends by itself before the 's', which is no hex digit, so this literal needs no split.
  same("duration: 2 s\nstimuli:\n  - {at: 30 \xC2\xB5s, key: a}\n", "duration: 2 s\nstimuli:\n  - {at: 30 us, key: a}\n");
  same("duration: 2 s\nstimuli:\n  - {at: 7 NS, key: a}\n", "duration: 2 s\nstimuli:\n  - {at: 7 ns, key: a}\n");
  // Covers frequencies and the word off together. K has no second meaning as M has, so 0.909 KHZ
  // equals 0.909 kHz.
  same("duration: 2 s\nstimuli:\n  - {at: 1 s, beacon: 3333 hz}\n  - {at: 1.5 s, beacon: 0.909 KHZ}\n  - {at: 2 s, beacon: OFF}\n",
       "duration: 2 s\nstimuli:\n  - {at: 1 s, beacon: 3333 Hz}\n  - {at: 1.5 s, beacon: 0.909 kHz}\n  - {at: 2 s, beacon: off}\n");
  same("duration: 2 s\nstimuli:\n  - {at: 1 s, press: Dunk}\n", "duration: 2 s\nstimuli:\n  - {at: 1 s, press: dunk}\n");
  // The eye colour and the YAML boolean are both tried in another case: RED must give the same
  // expectation as red, and True the same as true.
  same("duration: 2 s\nexpect:\n  - {led: RED, at: 1 s}\n  - {reset: true, never: True}\n",
       "duration: 2 s\nexpect:\n  - {led: red, at: 1 s}\n  - {reset: true, never: true}\n");
  // The value of a top-level key follows the same rule. Keys themselves do not: "Press" is an
  // unknown key in the test above.
  same("duration: 2 s\ninvariants: Match\n", "duration: 2 s\ninvariants: match\n");
}

}  // namespace
