// The reports a run leaves for people and for CI: JUnit XML read back by a third-party
// parser, passed expectations with what met them, a quiet run that prints failures only,
// and one format for the moments in the summary.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "junit_report.h"
#include "run_report.h"
#include "run_leader_sim.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The spaces at both ends let a scenario path stand directly before this string and further
// options directly after it.
const std::string kEcho = " --firmware " LEADER_FIRMWARE_DIR "/fw_console_echo.so ";

// The temporary stream is destroyed at the end of its statement, so the text is flushed and closed
// before the path is returned and a run opens it. A second call with the same name overwrites the
// first file, which is why the tests here use names of their own.
std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

// Sanitizer builds add notes of their own ("==123==WARNING: ...") on standard error.
bool SanitizerNote(const std::string& line) { return line.starts_with("=="); }

// Splits at newlines; a final newline adds no empty line, but an empty line in the middle is kept.
// Dropping the sanitizer notes here lets the tests check exact line counts in sanitizer builds
// too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!SanitizerNote(line)) lines.push_back(line);
  }
  return lines;
}

// What junitparser read from the file: "suite ..." then one "case ..." line per test case.
std::vector<std::string> ReadJUnit(const std::string& path) {
  // The lambda is called on the spot so that the result can be const once its output and status
  // are filled in.
  const SimResult read = [&] {
    // Standard error joins the output so that a Python traceback shows up in the failure message
    // below.
    const std::string command = LEADER_SYSTEM_PYTHON " " LEADER_JUNIT_READER " " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    SimResult result{-1, ""};
    char buffer[4096];
    // fread returns 0 at the end of the output. The count goes to append because the buffer is not
    // null-terminated.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    // pclose waits for the reader to end and gives a wait status, from which WEXITSTATUS takes the
    // exit code. It has to follow the loop, which drains the pipe first.
    result.status = WEXITSTATUS(pclose(pipe));
    return result;
  }();
  // ASSERT macros do not compile in a function that returns a value, so a failed read is recorded
  // here and the lines are returned anyway. Callers therefore assert the number of lines before
  // they index into them.
  EXPECT_EQ(read.status, 0) << "junitparser could not read " << path << ":\n" << read.out;
  return Lines(read.out);
}

// A scenario name with every kind of character XML has trouble with.
const std::string kScenario =
    "name: \"echo <&> \\\"quoted\\\" 'single' \\x01 bell\\a \\u00e9\"\n"
    "duration: 1.2 s\n"
    "stimuli:\n  - {at: 0.1 s, key: ok}\n"
    "expect:\n"
    "  - {console: \"ok\", within: [0.1 s, 0.2 s]}\n"  // line 6: passes
    "  - {console: \"oj\", after: 0.5 s}\n"            // line 7: fails; undecided when cut short
    "  - {reset: true, never: true}\n"                 // line 8: passes; undecided when cut short
    "  - {console: \"ok\", before: 50 ms}\n";          // line 9: fails

// Runs one scenario twice, to its end and cut at 0.4 s, to see the same four expectations turn
// from failed or passed into skipped where the cut leaves them open.
TEST(LeaderSimReports, JUnitReadByAThirdPartyParser) {
  const std::string scenario = WriteFile("junit.yaml", kScenario);
  const std::string junit = ::testing::TempDir() + "run.xml";
  const SimResult full = RunSim(scenario + kEcho + "--quiet --junit " + junit);
  EXPECT_EQ(full.status, 1) << full.out;  // the report changes no exit status
  const std::vector<std::string> read = ReadJUnit(junit);
  // One suite line and four case lines. This must be an ASSERT, as the checks below index up to 4.
  ASSERT_EQ(read.size(), 5u) << full.out;
  // The name as the parser hands it back: markup characters and quotes survive because the parser
  // undoes their entities, the control characters 0x01 and 0x07 come back as visible backslash
  // text because XML 1.0 cannot hold them, and the accented letter is its two UTF-8 bytes.
  const std::string name = "echo <&> \"quoted\" 'single' \\x01 bell\\x07 \xC3\xA9";
  EXPECT_THAT(read[0], ::testing::StartsWith("suite " + name + "|tests=4|failures=2|skipped=0|time="));
  // MatchesRegex has to match the whole line, hence the leading wildcard.
  EXPECT_THAT(read[0], ::testing::MatchesRegex(".*\\|timestamp=20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9:]+Z"));
  // The two empty fields at the end are the message and the text, which a passed case does not
  // have.
  EXPECT_EQ(read[1], "case " + name + "|line 6: console line containing \"ok\" within [0.100 s, 0.200 s]|line=6|passed||");
  EXPECT_THAT(read[2], ::testing::StartsWith("case " + name + "|line 7: console line containing \"oj\" after 0.500 s|line=7|failed|"
                                             "expected console line containing \"oj\" after 0.500 s; got never; nearest console: "));
  EXPECT_THAT(read[2], HasSubstr("|FAILED (line 7): expected console line containing \"oj\""));
  EXPECT_THAT(read[2], HasSubstr("got never; nearest console: console \"ok.\" at 0.100 s"));
  EXPECT_EQ(read[3], "case " + name + "|line 8: no processor reset at any time|line=8|passed||");
  EXPECT_THAT(read[4], HasSubstr("|line=9|failed|"));

  const SimResult cut = RunSim(scenario + kEcho + "--quiet --for 0.4s --junit " + junit);
  EXPECT_EQ(cut.status, 1) << cut.out;
  // The second run wrote to the same path, so this reads the new report in place of the first.
  const std::vector<std::string> cut_read = ReadJUnit(junit);
  ASSERT_EQ(cut_read.size(), 5u);
  EXPECT_THAT(cut_read[0], HasSubstr("|tests=4|failures=1|skipped=2|"));
  EXPECT_THAT(cut_read[2], HasSubstr("|line=7|skipped|undecided: not seen before the run stopped at 0.400 s|"));
  EXPECT_THAT(cut_read[3], HasSubstr("|line=8|skipped|"));
  EXPECT_THAT(cut_read[4], HasSubstr("|line=9|failed|"));
}

// Bytes that are no UTF-8 (a name as the file holds it) and a game's invariants as one more case.
TEST(LeaderSimReports, JUnitHoldsAnyByteAndTheInvariants) {
  const std::string scenario = WriteFile("junit-raw.yaml",
                                         "name: bad \xFF\xFE byte\nduration: 0.2 s\ninvariants: match\n"
                                         "expect:\n  - {spi: 0x42}\n");
  const std::string junit = ::testing::TempDir() + "raw.xml";
  // Both cases fail here: the byte 0x42 is not seen, and the echo firmware starts no game, which
  // breaks the game clock invariant.
  const SimResult full = RunSim(scenario + kEcho + "--quiet --junit " + junit);
  EXPECT_EQ(full.status, 1) << full.out;
  const std::vector<std::string> read = ReadJUnit(junit);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_THAT(read[0], ::testing::StartsWith("suite bad \\xFF\\xFE byte|tests=2|failures=2|skipped=0|"));
  // The invariants do not stem from a line under expect, so the reader finds no line number and
  // prints None.
  EXPECT_THAT(read[2], ::testing::StartsWith("case bad \\xFF\\xFE byte|match invariants|line=None|failed|1 breach; first: "
                                             "BROKEN [1] game clock: no 0x10"));
  // Stopped at 0.1 s of 0.2 s, the byte could still come and the invariants cannot be judged, so
  // nothing has failed and the status is 3 instead of 1.
  const SimResult cut = RunSim(scenario + kEcho + "--quiet --for 0.1s --junit " + junit);
  EXPECT_EQ(cut.status, 3) << cut.out;
  const std::vector<std::string> cut_read = ReadJUnit(junit);
  ASSERT_EQ(cut_read.size(), 3u);
  EXPECT_THAT(cut_read[2], HasSubstr("|match invariants|line=None|skipped|undecided: the run stopped before the scenario's duration|"));
}

// A run that reset: each boot's game is a case of its own, and the suite's properties
// say how many boots there were and what each boot's game did.
TEST(LeaderSimReports, JUnitHasAGameForEachBoot) {
  // The reset at 0.1 s splits the 0.3 s run into two boots. There are no expectations, so the
  // report has the suite line and one case per boot, three lines in all.
  const std::string scenario = WriteFile("junit-boots.yaml",
                                         "name: boots\nduration: 0.3 s\ninvariants: match\n"
                                         "stimuli:\n  - {at: 0.1 s, reset: mclr}\n");
  const std::string junit = ::testing::TempDir() + "boots.xml";
  const SimResult run = RunSim(scenario + kEcho + "--quiet --junit " + junit);
  EXPECT_EQ(run.status, 1) << run.out;
  // A broken invariant is printed even with --quiet.
  EXPECT_THAT(run.out, HasSubstr("BROKEN [7] no reset: processor reset at 0.100000 s\n"));
  const std::vector<std::string> read = ReadJUnit(junit);
  ASSERT_EQ(read.size(), 3u);
  // Boot 1 carries two breaches while boot 2 passes, so the reset counts against the boot it
  // ended, not the one it began.
  EXPECT_THAT(read[1], ::testing::StartsWith("case boots|match invariants, boot 1|line=None|failed|2 breaches; first: "
                                             "BROKEN [1] game clock: no 0x10"));
  EXPECT_THAT(read[2], ::testing::StartsWith("case boots|match invariants, boot 2|line=None|passed|"));
  std::ifstream in(junit);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. Stream buffer iterators keep whitespace, which the next check relies on.
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared with the raw file, so the order of the properties and their indentation matter as
  // well.
  EXPECT_THAT(xml, HasSubstr("<property name=\"boots\" value=\"2\"/>\n"
                             "      <property name=\"boot 1\" value=\"from power-on to the reset at 0.100 s; no game started\"/>\n"
                             "      <property name=\"boot 2\" value=\"from the reset at 0.100 s to the end; no game started\"/>\n"));
}

TEST(LeaderSimReports, JUnitFileIsCheckedLikeEveryOutput) {
  const std::string scenario = WriteFile("junit-paths.yaml", "duration: 0.2 s\n");
  const struct {
    // A std::string, since one row is put together from the scenario's path at run time.
    std::string arguments;
    std::string message;
  } cases[] = {
      {"--junit /nonexistent/dir/run.xml", "cannot write the JUnit file /nonexistent/dir/run.xml: the folder"},
      {"--junit " + scenario, "cannot write the JUnit file " + scenario + ": the run reads that file"},
      {"--junit x.xml --trace x.xml", "cannot write the trace file x.xml: it is the JUnit file too"},
      {"--junit --quiet", "--junit: expected a file name, got \"--quiet\""},
      {"--verbose --quiet", "--quiet excludes --verbose"},
  };
  // Each bad command line must end with status 2, which sets it apart from the 1 of a failed
  // expectation. In the row "--junit --quiet" the next option must not be swallowed as a file
  // name.
  for (const auto& c : cases) {
    const SimResult result = RunSim(scenario + kEcho + c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.message)) << c.arguments;
  }
  // /dev/full can be opened, but writes to it fail for lack of space, so this covers an error that
  // shows up while writing and not when the path is checked.
  const SimResult full_disk = RunSim(scenario + kEcho + "--junit /dev/full");
  EXPECT_EQ(full_disk.status, 2) << full_disk.out;
  EXPECT_THAT(full_disk.out, HasSubstr("leader-sim: cannot write the JUnit file /dev/full: No space left on device"));
}

TEST(LeaderSimReports, VerboseListsPassedExpectationsWithWhatMetThem) {
  const std::string scenario = WriteFile("verbose.yaml",
                                         "duration: 1.2 s\n"
                                         "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                         "expect:\n"
                                         "  - {console: \"ok\", within: [0.1 s, 0.2 s]}\n"
                                         "  - {reset: true, never: true}\n"
                                         "  - {console: \"ok\", count: 1}\n"
                                         "  - {led: off, at: 1 s}\n"
                                         "  - {console: \"oj\", before: 1 s}\n");
  const SimResult result = RunSim(scenario + kEcho + "--verbose");
  EXPECT_EQ(result.status, 1) << result.out;
  // The moment of the echo is matched as 0.1 followed by two free digits, so the check does not
  // depend on the exact delay after the key at 0.1 s.
  EXPECT_THAT(result.out, ::testing::ContainsRegex(
                              "PASSED \\(line 5\\): expected console line containing \"ok\" within \\[0\\.100 s, 0\\.200 s\\]; "
                              "got console \"ok[^\"]*\" at 0\\.1[0-9][0-9] s\n"));
  EXPECT_THAT(result.out, HasSubstr("PASSED (line 6): expected no processor reset at any time; got none; no reset event at all\n"));
  EXPECT_THAT(result.out, ::testing::ContainsRegex("PASSED \\(line 7\\): expected console line containing \"ok\" 1 time "
                                                   "at any time; got 1 time: at 0\\.1[0-9][0-9] s\n"));
  EXPECT_THAT(result.out, HasSubstr("PASSED (line 8): expected eyes off at 1.000 s; got eyes off at 1.000 s (since power-on)\n"));
  EXPECT_THAT(result.out, HasSubstr("FAILED (line 9)"));
  EXPECT_THAT(result.out, HasSubstr("expectations: 4 passed, 1 failed"));
  // Without --verbose, passed ones are counted only.
  EXPECT_THAT(RunSim(scenario + kEcho).out, Not(HasSubstr("PASSED")));
}

TEST(LeaderSimReports, QuietPrintsFailuresOnly) {
  const std::string scenario = WriteFile("quiet.yaml",
                                         "duration: 1.2 s\n"
                                         "stimuli:\n  - {at: 0.1 s, key: ok}\n"
                                         "expect:\n"
                                         "  - {console: \"ok\"}\n"
                                         "  - {console: \"oj\", before: 1 s}\n"
                                         "  - {console: \"later\", after: 1 s}\n");
  const SimResult failed = RunSim(scenario + kEcho + "--quiet", "typed");
  EXPECT_EQ(failed.status, 1);
  const std::vector<std::string> lines = Lines(failed.out);
  ASSERT_EQ(lines.size(), 2u) << failed.out;  // no console, no summary, no tally
  EXPECT_THAT(lines[0], ::testing::StartsWith("FAILED (line 6): "));
  EXPECT_THAT(lines[1], ::testing::StartsWith("FAILED (line 7): "));
  const SimResult cut = RunSim(scenario + kEcho + "--quiet --for 0.5s");
  EXPECT_EQ(cut.status, 3);
  EXPECT_THAT(Lines(cut.out), ElementsAre(::testing::StartsWith("UNDECIDED (line 6)"), ::testing::StartsWith("UNDECIDED (line 7)")));
  const SimResult passed = RunSim(WriteFile("quiet-pass.yaml", "duration: 0.5 s\nexpect:\n  - {reset: true, never: true}\n") +
                                  kEcho + "--quiet");
  EXPECT_EQ(passed.status, 0);
  // ElementsAre without arguments matches an empty container.
  EXPECT_THAT(Lines(passed.out), ElementsAre());  // the exit status says it all
}

TEST(LeaderSimReports, EveryMomentInTheSummaryHasOneFormat) {
  // The expectation cannot be met: the full run reports it as failed, the cut one as undecided,
  // which brings the stop time and the planned duration into the summary.
  const std::string scenario = WriteFile("summary.yaml",
                                         "duration: 1.5 s\nexpect:\n  - {console: \"never there\", after: 1 s}\n");
  const SimResult full = RunSim(scenario + kEcho);
  const SimResult cut = RunSim(scenario + kEcho + "--for 250ms");
  EXPECT_THAT(full.out, HasSubstr("simulated:      1.500 s in "));
  EXPECT_THAT(cut.out, HasSubstr("1 undecided (the run stopped at 0.250 s, before the scenario's 1.500 s)"));
  // Every number of seconds after the console's output has three decimals.
  for (const std::string& out : {full.out, cut.out}) {
    // The summary starts at the dashed line. Cutting there keeps the firmware's own console text
    // out of the scan.
    const std::string report = out.substr(out.find("\n---"));
    // Counted so that the loop cannot pass by finding no number at all.
    int moments = 0;
    for (size_t unit = report.find(" s"); unit != std::string::npos; unit = report.find(" s", unit + 1)) {
      // isalpha is undefined for negative values, so the character is cast first; bytes of UTF-8
      // text may be negative as char.
      if (unit + 2 < report.size() && std::isalpha(static_cast<unsigned char>(report[unit + 2]))) continue;  // " scenario"
      // Walks back from the space over digits and dots: for "in 1.500 s" it stops at the 1, and
      // the piece checked is "1.500".
      size_t start = unit;
      while (start > 0 && (std::isdigit(static_cast<unsigned char>(report[start - 1])) || report[start - 1] == '.')) --start;
      // No digits stand before this " s", so it is no moment.
      if (start == unit) continue;
      ++moments;
      // The whole piece must match, so "0.25" and "1.5000" would both fail.
      EXPECT_THAT(report.substr(start, unit - start), ::testing::MatchesRegex("[0-9]+\\.[0-9][0-9][0-9]")) << report;
    }
    EXPECT_GE(moments, 2) << report;
  }
}

TEST(JUnitXml, EscapesWhatXmlCannotHold) {
  const struct {
    // A std::string can hold a NUL byte. The row with one passes its length, 14, because
    // construction from the bare literal would stop after "nul".
    std::string text;
    // Tab, newline and carriage return become character references, since a parser would turn them
    // into spaces in an attribute. Bytes that do not decode as UTF-8 are escaped one by one,
    // whereas U+FFFE and U+FFFF decode well but are barred from XML, so they appear as code
    // points. U+FFFD is allowed and stays.
    std::string escaped;
  } cases[] = {
      {"plain text", "plain text"},
      {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
      {"tab\tnew\nline\rend", "tab&#9;new&#10;line&#13;end"},
      {std::string("nul\0bell\a esc\x1b", 14), "nul\\x00bell\\x07 esc\\x1B"},
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82"},  // kept as UTF-8
      {"\xFF\xFE raw", "\\xFF\\xFE raw"},                                                    // not UTF-8
      {"\xC3", "\\xC3"},                                                                     // cut short
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                                                   // a surrogate
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\\uFFFE\\uFFFF\xEF\xBF\xBD"},               // non-characters
  };
  for (const auto& c : cases) EXPECT_EQ(leader_sim::XmlEscaped(c.text), c.escaped) << c.text;
}

TEST(JUnitXml, CountsAndNamesTheCases) {
  // The name, timestamp and duration are fixed, so the expected text does not depend on the clock.
  leader_sim::JUnitSuite suite;
  suite.name = "s";
  suite.timestamp = "2026-01-02T03:04:05Z";
  suite.wall_seconds = 1.25;
  // A case holds its name, line, result, message and full text, in that order. The suite is given
  // no totals: tests="3", failures="1" and skipped="1" must be derived from these results.
  suite.cases = {{"a", 3, leader_sim::JUnitCase::Result::kPassed, "", ""},
                 {"b", 4, leader_sim::JUnitCase::Result::kFailed, "why", "all of it"},
                 {"c", 5, leader_sim::JUnitCase::Result::kSkipped, "undecided", ""}};
  const std::string xml = leader_sim::JUnitXml(suite);
  EXPECT_THAT(xml, HasSubstr("<testsuite name=\"s\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\" time=\"1.250\" "
                             "timestamp=\"2026-01-02T03:04:05Z\">"));
  // The message "why" goes into the attribute and the longer text into the element's body. A
  // skipped case without text closes its element at once.
  EXPECT_THAT(xml, HasSubstr("<testcase name=\"b\" classname=\"s\" time=\"0\" line=\"4\">\n"
                             "      <failure message=\"why\" type=\"failed\">all of it</failure>"));
  EXPECT_THAT(xml, HasSubstr("<skipped message=\"undecided\"/>"));
  EXPECT_EQ(leader_sim::IsoTimestampUtc(0), "1970-01-01T00:00:00Z");
}

// What outweighs what in the exit status: a stop signal, then an output not written in
// full, then a failure (an expectation or an invariant), then what is left undecided.
TEST(LeaderSimExitStatus, TheWeightiestOutcomeDecides) {
  using leader_sim::RunOutcome;
  const struct {
    const char* what;
    // The first three numbers are passed, failed and undecided expectations. After them come
    // whether an invariant broke, whether the invariants are undecided, the output errors, and the
    // number of the stop signal, 0 for none.
    RunOutcome outcome;
    // Turns a status of 3 into 0 and hides nothing heavier: the row with one failure and two
    // undecided still gives 1 when this is set.
    bool allow_undecided;
    // A stop signal yields 128 plus its number, as shells report it: 2 for Ctrl-C gives 130, 15
    // for SIGTERM gives 143.
    int status;
  } cases[] = {
      {"all passed", {{3, 0, 0}, false, false, {}, 0}, false, 0},
      {"none at all", {}, false, 0},
      {"a failure", {{3, 1, 0}, false, false, {}, 0}, false, 1},
      {"a broken invariant", {{3, 0, 0}, true, false, {}, 0}, false, 1},
      {"undecided", {{3, 0, 2}, false, false, {}, 0}, false, 3},
      {"undecided, allowed", {{3, 0, 2}, false, false, {}, 0}, true, 0},
      {"invariants undecided", {{3, 0, 0}, false, true, {}, 0}, false, 3},
      {"a failure among undecided, allowed", {{3, 1, 2}, false, false, {}, 0}, true, 1},
      {"a failure and a file not written", {{3, 1, 0}, false, false, {"cannot write"}, 0}, false, 2},
      {"Ctrl-C with a failure and a file not written", {{3, 1, 0}, true, false, {"cannot write"}, 2}, false, 130},
      {"SIGTERM, undecided", {{0, 0, 4}, false, false, {}, 15}, true, 143},
  };
  for (const auto& c : cases) EXPECT_EQ(leader_sim::ExitStatus(c.outcome, c.allow_undecided), c.status) << c.what;
}

}  // namespace
