/*
 * Turns a run's checked expectations and invariant breaches into test cases, gathers them into one
 * suite and writes that as XML. The case builders fill plain values only; WriteJUnit takes the
 * finished list, adds the run's name, start time and properties, and has JUnitXml build the whole
 * document in memory before it goes to the output file. Names, messages and details stay raw until
 * JUnitXml, which passes them through XmlEscaped; escaping them earlier would escape them twice.
 * The functions share no state.
 */
#include "junit_report.h"

#include <cstdio>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <iterator>

#include "sim/core/duration.h"
#include "sim/core/output_file.h"
#include "sim/core/utf8.h"
#include "soak_command.h"

namespace leader_sim {

// Keeps the order of the outcomes. Each outcome's expectation pointer is dereferenced, so it must
// be set and still valid here. A passed outcome matches neither branch and keeps the defaults:
// kPassed, with no message or detail.
std::vector<JUnitCase> ExpectationCases(const std::vector<sim::scenario::Outcome>& outcomes) {
  using sim::scenario::Verdict;
  std::vector<JUnitCase> cases;
  for (const sim::scenario::Outcome& outcome : outcomes) {
    JUnitCase test;
    test.line = outcome.expectation->where.line;
    test.name = "line " + std::to_string(test.line) + ": " + outcome.expected;
    if (outcome.verdict == Verdict::kFailed) {
      test.result = JUnitCase::Result::kFailed;
      test.message = "expected " + outcome.expected + "; got " + outcome.observed;
      test.detail = "FAILED (line " + std::to_string(test.line) + "): " + test.message;
    } else if (outcome.verdict == Verdict::kUndecided) {
      test.result = JUnitCase::Result::kSkipped;
      test.message = "undecided: " + outcome.observed;
    }
    cases.push_back(std::move(test));
  }
  return cases;
}

JUnitCase InvariantsCase(const std::vector<sim::soak::Breach>& breaches) {
  JUnitCase test{"match invariants", 0, JUnitCase::Result::kPassed, "", ""};
  // This early return also guards the front() below, which needs at least one breach.
  if (breaches.empty()) return test;
  test.result = JUnitCase::Result::kFailed;
  test.message = std::to_string(breaches.size()) + (breaches.size() == 1 ? " breach; first: " : " breaches; first: ") +
                 BreachLine(breaches.front());
  // The newline goes before every breach but the first, so the detail neither starts nor ends with
  // a blank line.
  for (const sim::soak::Breach& breach : breaches) test.detail += (test.detail.empty() ? "" : "\n") + BreachLine(breach);
  return test;
}

std::vector<JUnitCase> InvariantsCases(const std::vector<sim::soak::Breach>& breaches, const sim::GameTimeline& run) {
  if (run.boot_count == 1) return {InvariantsCase(breaches)};
  std::vector<JUnitCase> cases;
  for (const sim::GameTimeline::Boot& boot : run.boots) {
    if (boot.count > 1) break;  // the boots of a reset loop beyond those kept are not checked one by one
    std::vector<sim::soak::Breach> of_boot;
    // The copy keeps the breaches' order, so "first" in the message is this boot's first. A boot
    // without breaches gets an empty list and so a passed case of its own.
    std::copy_if(breaches.begin(), breaches.end(), std::back_inserter(of_boot),
                 [&](const sim::soak::Breach& breach) { return breach.boot == boot.number; });
    JUnitCase test = InvariantsCase(of_boot);
    test.name += ", boot " + std::to_string(boot.number);
    cases.push_back(std::move(test));
  }
  return cases;
}

JUnitCase UndecidedInvariantsCase() {
  return {"match invariants", 0, JUnitCase::Result::kSkipped, "undecided: the run stopped before the scenario's duration", ""};
}

std::string WriteJUnit(const std::string& path, const JUnitRun& run, std::vector<JUnitCase> cases,
                       const sim::OutputOptions& options) {
  JUnitSuite suite;
  // The scenario's own name wins, then the file name without directory and extension
  // ("games/final.txt" gives "final"), then a fixed name, so the suite is never left unnamed by an
  // empty scenario name and path.
  suite.name = !run.scenario.name.empty() ? run.scenario.name
               : !run.scenario_path.empty() ? std::filesystem::path(run.scenario_path).stem().string()
                                            : "leader-sim";
  suite.file = run.scenario_path;
  suite.timestamp = IsoTimestampUtc(run.started_at);
  suite.wall_seconds = run.wall_seconds;
  suite.properties = {{"seed", std::to_string(run.seed)},
                      {"simulated", sim::FormatSeconds(run.end_ns)},
                      {"duration", sim::FormatSeconds(run.scenario.duration_ns)}};
  suite.properties.insert(suite.properties.end(), run.games.begin(), run.games.end());
  suite.cases = std::move(cases);
  sim::OutputFile file(path, options);
  file << JUnitXml(suite);
  // Closed before ok() is asked, so that the result is read after the last output step.
  file.Close();
  return file.ok() ? "" : "cannot write the JUnit file " + path + ": " + file.error();
}

// Each turn consumes either one rejected byte or one whole UTF-8 sequence, so a stray byte costs
// only itself and reading resumes right after it. A lone 0xFF, for example, becomes the four
// characters \xFF.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = sim::Utf8Length(text, i);
    char escape[16];
    if (length == 0 || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')) {
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF are well-formed UTF-8 (EF BF BE and EF BF BF), so the length check lets
    // them through and they must be caught before the switch copies them. A length of 3 is what
    // makes reading the next two bytes valid.
    if (length == 3 && byte == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xBE ? "\\uFFFE" : "\\uFFFF";  // not XML characters
      i += 3;
      continue;
    }
    // The lead byte of a multi-byte sequence matches no case, so the default copies the sequence
    // whole.
    switch (byte) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // As references, so that attribute values keep them (a parser turns raw ones into blanks).
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string IsoTimestampUtc(int64_t unix_seconds) {
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm utc{};
  // Fills the local struct instead of gmtime's shared static one.
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The only suite sits inside the root element, so both carry the same counts and time. With five
// cases, one failed and one skipped, they read tests 5, failures 1, skipped 1; passed cases are
// what remains.
std::string JUnitXml(const JUnitSuite& suite) {
  int failures = 0, skipped = 0;
  for (const JUnitCase& test : suite.cases) {
    failures += test.result == JUnitCase::Result::kFailed ? 1 : 0;
    skipped += test.result == JUnitCase::Result::kSkipped ? 1 : 0;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", suite.wall_seconds);
  const std::string name = XmlEscaped(suite.name);
  const std::string counts = " tests=\"" + std::to_string(suite.cases.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) +
                             "\" time=\"" + seconds + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"leader-sim\"" + counts + ">\n";
  // The timestamp is inserted without escaping, so it must hold no markup characters;
  // IsoTimestampUtc's format adds only hyphens, colons, T and Z to the digits.
  xml += "  <testsuite name=\"" + name + "\"" + counts + " timestamp=\"" + suite.timestamp + "\"";
  if (!suite.file.empty()) xml += " file=\"" + XmlEscaped(suite.file) + "\"";
  xml += ">\n";
  if (!suite.properties.empty()) {
    xml += "    <properties>\n";
    for (const auto& [key, value] : suite.properties) {
      xml += "      <property name=\"" + XmlEscaped(key) + "\" value=\"" + XmlEscaped(value) + "\"/>\n";
    }
    xml += "    </properties>\n";
  }
  for (const JUnitCase& test : suite.cases) {
    // Expectations are checked after the run, together: a case has no time of its own.
    xml += "    <testcase name=\"" + XmlEscaped(test.name) + "\" classname=\"" + name + "\" time=\"0\"";
    if (!suite.file.empty()) xml += " file=\"" + XmlEscaped(suite.file) + "\"";
    if (test.line > 0) xml += " line=\"" + std::to_string(test.line) + "\"";
    // A passed case is closed at once; past this point a case is failed or skipped and needs a
    // child element.
    if (test.result == JUnitCase::Result::kPassed) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n";
    if (test.result == JUnitCase::Result::kFailed) {
      xml += "      <failure message=\"" + XmlEscaped(test.message) + "\" type=\"failed\">" + XmlEscaped(test.detail) +
             "</failure>\n";
    } else {
      xml += "      <skipped message=\"" + XmlEscaped(test.message) + "\"/>\n";
    }
    xml += "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace leader_sim
