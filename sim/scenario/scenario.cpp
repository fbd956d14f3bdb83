#include "sim/scenario/scenario.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>
#include <sstream>

#include "sim/core/duration.h"
#include "sim/core/utf8.h"
#include "sim/scenario/edit_distance.h"

namespace sim::scenario {
namespace {

// Thrown inside the parser only, turned into the one-line message at its edge.
struct Refusal {
  Location where;
  std::string message;
};

Location Where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();  // -1 for a node that is not in the text (an empty file)
  return Location{std::max(mark.line, 0) + 1, std::max(mark.column, 0) + 1};
}

[[noreturn]] void Refuse(const YAML::Node& node, const std::string& message) { throw Refusal{Where(node), message}; }

std::string Describe(const YAML::Node& node) {
  if (node.IsScalar()) return "\"" + node.Scalar() + "\"";
  if (node.IsSequence()) return "a list";
  if (node.IsMap()) return "a mapping";
  return "nothing";
}

// YAML keeps the first of two equal keys and drops the other without a word: a key given
// twice is refused, so that no setting of the file is silently ignored.
void OnlyKeys(const YAML::Node& map, const std::set<std::string>& allowed, const std::string& what) {
  std::set<std::string> seen;
  for (const auto& entry : map) {
    const std::string key = entry.first.as<std::string>();
    if (!seen.insert(key).second) Refuse(entry.first, "the key \"" + key + "\" is given twice in " + what);
    if (allowed.count(key) != 0) continue;
    std::string list;
    for (const std::string& name : allowed) list += (list.empty() ? "" : ", ") + name;
    // "at:1 s" is one plain text to YAML: a key and its value with no blank after the colon.
    if (const size_t colon = key.find(':'); colon != std::string::npos && allowed.count(key.substr(0, colon)) != 0) {
      Refuse(entry.first, "unknown key \"" + key + "\" in " + what + "; a blank is missing after the colon: write \"" +
                              key.substr(0, colon) + ": " + key.substr(colon + 1) + "\"");
    }
    const std::string meant = NearestWord(key, {allowed.begin(), allowed.end()});
    Refuse(entry.first, "unknown key \"" + key + "\" in " + what +
                            (meant.empty() ? "" : "; did you mean \"" + meant + "\"?") + "; expected one of: " + list);
  }
}

const YAML::Node& Scalar(const YAML::Node& node, const std::string& what) {
  if (!node.IsScalar()) Refuse(node, "expected " + what + ", got " + Describe(node));
  return node;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An enumerated word (a button, a colour, off, true), in any letter case; the refusal
// names the allowed words, and the one meant when the word is near it.
std::string Word(const YAML::Node& node, const std::vector<std::string>& words, const std::string& what) {
  std::string allowed;
  for (size_t i = 0; i < words.size(); ++i) allowed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  const std::string text = Scalar(node, what + ": " + allowed).Scalar();
  const std::string lower = Lower(text);
  for (const std::string& word : words) {
    if (lower == word) return word;
  }
  const std::string meant = NearestWord(text, words);
  Refuse(node, "expected " + what + ": " + allowed + ", got \"" + text + "\"" +
                   (meant.empty() ? "" : "; did you mean \"" + meant + "\"?"));
}

uint64_t Duration(const YAML::Node& node, const std::string& what) {
  const ParsedDuration parsed = ParseDuration(Scalar(node, what).Scalar());
  if (!parsed.error.empty()) Refuse(node, what + ": " + parsed.error);
  return parsed.nanoseconds;
}

long long Integer(const YAML::Node& node, const std::string& what, long long low, long long high) {
  const std::string& text = Scalar(node, what).Scalar();
  size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used, 0);  // 0x10, 16, 020
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size()) Refuse(node, "expected " + what + ", got \"" + text + "\"");
  if (value < low || value > high) {
    Refuse(node, what + " must be " + std::to_string(low) + " to " + std::to_string(high) + ", got " + text);
  }
  return value;
}

double Number(const YAML::Node& node, const std::string& what, double low, double high) {
  const std::string& text = Scalar(node, what).Scalar();
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !std::isfinite(value)) {
    Refuse(node, "expected " + what + ", got \"" + text + "\"");
  }
  if (value < low || value > high) {
    std::ostringstream range;
    range << what << " must be " << low << " to " << high << ", got " << text;
    Refuse(node, range.str());
  }
  return value;
}

double Frequency(const YAML::Node& node) {
  const std::string& text = Scalar(node, "a beacon frequency such as \"3333 Hz\" or off").Scalar();
  if (Lower(text) == "off") return 0;
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    used = 0;
  }
  std::string unit = used == 0 ? "" : text.substr(used);
  while (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
  double scale = 0;
  // Any letter case: no other unit of this scale reads like hz or khz (mHz and MHz are not taken).
  if (Lower(unit) == "hz") scale = 1;
  else if (Lower(unit) == "khz") scale = 1000;
  if (used == 0 || scale == 0) Refuse(node, "expected a beacon frequency such as \"3333 Hz\" or off, got \"" + text + "\"");
  value *= scale;
  if (!(value > 0) || value > 1e6) Refuse(node, "beacon frequency must be above 0 and at most 1 MHz, got " + text);
  return value;
}

Window WhenOf(const YAML::Node& map, uint64_t duration_ns, bool state) {
  Window window;
  int given = 0;
  Location start = Where(map);  // where the window's start is written, for the message
  if (map["within"]) {
    const YAML::Node& range = map["within"];
    if (!range.IsSequence() || range.size() != 2) Refuse(range, "expected within: [FROM, TO], two durations");
    start = Where(range[0]);
    window.from_ns = Duration(range[0], "the start of the window");
    window.to_ns = Duration(range[1], "the end of the window");
    if (window.to_ns < window.from_ns) Refuse(range, "the window ends before it starts");
    ++given;
  }
  if (map["before"]) {
    window.to_ns = Duration(map["before"], "a time");
    ++given;
  }
  if (map["after"]) {
    start = Where(map["after"]);
    window.from_ns = Duration(map["after"], "a time");
    ++given;
  }
  if (map["at"]) {
    start = Where(map["at"]);
    window.from_ns = window.to_ns = Duration(map["at"], "a time");
    window.at = true;
    ++given;
  }
  if (given > 1 && !(given == 2 && map["before"] && map["after"])) {
    Refuse(map, "give one of within, before, after or at (before and after may go together)");
  }
  if (state && !window.at) Refuse(map, "a state is checked at one moment: give at: TIME");
  if (!state && window.at) {
    // An event "at" a time: within half a millisecond of it.
    window.from_ns = window.from_ns >= 500'000 ? window.from_ns - 500'000 : 0;
    window.to_ns += 500'000;
    window.at = false;
  }
  if (window.to_ns < window.from_ns) Refuse(map, "the window ends before it starts");
  // A full run decides every expectation, so each must lie at least partly inside the run:
  // a state at a moment up to its end, an event window that opens before its end.
  const std::string end = "the end of the scenario (duration " + FormatDuration(duration_ns) + ")";
  if (state && window.from_ns > duration_ns) {
    throw Refusal{start, "this moment is after " + end + ": no run of it reaches that moment"};
  }
  if (!state && window.from_ns >= duration_ns) {
    throw Refusal{start, "this window starts " + std::string(window.from_ns == duration_ns ? "at " : "after ") + end +
                             ": no run of it can see the event"};
  }
  return window;
}

// `silent` or `garbage`; nothing for any other node.
std::optional<FollowerMode> ModeWord(const YAML::Node& node) {
  if (!node.IsScalar()) return std::nullopt;
  if (node.Scalar() == "silent") return FollowerMode::kSilent;
  if (node.Scalar() == "garbage") return FollowerMode::kGarbage;
  return std::nullopt;
}

// An answer byte where silent or garbage may stand too.
uint8_t AnswerByte(const YAML::Node& node) {
  const std::string& text = Scalar(node, "an answer byte, silent or garbage").Scalar();
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
    Refuse(node, "expected an answer byte, silent or garbage, got \"" + text + "\"");
  }
  return static_cast<uint8_t>(Integer(node, "an answer byte", 0, 255));
}

constexpr size_t kMaxScriptAnswers = 1'000'000;

std::vector<uint8_t> Script(const YAML::Node& node) {
  if (!node.IsSequence() || node.size() == 0) {
    Refuse(node, "expected script: a list of answer bytes, one per transfer, such as [0x00, 0x04], got " + Describe(node));
  }
  if (node.size() > kMaxScriptAnswers) Refuse(node, "a script holds at most " + std::to_string(kMaxScriptAnswers) + " answers");
  std::vector<uint8_t> answers;
  answers.reserve(node.size());
  for (const YAML::Node& answer : node) answers.push_back(static_cast<uint8_t>(Integer(answer, "an answer byte", 0, 255)));
  return answers;
}

// A follower stimulus: silent, garbage, {answer: BYTE|silent|garbage, count: N} or {script: [...]}.
std::variant<FollowerAnswer, FollowerModeChange, FollowerScript> FollowerChange(const YAML::Node& follower) {
  const std::string forms =
      "expected follower: silent, garbage, {answer: BYTE}, {answer: BYTE, count: N} or {script: [BYTE, ...]}";
  if (const auto mode = ModeWord(follower)) return FollowerModeChange{*mode};
  if (!follower.IsMap()) Refuse(follower, forms + ", got " + Describe(follower));
  OnlyKeys(follower, {"answer", "count", "script"}, "the follower's answer");
  if (follower["script"]) {
    if (follower["answer"] || follower["count"]) {
      Refuse(follower, "give script or answer, not both: after its script the follower answers as before");
    }
    return FollowerScript{Script(follower["script"])};
  }
  if (!follower["answer"]) Refuse(follower, forms);
  if (const auto mode = ModeWord(follower["answer"])) {
    if (follower["count"]) Refuse(follower["count"], "count goes with an answer byte; silent and garbage last until the next change");
    return FollowerModeChange{*mode};
  }
  FollowerAnswer answer{AnswerByte(follower["answer"]), 0};
  if (follower["count"]) answer.count = static_cast<uint32_t>(Integer(follower["count"], "a transfer count", 1, 1'000'000));
  return answer;
}

// The actions a stimulus takes, each with the keys it allows besides `at` and its own.
struct StimulusForm {
  std::string action;
  std::string what;  // as messages name it
  std::set<std::string> options;
};

const std::vector<StimulusForm>& StimulusForms() {
  static const std::vector<StimulusForm> forms = {{"press", "a press", {"hold", "bounce"}},
                                                  {"beacon", "a beacon change", {"jitter", "dropout"}},
                                                  {"follower", "a follower change", {}},
                                                  {"key", "a key stroke", {}},
                                                  {"reset", "a reset", {}}};
  return forms;
}

Stimulus ParseStimulus(const YAML::Node& node, uint64_t duration_ns) {
  if (!node.IsMap()) Refuse(node, "expected a stimulus such as {at: 1 s, press: dunk}, got " + Describe(node));
  const StimulusForm* form = nullptr;
  int actions = 0;
  std::set<std::string> any_key = {"at"};
  std::string choices;
  for (const StimulusForm& candidate : StimulusForms()) {
    if (node[candidate.action]) form = &candidate, ++actions;
    any_key.insert(candidate.action);
    any_key.insert(candidate.options.begin(), candidate.options.end());
    const bool last = &candidate == &StimulusForms().back();
    choices += (choices.empty() ? "" : last ? " or " : ", ") + candidate.action;
  }
  // No action or no time: most likely a mistyped key (pres: load), which names itself.
  if (actions == 0 || !node["at"]) OnlyKeys(node, any_key, "a stimulus");
  if (!node["at"]) Refuse(node, "a stimulus needs at: TIME");
  Stimulus stimulus{Duration(node["at"], "the time of the stimulus"), Keys{}, Where(node)};
  if (stimulus.at_ns > duration_ns) Refuse(node["at"], "this stimulus comes after the scenario's duration");
  if (actions != 1) Refuse(node, "a stimulus needs exactly one of " + choices);
  std::set<std::string> allowed = form->options;
  allowed.insert({"at", form->action});
  OnlyKeys(node, allowed, form->what);

  if (node["press"]) {
    const std::string which = Word(node["press"], {"dunk", "load"}, "a button");
    Press press{which == "dunk" ? Button::kDunk : Button::kLoad, 150'000'000, 0};
    if (node["hold"]) press.hold_ns = Duration(node["hold"], "the hold time");
    if (node["bounce"]) press.bounce_ns = Duration(node["bounce"], "the bounce time");
    if (press.bounce_ns > press.hold_ns) Refuse(node["bounce"], "the bounce time is longer than the hold time");
    stimulus.action = press;
  } else if (node["beacon"]) {
    Beacon beacon{Frequency(node["beacon"]), 0, 0};
    if (node["jitter"]) beacon.jitter = Number(node["jitter"], "the jitter (a fraction of a period)", 0, 0.5);
    if (node["dropout"]) beacon.dropout = Number(node["dropout"], "the dropout probability", 0, 1);
    stimulus.action = beacon;
  } else if (node["follower"]) {
    std::visit([&](auto change) { stimulus.action = std::move(change); }, FollowerChange(node["follower"]));
  } else if (node["reset"]) {
    const std::string& pin = Scalar(node["reset"], "reset: mclr (the reset pin)").Scalar();
    if (pin != "mclr") Refuse(node["reset"], "expected reset: mclr (the reset pin), got \"" + pin + "\"");
    stimulus.action = ResetPin{};
  } else {
    const std::string& bytes = Scalar(node["key"], "the bytes to type, as a string").Scalar();
    if (bytes.empty()) Refuse(node["key"], "expected at least one byte to type");
    stimulus.action = Keys{bytes};
  }
  return stimulus;
}

// The first byte of `text` that starts no well-formed UTF-8 character, or npos.
size_t FirstNonUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string::npos;
}

Expectation ParseExpectation(const YAML::Node& node, uint64_t duration_ns) {
  if (!node.IsMap()) Refuse(node, "expected an expectation such as {spi: 0x10, before: 1 s}, got " + Describe(node));
  int kinds = 0;
  for (const char* key : {"spi", "console", "servo", "led", "reset"}) kinds += node[key] ? 1 : 0;
  if (kinds == 0) {
    OnlyKeys(node, {"spi", "miso", "console", "servo", "width_us", "led", "reset", "within", "before", "after", "at",
                    "never", "count"},
             "an expectation");
  }
  if (kinds != 1) Refuse(node, "an expectation needs exactly one of spi, console, servo, led or reset");
  Expectation expectation{ResetExpect{}, {}, false, std::nullopt, Where(node)};
  const std::set<std::string> timing = {"within", "before", "after", "at", "never", "count"};
  auto allow = [&](std::set<std::string> keys, const std::string& what) {
    keys.insert(timing.begin(), timing.end());
    OnlyKeys(node, keys, what);
  };
  bool state = false;
  if (node["spi"]) {
    allow({"spi", "miso"}, "an SPI expectation");
    SpiExpect spi;
    const YAML::Node& value = node["spi"];
    if (value.IsMap()) {
      OnlyKeys(value, {"mosi", "miso"}, "an SPI transfer");
      if (value["mosi"]) spi.mosi = static_cast<uint8_t>(Integer(value["mosi"], "a byte", 0, 255));
      if (value["miso"]) spi.miso = static_cast<uint8_t>(Integer(value["miso"], "a byte", 0, 255));
    } else {
      spi.mosi = static_cast<uint8_t>(Integer(value, "the byte the leader sends", 0, 255));
    }
    if (node["miso"]) spi.miso = static_cast<uint8_t>(Integer(node["miso"], "the follower's answer byte", 0, 255));
    expectation.what = spi;
  } else if (node["console"]) {
    allow({"console"}, "a console expectation");
    const std::string& text = Scalar(node["console"], "the text of a console line").Scalar();
    if (text.empty()) Refuse(node["console"], "expected some text to look for");
    // Matched against the console's bytes taken as code points (byte 0xE9 is U+00E9), so
    // a text that is not UTF-8 could never match.
    if (const size_t bad = FirstNonUtf8(text); bad != std::string::npos) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[bad])));
      Refuse(node["console"], std::string("a console text is UTF-8 text; byte ") + byte +
                                  " starts no character (write a console byte as \\xNN in a double-quoted string)");
    }
    expectation.what = ConsoleExpect{text};
  } else if (node["servo"]) {
    allow({"servo", "width_us"}, "a servo expectation");
    const int channel = static_cast<int>(Integer(node["servo"], "a servo channel: 1, 2 or 4", 1, 4));
    if (channel == 3) Refuse(node["servo"], "expected a servo channel: 1, 2 or 4, got 3 (no servo on OC3)");
    if (!node["width_us"]) Refuse(node, "a servo expectation needs width_us: MICROSECONDS");
    expectation.what = ServoExpect{channel, Number(node["width_us"], "a pulse width in microseconds", 0, 20000)};
    state = node["at"].IsDefined();
  } else if (node["led"]) {
    allow({"led"}, "an LED expectation");
    const std::string colour = Word(node["led"], {"red", "blue", "off"}, "an eye colour");
    expectation.what = LedExpect{colour == "red" ? EyeColour::kRed : colour == "blue" ? EyeColour::kBlue : EyeColour::kOff};
    state = true;
  } else {
    allow({"reset"}, "a reset expectation");
    expectation.what = ResetExpect{};
  }
  if (node["never"]) {
    expectation.never = Word(node["never"], {"true", "false"}, "never") == "true";
    if (expectation.never && state && std::holds_alternative<LedExpect>(expectation.what)) {
      Refuse(node["never"], "never does not apply to a state; expect the other colour instead");
    }
  }
  if (node["count"]) {
    if (state || std::holds_alternative<LedExpect>(expectation.what)) {
      Refuse(node["count"], "count applies to events, not to a state at one moment");
    }
    if (expectation.never) Refuse(node["count"], "give never or count, not both (never is count: 0)");
    expectation.count = static_cast<uint32_t>(Integer(node["count"], "how many times the event happens", 0, 1'000'000));
  }
  expectation.when = WhenOf(node, duration_ns, state);
  return expectation;
}

Scenario ParseDocument(const YAML::Node& root) {
  if (root.IsScalar() && root.Scalar().find(':') != std::string::npos) {
    Refuse(root, "expected a scenario: a mapping with name, duration, stimuli and expect; hint: a key needs a blank "
                 "after its colon (duration: 2 s)");
  }
  if (!root.IsMap()) Refuse(root, "expected a scenario: a mapping with name, duration, stimuli and expect");
  OnlyKeys(root, {"name", "duration", "seed", "follower", "stimuli", "expect", "invariants"}, "a scenario");
  Scenario scenario;
  if (root["name"]) scenario.name = Scalar(root["name"], "a name").Scalar();
  if (!root["duration"]) Refuse(root, "a scenario needs duration: TIME");
  scenario.duration_ns = Duration(root["duration"], "the duration");
  if (scenario.duration_ns == 0) Refuse(root["duration"], "the duration must be above 0");
  if (root["seed"]) scenario.seed = static_cast<uint64_t>(Integer(root["seed"], "a seed", 0, INT64_MAX));
  if (root["follower"]) {
    const YAML::Node& follower = root["follower"];
    if (const auto mode = ModeWord(follower)) {
      scenario.follower_mode = *mode;
    } else {
      if (!follower.IsMap()) {
        Refuse(follower, "expected follower: silent, garbage, {answer: BYTE} or {script: [BYTE, ...], answer: BYTE}, got " +
                             Describe(follower));
      }
      OnlyKeys(follower, {"answer", "script"}, "the follower");
      if (const YAML::Node& answer = follower["answer"]) {
        if (const auto answer_mode = ModeWord(answer)) {
          scenario.follower_mode = *answer_mode;
        } else {
          scenario.follower_answer = AnswerByte(answer);
        }
      }
      if (follower["script"]) scenario.follower_script = Script(follower["script"]);
    }
  }
  if (const YAML::Node& stimuli = root["stimuli"]) {
    if (!stimuli.IsSequence()) Refuse(stimuli, "expected stimuli: a list of {at: TIME, ...}");
    for (const YAML::Node& node : stimuli) {
      Stimulus stimulus = ParseStimulus(node, scenario.duration_ns);
      if (!scenario.stimuli.empty() && stimulus.at_ns < scenario.stimuli.back().at_ns) {
        Refuse(node["at"], "time goes backwards: this stimulus comes before the one above it");
      }
      scenario.stimuli.push_back(std::move(stimulus));
    }
  }
  if (root["invariants"]) {
    Word(root["invariants"], {"match"}, "a set of invariants");
    scenario.invariants = Invariants::kMatch;
  }
  if (const YAML::Node& expect = root["expect"]) {
    if (!expect.IsSequence()) Refuse(expect, "expected expect: a list of expectations");
    for (const YAML::Node& node : expect) scenario.expectations.push_back(ParseExpectation(node, scenario.duration_ns));
  }
  return scenario;
}

// A refusal is one line: control characters from the file (or its name) are escaped.
std::string OneLine(const std::string& message) {
  std::string line;
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else if (c == '\t') line += "\\t";
    else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      line += escape;
    } else {
      line += c;
    }
  }
  return line;
}

// The YAML parser's complaint in this tool's words, with a hint at the usual cause.
std::string SyntaxError(const std::string& raw) {
  static const struct {
    const char* starts;  // the parser's message
    const char* what;
  } kWords[] = {
      {YAML::ErrorMsg::END_OF_SEQ_FLOW, "a list in [ ] is not closed; hint: a ']' is missing, or a ',' between two items"},
      {YAML::ErrorMsg::END_OF_MAP_FLOW, "a mapping in { } is not closed; hint: a '}' is missing, or a ',' between two entries"},
      {YAML::ErrorMsg::END_OF_SEQ, "a list ends in the wrong place; hint: line up each '- ', and each key of an item, with the ones above it"},
      {YAML::ErrorMsg::END_OF_MAP, "a mapping ends in the wrong place; hint: line up each key with the ones above it"},
      {YAML::ErrorMsg::MAP_VALUE, "a ':' where no key can start; hint: check the indentation, and quote a text that holds \": \""},
      {YAML::ErrorMsg::MAP_KEY, "a key where none can start; hint: check the indentation of this line"},
      {YAML::ErrorMsg::BLOCK_ENTRY, "a list item '- ' where none can start; hint: check the indentation of this line"},
      {YAML::ErrorMsg::FLOW_END, "a ']' or '}' that closes nothing; hint: look for the '[' or '{' it belongs to"},
      {YAML::ErrorMsg::TAB_IN_INDENTATION, "a tab in the indentation; hint: YAML indents with spaces only"},
      {YAML::ErrorMsg::INVALID_ESCAPE, "an unknown escape in a double-quoted text; hint: write \\\\ for a backslash, or use single quotes"},
      {YAML::ErrorMsg::INVALID_HEX, "a bad \\x or \\u escape; hint: \\xNN takes two hex digits, \\uNNNN four"},
      {YAML::ErrorMsg::INVALID_UNICODE, "a \\u or \\U escape that is no character; hint: check its hex digits"},
      {YAML::ErrorMsg::EOF_IN_SCALAR, "a quoted text is not closed; hint: its closing quote is missing"},
      {YAML::ErrorMsg::DOC_IN_SCALAR, "a '---' or '...' inside a text; hint: quote the text"},
      {YAML::ErrorMsg::CHAR_IN_SCALAR, "a character that cannot stand there in a text; hint: quote the text"},
      {YAML::ErrorMsg::UNKNOWN_TOKEN, "a character YAML cannot start anything with; hint: quote the text"},
      {YAML::ErrorMsg::UNKNOWN_ANCHOR, "an alias '*' to no anchor; hint: quote a text that starts with '*'"},
  };
  for (const auto& words : kWords) {
    if (raw.starts_with(words.starts)) return "not valid YAML: " + std::string(words.what);
  }
  return "not valid YAML here; hint: check the brackets, quotes, colons and indentation on this line and the one above";
}

// `mark` is 0-based, and -1 where the parser knows no place (then the file's start).
ParseResult Refused(const std::string& source_name, const YAML::Mark& mark, const std::string& message) {
  return ParseResult{std::nullopt, OneLine(source_name + ":" + std::to_string(std::max(mark.line, 0) + 1) + ":" +
                                           std::to_string(std::max(mark.column, 0) + 1) + ": " + message)};
}

}  // namespace

ParseResult ParseText(const std::string& text, const std::string& source_name) {
  try {
    const YAML::Node root = YAML::Load(text);
    return ParseResult{ParseDocument(root), ""};
  } catch (const Refusal& refusal) {
    YAML::Mark mark;
    mark.line = refusal.where.line - 1;
    mark.column = refusal.where.column - 1;
    return Refused(source_name, mark, refusal.message);
  } catch (const YAML::DeepRecursion& e) {  // its own message says "bad file"
    return Refused(source_name, e.mark,
                   "lists or mappings nested " + std::to_string(e.depth()) + " deep; a scenario needs a few levels");
  } catch (const YAML::ParserException& e) {
    return Refused(source_name, e.mark, SyntaxError(e.msg));
  } catch (const YAML::Exception& e) {  // a node of the wrong type, such as a list as a key
    return Refused(source_name, e.mark, "a value of a kind a scenario cannot hold here; hint: a key is a plain word");
  }
}

ParseResult ParseFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return ParseResult{std::nullopt, OneLine(path + ": cannot read the scenario file: it is a directory")};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return ParseResult{std::nullopt, OneLine(path + ": cannot read the scenario file")};
  // Read with a limit: the path may name a device or a pipe that never ends.
  // A chunk at a time: a buffer of the limit's size, filled, would be most of a run's memory.
  std::string text;
  std::vector<char> chunk(64 * 1024);
  while (text.size() <= kMaxScenarioBytes) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    text.append(chunk.data(), static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) return ParseResult{std::nullopt, OneLine(path + ": cannot read the scenario file")};
  if (text.size() > kMaxScenarioBytes) {
    return ParseResult{std::nullopt, OneLine(path + ": the scenario file is larger than " +
                                             std::to_string(kMaxScenarioBytes >> 20) + " MiB; a scenario is a few kilobytes")};
  }
  return ParseText(text, path);
}

}  // namespace sim::scenario
