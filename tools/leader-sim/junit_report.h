// The outcome of a run as JUnit XML, which CI servers show as a test report: one test
// suite for the scenario, one test case per expectation (and one for a game's
// invariants), failures with their text, undecided expectations as skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/output_file.h"
#include "sim/scenario/expectations.h"
#include "sim/scenario/scenario.h"
#include "sim/soak/match_invariants.h"

namespace leader_sim {

struct JUnitCase {
  enum class Result { kPassed, kFailed, kSkipped };
  std::string name;
  int line = 0;  // in the scenario file; 0 for none
  Result result = Result::kPassed;
  std::string message;  // one line: why it failed or was skipped
  std::string detail;   // the failure's full text
};

struct JUnitSuite {
  std::string name;        // the scenario's name, or its file's
  std::string file;        // the scenario file, empty for the built-in demo
  std::string timestamp;   // when the run started, ISO 8601 in UTC
  double wall_seconds = 0;  // the run's wall time
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<JUnitCase> cases;
};

// What the suite says about the run besides its cases.
struct JUnitRun {
  const sim::scenario::Scenario& scenario;
  const std::string& scenario_path;  // empty for the built-in demo
  uint64_t seed;
  uint64_t end_ns;           // where the run stopped
  int64_t started_at;        // Unix time
  double wall_seconds;
  // A run that reset: "boots" and each boot's game in a line, as properties.
  std::vector<std::pair<std::string, std::string>> games = {};
};

// Writes the run's suite to `path`; returns why it could not be written in full, or "".
std::string WriteJUnit(const std::string& path, const JUnitRun& run, std::vector<JUnitCase> cases,
                       const sim::OutputOptions& options = {});

// One case per expectation, named by its line in the file and what it asks for.
std::vector<JUnitCase> ExpectationCases(const std::vector<sim::scenario::Outcome>& outcomes);

// The invariants of `invariants: match` as one case: failed with every breach, or passed.
JUnitCase InvariantsCase(const std::vector<sim::soak::Breach>& breaches);
// The same for each boot's game of a run that reset ("match invariants, boot 2"); one case
// as above for a run that did not.
std::vector<JUnitCase> InvariantsCases(const std::vector<sim::soak::Breach>& breaches, const sim::GameTimeline& run);
// The same, skipped: a run cut short before the scenario's duration decides none.
JUnitCase UndecidedInvariantsCase();

// The document: XML 1.0 in UTF-8.
std::string JUnitXml(const JUnitSuite& suite);

// `text` fit for XML 1.0 character data and attribute values: markup characters become
// entities; bytes that are not well-formed UTF-8, and control characters that XML cannot
// hold, are written as \xNN (and U+FFFE, U+FFFF as \uFFFE, \uFFFF).
std::string XmlEscaped(std::string_view text);

// "2026-12-20T18:59:21Z"
std::string IsoTimestampUtc(int64_t unix_seconds);

}  // namespace leader_sim
