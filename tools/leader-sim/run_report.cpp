/*
 * Turns a finished session into printed text, an optional JUnit file and the facts that decide the
 * exit status. Report fills a RunOutcome as it goes and gathers the verdicts on expectations and
 * invariants into one list of JUnit cases, written near the end. It leaves the stop signal at 0:
 * the caller sets that before ExitStatus reduces the outcome to one number.
 */
#include "run_report.h"

#include <utility>

#include "junit_report.h"
#include "run_stats.h"
#include "soak_command.h"
#include "sim/soak/match_invariants.h"

namespace leader_sim {

RunOutcome Report(std::FILE* out, const Session& session, sim::LeaderBoard& board, const sim::scenario::Scenario& scenario,
                  const ReportOptions& options) {
  RunOutcome outcome;
  if (!options.quiet) session.PrintSummary(out, options.wall_seconds, options.gdb_held_seconds);
  // Rates per second of the run's own work: the time gdb held it left out, as in the summary.
  if (options.stats) {
    std::fputs(FormatRunStats(CollectRunStats(board, options.wall_seconds - options.gdb_held_seconds)).c_str(), out);
  }
  // Quiet wins when both flags are set.
  const auto verbosity = options.quiet     ? Verbosity::kQuiet
                         : options.verbose ? Verbosity::kVerbose
                                           : Verbosity::kNormal;
  const std::vector<sim::scenario::Outcome>& outcomes = session.outcomes();
  outcome.tally = session.ReportExpectations(out, outcomes, verbosity);
  std::vector<JUnitCase> junit_cases = ExpectationCases(outcomes);
  if (scenario.invariants == sim::scenario::Invariants::kMatch) {
    // The board's own time decides, not the reason for stopping: a run cut short by a shorter
    // duration, a quit or a signal lands in the undecided branch.
    if (board.now_ns() >= scenario.duration_ns) {
      const auto breaches = session.Breaches();
      ReportBreaches(out, breaches);
      const std::string unchecked = session.Unchecked();
      // A quiet run still prints this line when something was broken; the undecided line below is
      // printed even then.
      if (!options.quiet || !breaches.empty()) {
        std::fprintf(out, "match invariants: %s%s\n",
                     breaches.empty() ? "all kept" : (std::to_string(breaches.size()) + " breaches").c_str(),
                     unchecked.empty() ? "" : ("; not checked: " + unchecked).c_str());
      }
      outcome.invariants_broken = !breaches.empty();
      const auto cases = InvariantsCases(breaches, session.timeline());
      junit_cases.insert(junit_cases.end(), cases.begin(), cases.end());
    } else {
      // A game's invariants speak of the whole game (one 0x09, 138 s after the start).
      std::fprintf(out, "match invariants: undecided (the run stopped before the scenario's duration)\n");
      outcome.invariants_undecided = true;
      junit_cases.push_back(UndecidedInvariantsCase());
    }
  }
  // A copy, so that a failure to write the JUnit file can join the session's own errors and count
  // in the exit status too.
  outcome.write_errors = session.write_errors();
  if (!options.junit_path.empty()) {
    const JUnitRun run{scenario,          options.scenario_path, options.seed, board.now_ns(), options.started_at,
                       options.wall_seconds, session.GameProperties()};
    const std::string junit_error = WriteJUnit(options.junit_path, run, std::move(junit_cases), options.output_options);
    if (!junit_error.empty()) outcome.write_errors.push_back(junit_error);
  }
  for (const std::string& write_error : outcome.write_errors) std::fprintf(out, "leader-sim: %s\n", write_error.c_str());
  return outcome;
}

int ExitStatus(const RunOutcome& outcome, bool allow_undecided) {
  // The order of these tests is the precedence: a run stopped by signal 2 gives 130 even if
  // expectations failed, and a write error hides a failed expectation.
  if (outcome.stop_signal != 0) return 128 + outcome.stop_signal;
  if (!outcome.write_errors.empty()) return kUsageError;
  if (outcome.tally.failed > 0 || outcome.invariants_broken) return kExpectationFailed;
  return (outcome.tally.undecided > 0 || outcome.invariants_undecided) && !allow_undecided ? kExpectationUndecided : 0;
}

}  // namespace leader_sim
