/*
 * Turns scenario YAML into a checked Scenario, or into a one-line refusal that says where the text
 * is wrong. ParseFile reads a bounded amount of a file and passes it to ParseText, which loads the
 * YAML and walks the tree through ParseDocument. A check that fails throws a Refusal from wherever
 * it stands, and ParseText turns it, like the YAML library's own exceptions, into a ParseResult
 * without a scenario. Stimuli and expectations are matched against tables built once from the
 * lists of kinds: the key found in an entry picks the form, and the form's parse reads the value.
 * The duration is read before both lists, because their times are checked against it.
 */
#include "sim/scenario/scenario.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "sim/core/duration.h"
#include "sim/scenario/expectation_kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/stimulus_kinds.h"

namespace sim::scenario {
namespace {

using namespace reading;
using kinds::FollowerKind;

// Starts from the widest window, 0 to UINT64_MAX, and lets each time key move one end or both. So
// before: 1 s alone gives 0 to 1 s, after: 1 s leaves the end open, and an event with no time key
// may happen at any moment of the run.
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
  // Two keys pass if they are exactly before and after. within with before also counts 2 but lacks
  // after, and at with both of them counts 3, so both are refused.
  if (given > 1 && !(given == 2 && map["before"] && map["after"])) {
    Refuse(map, "give one of within, before, after or at (before and after may go together)");
  }
  // This also refuses a state with no time key at all, since the at flag is then still false.
  if (state && !window.at) Refuse(map, "a state is checked at one moment: give at: TIME");
  // Times are unsigned, so the start stops at 0 instead of wrapping round. at: 1 s becomes 0.9995
  // s to 1.0005 s, and at: 0.2 ms becomes 0 to 0.7 ms.
  if (!state && window.at) {
    // An event "at" a time: within half a millisecond of it.
    window.from_ns = window.from_ns >= 500'000 ? window.from_ns - 500'000 : 0;
    window.to_ns += 500'000;
    // From here on it is an ordinary event window; a window returned with the flag set belongs to
    // a state.
    window.at = false;
  }
  // Catches before and after given together the wrong way round, such as before: 1 s with after: 2
  // s. A within range was already checked above, where the message can point at the range itself.
  if (window.to_ns < window.from_ns) Refuse(map, "the window ends before it starts");
  // A full run decides every expectation, so each must lie at least partly inside the run:
  // a state at a moment up to its end, an event window that opens before its end.
  const std::string end = "the end of the scenario (duration " + FormatDuration(duration_ns) + ")";
  // The two limits differ by one moment: with duration 2 s, a state at 2 s is accepted, but an
  // event window opening at 2 s is refused. An event written at: 2 s still passes, as its window
  // was widened to open at 1.9995 s. The end of a window may lie beyond the duration.
  if (state && window.from_ns > duration_ns) {
    throw Refusal{start, "this moment is after " + end + ": no run of it reaches that moment"};
  }
  if (!state && window.from_ns >= duration_ns) {
    throw Refusal{start, "this window starts " + std::string(window.from_ns == duration_ns ? "at " : "after ") + end +
                             ": no run of it can see the event"};
  }
  return window;
}

// The kinds of each list by their key, in the list's order, with the parse of each.
struct StimulusForm {
  const kinds::StimulusWords* words;
  Stimulus::Action (*parse)(const YAML::Node&);
};

// Filled on the first call and not changed afterwards, so callers may keep pointers to its
// elements, as ParseStimulus does.
const std::vector<StimulusForm>& StimulusForms() {
  static const auto forms = [] {
    std::vector<StimulusForm> list;
    // The lambda gets a tag for each kind in the list and takes the kind itself from the tag's
    // type member. A kind in the list must therefore offer kWords and a Parse with the signature
    // in StimulusForm.
    kinds::ForEachKind(kinds::StimulusKinds{}, [&](auto kind) {
      using Kind = typename decltype(kind)::type;
      list.push_back({&Kind::kWords, &Kind::Parse});
    });
    return list;
  }();
  return forms;
}

struct ExpectationForm {
  const kinds::ExpectationWords* words;
  // Tells ParseExpectation whether this kind is an event, a state, or either one depending on the
  // at key.
  kinds::Timing timing;
  Expectation::What (*parse)(const YAML::Node&);
};

const std::vector<ExpectationForm>& ExpectationForms() {
  static const auto forms = [] {
    std::vector<ExpectationForm> list;
    kinds::ForEachKind(kinds::ExpectationKinds{}, [&](auto kind) {
      using Kind = typename decltype(kind)::type;
      // The wrapper lets a kind's Parse return its own type, which is then converted to the
      // variant. It captures nothing, so it can be stored as a plain function pointer.
      list.push_back({&Kind::kWords, Kind::kTiming,
                      [](const YAML::Node& node) -> Expectation::What { return Kind::Parse(node); }});
    });
    return list;
  }();
  return forms;
}

// "a, b or c"
template <class Forms, class Key>
std::string Choices(const Forms& forms, Key key) {
  std::string choices;
  for (size_t i = 0; i < forms.size(); ++i) {
    choices += (i == 0 ? "" : i + 1 == forms.size() ? " or " : ", ") + key(*forms[i].words);
  }
  return choices;
}

// Reads one entry in two passes: the first finds which action key is present, the second refuses
// keys that do not belong to that action. The value is parsed last, when the entry's shape is
// known to be right.
Stimulus ParseStimulus(const YAML::Node& node, uint64_t duration_ns) {
  if (!node.IsMap()) Refuse(node, "expected a stimulus such as {at: 1 s, press: dunk}, got " + Describe(node));
  const auto& forms = StimulusForms();
  const StimulusForm* form = nullptr;
  int actions = 0;
  std::set<std::string> any_key = {"at"};
  // The loop does not stop at the first match, so that two actions in one entry are counted and
  // any_key ends up holding the words of all kinds.
  for (const auto& candidate : forms) {
    if (node[candidate.words->action]) form = &candidate, ++actions;
    any_key.insert(candidate.words->action);
    any_key.insert(candidate.words->options.begin(), candidate.words->options.end());
  }
  // No action or no time: most likely a mistyped key (pres: load), which names itself.
  if (actions == 0 || !node["at"]) OnlyKeys(node, any_key, "a stimulus");
  if (!node["at"]) Refuse(node, "a stimulus needs at: TIME");
  // The empty Keys only fills the place of the action until the form's parse replaces it below.
  Stimulus stimulus{Duration(node["at"], "the time of the stimulus"), Keys{}, Where(node)};
  // A stimulus exactly at the end of the duration is accepted.
  if (stimulus.at_ns > duration_ns) Refuse(node["at"], "this stimulus comes after the scenario's duration");
  // Zero actions gets this far when the keys are all known but none is an action, such as an entry
  // with at alone. Past this check form is not null.
  if (actions != 1) {
    Refuse(node, "a stimulus needs exactly one of " + Choices(forms, [](const kinds::StimulusWords& w) { return w.action; }));
  }
  // Narrower than any_key: an option that belongs to another action passed the first check but is
  // refused here.
  std::set<std::string> allowed = form->words->options;
  allowed.insert({"at", form->words->action});
  OnlyKeys(node, allowed, form->words->what);
  stimulus.action = form->parse(node);
  return stimulus;
}

// Finds the kind by its key as ParseStimulus does, then settles whether the entry is an event or a
// state before reading never, count and the window, since all three depend on it.
Expectation ParseExpectation(const YAML::Node& node, uint64_t duration_ns) {
  if (!node.IsMap()) Refuse(node, "expected an expectation such as {spi: 0x10, before: 1 s}, got " + Describe(node));
  const std::set<std::string> timing = {"within", "before", "after", "at", "never", "count"};
  const auto& forms = ExpectationForms();
  const ExpectationForm* form = nullptr;
  int found = 0;
  std::set<std::string> any_key = timing;
  for (const ExpectationForm& candidate : forms) {
    if (node[candidate.words->key]) form = &candidate, ++found;
    any_key.insert(candidate.words->key);
    any_key.insert(candidate.words->options.begin(), candidate.words->options.end());
  }
  // Run before the count check so that a mistyped key is named, rather than answered with the
  // whole list of kinds.
  if (found == 0) OnlyKeys(node, any_key, "an expectation");
  if (found != 1) {
    Refuse(node, "an expectation needs exactly one of " + Choices(forms, [](const kinds::ExpectationWords& w) { return w.key; }));
  }
  std::set<std::string> allowed = form->words->options;
  allowed.insert(form->words->key);
  allowed.insert(timing.begin(), timing.end());
  OnlyKeys(node, allowed, form->words->what);
  Expectation expectation{form->parse(node), {}, false, std::nullopt, Where(node)};
  // A kind that can be both is a state when at is given and an event otherwise, so for it at means
  // one exact moment and not the widened window of a pure event.
  const bool state = form->timing == kinds::Timing::kState ||
                     (form->timing == kinds::Timing::kEventOrState && node["at"].IsDefined());
  if (node["never"]) {
    // never: false reads the same as leaving the key out, and so may stand beside count.
    expectation.never = Word(node["never"], {"true", "false"}, "never") == "true";
    if (expectation.never && state) Refuse(node["never"], "never does not apply to a state; " + form->words->never_on_state);
  }
  if (node["count"]) {
    if (state) Refuse(node["count"], "count applies to events, not to a state at one moment");
    if (expectation.never) Refuse(node["count"], "give never or count, not both (never is count: 0)");
    // The upper limit keeps the value well inside uint32_t, so the cast loses nothing.
    expectation.count = static_cast<uint32_t>(Integer(node["count"], "how many times the event happens", 0, 1'000'000));
  }
  expectation.when = WhenOf(node, duration_ns, state);
  return expectation;
}

Scenario ParseDocument(const YAML::Node& root) {
  // YAML reads "duration:2 s" as one plain text, not as a key and a value. A file with just such a
  // line arrives here as a scalar and gets the hint; an empty file falls to the next check.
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
  // Integer works in long long, so the largest seed a file can give is INT64_MAX although the
  // field is unsigned.
  if (root["seed"]) scenario.seed = static_cast<uint64_t>(Integer(root["seed"], "a seed", 0, INT64_MAX));
  if (root["follower"]) {
    const YAML::Node& follower = root["follower"];
    // A mode word may be the whole value or stand under answer: follower: silent and follower:
    // {answer: silent} set the same mode.
    if (const auto mode = FollowerKind::ModeWord(follower)) {
      scenario.follower_mode = *mode;
    } else {
      if (!follower.IsMap()) {
        Refuse(follower, "expected follower: silent, garbage, {answer: BYTE} or {script: [BYTE, ...], answer: BYTE}, got " +
                             Describe(follower));
      }
      OnlyKeys(follower, {"answer", "script"}, "the follower");
      if (const YAML::Node& answer = follower["answer"]) {
        if (const auto answer_mode = FollowerKind::ModeWord(answer)) {
          scenario.follower_mode = *answer_mode;
        } else {
          scenario.follower_answer = FollowerKind::AnswerByte(answer);
        }
      }
      // Independent of answer, so a script can be followed by a byte, by silence or by garbage.
      if (follower["script"]) scenario.follower_script = FollowerKind::Script(follower["script"]);
    }
  }
  if (const YAML::Node& stimuli = root["stimuli"]) {
    if (!stimuli.IsSequence()) Refuse(stimuli, "expected stimuli: a list of {at: TIME, ...}");
    for (const YAML::Node& node : stimuli) {
      Stimulus stimulus = ParseStimulus(node, scenario.duration_ns);
      // Comparing with the last one is enough, as the list so far is in order. Equal times are
      // allowed and keep the order of the file.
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
    // Plain char may be signed; without the cast, the bytes of a UTF-8 letter would be negative,
    // count as below 0x20 and be escaped.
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
  // Compares the start because the parser adds detail to some messages, such as the unknown escape
  // character. The first match wins, so an entry whose text begins another's must come after it.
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
    // The handlers go from the most derived type to the base: DeepRecursion is a ParserException,
    // which is a YAML::Exception. In another order the broader handler would take it and this
    // message would be lost.
    return Refused(source_name, e.mark,
                   "lists or mappings nested " + std::to_string(e.depth()) + " deep; a scenario needs a few levels");
  } catch (const YAML::ParserException& e) {
    // msg is the bare complaint, which SyntaxError can match; what() would put the position in
    // front of it.
    return Refused(source_name, e.mark, SyntaxError(e.msg));
  } catch (const YAML::Exception& e) {  // a node of the wrong type, such as a list as a key
    return Refused(source_name, e.mark, "a value of a kind a scenario cannot hold here; hint: a key is a plain word");
  }
}

ParseResult ParseFile(const std::string& path) {
  std::error_code error;
  // With the error_code form a missing path does not throw: it yields false, and the open below
  // reports the reason. Directories are caught here because some systems open them like files and
  // fail at the first read.
  if (std::filesystem::is_directory(path, error)) {
    return ParseResult{std::nullopt, OneLine(path + ": cannot read the scenario file: it is a directory")};
  }
  // Cleared so that a value left by an earlier call is not reported as the reason. If the failed
  // open sets none, the message goes without one.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int why = errno;
    return ParseResult{std::nullopt, OneLine(path + ": cannot read the scenario file" +
                                             (why != 0 ? std::string(": ") + std::strerror(why) : std::string()))};
  }
  // Read with a limit: the path may name a device or a pipe that never ends.
  // A chunk at a time: a buffer of the limit's size, filled, would be most of a run's memory.
  std::string text;
  std::vector<char> chunk(64 * 1024);
  // Going on while the size equals the limit tells a file of exactly 16 MiB, which is accepted,
  // from a longer one. The text outgrows the limit by at most one chunk.
  while (text.size() <= kMaxScenarioBytes) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // Appended before the stream is tested: the last, short read sets the fail state but still
    // delivers gcount() bytes.
    text.append(chunk.data(), static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  // Reaching the end of the file sets eof and fail, which is normal here; bad means that the read
  // itself broke, and the text may be cut short.
  if (in.bad()) return ParseResult{std::nullopt, OneLine(path + ": cannot read the scenario file")};
  if (text.size() > kMaxScenarioBytes) {
    return ParseResult{std::nullopt, OneLine(path + ": the scenario file is larger than " +
                                             std::to_string(kMaxScenarioBytes >> 20) + " MiB; a scenario is a few kilobytes")};
  }
  return ParseText(text, path);
}

}  // namespace sim::scenario
