/*
 * Ties a board, a scenario and the outputs of one run together. Create opens the streamed outputs
 * and subscribes one callback to the board's log, which passes each record to the timeline, the
 * expectation checker and, where asked for, the match checker, the recorder and the trace.
 * Scripted stimuli wait as scheduled events, those done by hand come through Act, and both reach
 * the board through Apply. RunUntil moves virtual time; Finish then closes the streams and writes
 * the recorded scenario and the picture. The summary and report methods read the same timeline, so
 * they belong after the run.
 */
#include "session.h"

#include <iterator>
#include <utility>
#include <variant>

#include "board/follower_link.h"
#include "console_stamps.h"
#include "picture_expectations.h"
#include "progress.h"
#include "sim/board/game_picture.h"
#include "sim/board/game_timeline.h"
#include "sim/core/trace_writer.h"
#include "sim/core/duration.h"
#include "sim/scenario/recorded_scenario.h"
#include "sim/scenario/scenario_writer.h"
#include "sim/scenario/stimulus_kinds.h"

namespace leader_sim {
namespace {

// Three decimals, rounded: 12.3456 gives "12.346".
std::string Fixed(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// Why the outputs cannot be written as asked: one of them is a file the run reads, or two
// are the same file (by device and inode, links followed, a dangling one too). Streams
// (a terminal, /dev/null, a pipe) may be shared.
std::string OutputPathsError(const SessionOptions& options) {
  // The labels go into the error text, and the order of the table decides which of two clashing
  // outputs is named first.
  const std::pair<const char*, const std::string*> outputs[] = {
      {"trace", &options.trace_path}, {"waveform", &options.vcd_path}, {"picture", &options.picture_path},
      {"JUnit", &options.junit_path}, {"register log", &options.registers_path},
      {"recorded scenario", &options.record_path}};
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const std::string& path = *outputs[i].second;
    // An empty path is an output that was not asked for.
    if (path.empty() || sim::IsStream(path)) continue;
    const std::string cannot = std::string("cannot write the ") + outputs[i].first + " file " + path + ": ";
    for (const std::string& input : options.input_paths) {
      if (!input.empty() && sim::SameFile(path, input)) return cannot + "the run reads that file";
    }
    // Starting at i + 1 compares each pair once and never an output with itself.
    for (size_t j = i + 1; j < std::size(outputs); ++j) {
      if (sim::SameFile(path, *outputs[j].second)) return cannot + "it is the " + outputs[j].first + " file too";
    }
  }
  return "";
}

}  // namespace

std::unique_ptr<Session> Session::Create(sim::LeaderBoard& board, const sim::scenario::Scenario& scenario,
                                         const SessionOptions& options, std::string& error) {
  std::unique_ptr<Session> session(new Session(board, scenario));
  // The options are copied, but the board and the scenario are held by reference: both must
  // outlive the session.
  session->options_ = options;
  session->end_ns_ = scenario.duration_ns;
  // This comes before any output is opened, as opening one that is also an input could harm what
  // the run is about to read. The assignment also clears an old error when the paths are fine.
  if (!(error = OutputPathsError(options)).empty()) return nullptr;
  if (!options.trace_path.empty()) {
    session->trace_ = std::make_unique<sim::OutputFile>(options.trace_path, options.output_options);
    if (!session->trace_->ok()) {
      error = "cannot write the trace file " + options.trace_path + ": " + session->trace_->error();
      return nullptr;
    }
  }
  if (!options.vcd_path.empty()) {
    session->vcd_ = std::make_unique<sim::VcdWriter>(board.chip(), options.vcd_path, options.output_options);
    if (!session->vcd_->ok()) {
      error = "cannot write the waveform file " + options.vcd_path + ": " + session->vcd_->error();
      return nullptr;
    }
  }
  if (!options.registers_path.empty()) {
    session->registers_ = std::make_unique<sim::RegisterLog>(board.chip(), options.registers_path,
                                                             options.registers_filter, options.output_options);
    if (!session->registers_->ok()) {
      error = "cannot write the register log " + options.registers_path + ": " + session->registers_->error();
      return nullptr;
    }
  }
  // Written at the end; checked now (leaving any file there as it is) so that a path
  // that cannot be written stops the run first.
  for (const auto& [what, path] : {std::pair{"picture", &options.picture_path}, std::pair{"JUnit", &options.junit_path},
                                   std::pair{"recorded scenario", &options.record_path}}) {
    if (path->empty()) continue;
    if (const std::string why = sim::OutputFile::CheckWritable(*path, options.output_options); !why.empty()) {
      error = std::string("cannot write the ") + what + " file " + *path + ": " + why;
      return nullptr;
    }
  }

  // The callbacks hold a plain pointer. It stays good when the unique_ptr is handed to the caller,
  // because only the ownership moves and not the session itself.
  Session* self = session.get();
  // Either bound may be given alone: with only picture_to_ns at 5000000000 the range is 0 to 5 s,
  // with only picture_from_ns it is open to the end.
  if (options.picture_from_ns || options.picture_to_ns) {
    session->timeline_.KeepWhole(options.picture_from_ns.value_or(0), options.picture_to_ns.value_or(UINT64_MAX));
  }
  const sim::ClockTree& clocks = board.chip().clocks();
  if (options.match_invariants) session->match_ = std::make_unique<sim::soak::MatchChecker>(scenario, clocks);
  // A record path alone is enough to get a recorder, since Finish writes that file from
  // RecordedScenario, which has nothing to say without one.
  if (options.recordable || !options.record_path.empty()) {
    session->recorder_ = std::make_unique<sim::scenario::RunRecorder>(scenario, clocks);
  }
  board.log().set_keep(false);  // each reader below keeps what it needs, the trace file every record
  board.log().Subscribe([self](const sim::TraceRecord& record) {
    self->timeline_.Add(record);
    self->checker_.Add(record);
    if (self->match_) self->match_->Add(record);
    if (self->recorder_) self->recorder_->Add(record);
    // The trace is written while the run goes on, one JSON object per line, so its size does not
    // add to the memory the session needs.
    if (self->trace_) *self->trace_ << sim::trace::JsonLine(record, self->board_.chip().clocks()) << '\n';
  });
  if (options.echo_console && options.console_timestamps) {
    // The callback shares ownership of the stamps, so they live as long as the callback does and
    // outlast this function.
    auto stamps = std::make_shared<ConsoleStamps>(stdout);
    board.terminal().OnByte([stamps, &clocks](uint8_t byte, sim::Cycles start) { stamps->Put(byte, clocks.Nanoseconds(start)); });
  } else if (options.echo_console) {
    board.terminal().OnByte([](uint8_t byte, sim::Cycles) { std::fputc(byte, stdout); });
  }
  board.follower().SetDefaultAnswer(scenario.follower_answer);
  board.follower().SetMode(sim::scenario::kinds::FollowerKind::BoardMode(scenario.follower_mode));
  board.follower().QueueScript(scenario.follower_script);
  // Each stimulus fires at its exact virtual time, from inside the simulation.
  for (const sim::scenario::Stimulus& stimulus : scenario.stimuli) {
    // The callback refers to the stimulus inside the scenario, not to a copy: the scenario's list
    // must not be changed while events are pending.
    auto event = std::make_unique<sim::TimedEvent>(board.chip().scheduler(), [self, &stimulus] { self->Apply(stimulus); }, sim::EventKind::kStimulus);
    event->ScheduleAt(board.chip().clocks().FromNanoseconds(stimulus.at_ns));
    // The session owns the events, which have to stay alive until they fire.
    session->stimulus_events_.push_back(std::move(event));
  }
  return session;
}

// A session that is dropped without Finish still gets its files written, and after Finish or
// Discard this does nothing. Errors met here are lost with write_errors_, so a caller that wants
// to report them calls Finish first.
Session::~Session() { Finish(); }

void Session::Discard() {
  // Marking the session finished makes the destructor's Finish return at once, so that neither the
  // picture nor the recorded scenario is written either.
  finished_ = true;
  if (vcd_) vcd_->Discard();
  if (registers_) registers_->Discard();
  if (trace_) trace_->Discard();
}

void Session::Apply(const sim::scenario::Stimulus& stimulus) {
  using sim::scenario::kinds::KindOf, sim::scenario::kinds::StimulusKinds;
  // The visit picks the action's type at run time and KindOf finds the kind for that type at
  // compile time. Scripted and by-hand stimuli both pass here, so they act on the board in the
  // same way.
  std::visit([this](const auto& model) { KindOf<decltype(model), StimulusKinds>::Apply(model, board_); }, stimulus.action);
}

void Session::Act(sim::scenario::Stimulus stimulus) {
  // Whatever time the caller set is replaced by the present one, so that the recorded scenario
  // repeats the action when it really happened.
  stimulus.at_ns = board_.now_ns();
  stimulus.where = {};
  Apply(stimulus);
  // Keys are the one kind of stimulus the recorder is also told about directly, with the time just
  // stamped.
  if (recorder_ && std::holds_alternative<sim::scenario::Keys>(stimulus.action)) recorder_->Typed(stimulus.at_ns);
  // The stimulus is moved away here, so this has to stay the last use of it.
  by_hand_.push_back(std::move(stimulus));
}

void Session::Release(sim::scenario::Button button) {
  // Searched from the newest back, since only the latest press of this button can be the one still
  // held. Without such a press nothing happens.
  for (auto it = by_hand_.rbegin(); it != by_hand_.rend(); ++it) {
    auto* press = std::get_if<sim::scenario::Press>(&it->action);
    if (press == nullptr || press->button != button) continue;
    const uint64_t now = board_.now_ns();
    // A press may have run out by itself. Pressed at 1000 with a hold of 500, it ended at 1500, so
    // a release at 1600 changes nothing.
    if (it->at_ns + press->hold_ns <= now) return;  // released already
    // The kept press gets the hold it really had, for the recorded scenario: pressed at 1000 and
    // let go at 1200, it becomes 200. The board's button is released separately, with the bounce
    // of the same press.
    press->hold_ns = now - it->at_ns;
    (button == sim::scenario::Button::kDunk ? board_.dunk_button() : board_.load_button()).Release(press->bounce_ns);
    return;
  }
}

std::string Session::RecordedScenario() const {
  if (!recorder_) return "";
  // The run is taken up to the present virtual time, so this can be asked in the middle of a run
  // as well as at its end.
  const sim::scenario::RecordedRun run{scenario_, by_hand_, *recorder_, board_.now_ns(), options_.seed};
  return sim::scenario::WriteScenario(sim::scenario::RecordScenario(run));
}

void Session::RunUntil(uint64_t ns) { board_.RunUntil(ns); }

const std::vector<sim::scenario::Outcome>& Session::outcomes() const {
  // The first call settles the verdicts at the present time and later calls return the same list,
  // even if the run has gone on since. For a live view use Outcomes(end_ns), which checks afresh.
  if (!outcomes_) outcomes_.emplace(checker_.Outcomes(board_.now_ns()));
  return *outcomes_;
}

std::vector<sim::soak::Breach> Session::Breaches() const {
  // An empty list means either that no breach was found or that match_invariants was off; the
  // caller has to know which.
  return match_ ? match_->Breaches(timeline(), board_.now_ns()) : std::vector<sim::soak::Breach>{};
}

std::string Session::Unchecked() const { return match_ ? match_->Unchecked(timeline()) : ""; }

void Session::Finish() {
  if (finished_) return;
  // Set before the work, so that a second call, the destructor's included, does not write the
  // files again.
  finished_ = true;
  // The terminal is flushed before stdout, so that bytes it hands on now are still pushed out by
  // the fflush.
  board_.terminal().Flush();
  std::fflush(stdout);
  if (vcd_) {
    vcd_->Finish();
    // A failed output is noted and the others are still written, so one full disk or bad path does
    // not cost the rest.
    if (!vcd_->ok()) write_errors_.push_back("cannot write the waveform file " + options_.vcd_path + ": " + vcd_->error());
  }
  if (registers_) {
    registers_->Close();
    if (!registers_->ok()) write_errors_.push_back("cannot write the register log " + options_.registers_path + ": " + registers_->error());
  }
  if (trace_) {
    trace_->Close();
    if (!trace_->ok()) write_errors_.push_back("cannot write the trace file " + options_.trace_path + ": " + trace_->error());
  }
  if (!options_.record_path.empty()) {
    sim::OutputFile out(options_.record_path, options_.output_options);
    out << RecordedScenario();
    out.Close();
    if (!out.ok()) write_errors_.push_back("cannot write the recorded scenario " + options_.record_path + ": " + out.error());
  }
  if (!options_.picture_path.empty()) {
    sim::PictureOptions picture;
    picture.title = scenario_.name.empty() ? "leader board" : scenario_.name;
    picture.from_ns = options_.picture_from_ns;
    picture.to_ns = options_.picture_to_ns;
    // This settles the outcomes as outcomes() does, so with a picture asked for the run must be
    // over before Finish.
    picture.expectations = PictureExpectations(outcomes());
    sim::OutputFile out(options_.picture_path, options_.output_options);
    out << sim::DrawGamePicture(timeline(), board_.now_ns(), picture);
    out.Close();
    if (!out.ok()) write_errors_.push_back("cannot write the picture file " + options_.picture_path + ": " + out.error());
  }
}


ExpectationTally Session::ReportExpectations(std::FILE* out, const std::vector<sim::scenario::Outcome>& outcomes,
                                             Verbosity verbosity) const {
  using sim::scenario::Verdict;
  ExpectationTally tally;
  for (const sim::scenario::Outcome& outcome : outcomes) {
    // Passed expectations are counted at each verbosity, though only kVerbose prints them; the
    // returned tally does not depend on what is shown.
    if (outcome.verdict == Verdict::kPassed) {
      ++tally.passed;
      if (verbosity == Verbosity::kVerbose) {
        // A "never" has no moment that met it: the window went by without the event.
        std::fprintf(out, "PASSED (line %d): expected %s; got %s%s\n", outcome.expectation->where.line,
                     outcome.expected.c_str(), outcome.satisfied_ns ? "" : "none; ", outcome.observed.c_str());
      }
      continue;
    }
    // What is neither passed nor failed counts as undecided, and its line leaves out "got", since
    // the run stopped before there was an answer.
    const bool failed = outcome.verdict == Verdict::kFailed;
    ++(failed ? tally.failed : tally.undecided);
    std::fprintf(out, "%s (line %d): expected %s; %s%s\n", failed ? "FAILED" : "UNDECIDED",
                 outcome.expectation->where.line, outcome.expected.c_str(), failed ? "got " : "",
                 outcome.observed.c_str());
  }
  // With three passed and one undecided the line begins "expectations: 3 passed, 0 failed, 1
  // undecided"; the undecided part is left out when there are none.
  if (!outcomes.empty() && verbosity != Verbosity::kQuiet) {
    std::fprintf(out, "expectations: %d passed, %d failed", tally.passed, tally.failed);
    if (tally.undecided > 0) {
      std::fprintf(out, ", %d undecided (the run stopped at %s, before the scenario's %s)", tally.undecided,
                   sim::FormatSeconds(board_.now_ns()).c_str(), sim::FormatSeconds(scenario_.duration_ns).c_str());
    }
    std::fprintf(out, "\n");
  }
  return tally;
}

namespace {

// "label:" and the value from the 17th column; no label: a line more of the one before.
void Line(std::FILE* out, const std::string& label, const std::string& value) {
  // Label and colon are padded to 15 characters and a space follows. A longer label is not cut but
  // pushes its value right: "boots 100 to 2000:" takes 18, so the value starts in column 20.
  std::fprintf(out, "%-15s %s\n", label.empty() ? "" : (label + ":").c_str(), value.c_str());
}

// One boot's game: the summary's lines of a run that did not reset, as they always were.
void GameLines(std::FILE* out, const sim::GameTimeline::Boot& game) {
  const sim::GameTimeline::Phases& phases = game.phases;
  std::string started = "not started", ended = "still running", colour = "not fixed";
  if (phases.start) started = "at " + sim::FormatSeconds(*phases.start);
  // An end that was reached wins over a later reset of the same boot; the reset is named only for
  // a game without an end.
  if (phases.end) {
    ended = "at " + sim::FormatSeconds(*phases.end);
  } else if (game.until_ns) {
    ended = "cut short by the reset at " + sim::FormatSeconds(*game.until_ns);
  }
  if (game.team) colour = std::string(game.team->blue ? "blue" : "red") + " (at " + sim::FormatSeconds(game.team->ns) + ")";
  Line(out, "game started", started);
  Line(out, "team colour", colour);
  Line(out, "dunks", std::to_string(game.dunks.size()) + " started, " + std::to_string(game.CompletedDunks()) + " completed");
  Line(out, "misalignments", std::to_string(game.misalignments));
  Line(out, "game ended", ended);
  Line(out, "commands sent", std::to_string(game.commands));
}

std::string Plural(uint64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Each boot's game: a boot that did something in full, the boots between that did nothing
// (a reset loop) on one line, and after kShownGames games the rest added up.
void BootLines(std::FILE* out, const sim::GameTimeline& run) {
  constexpr int kShownGames = 16;
  Line(out, "boots", std::to_string(run.boot_count));
  // Only the first cause carries the "resets" label, the others line up below it.
  for (size_t i = 0; i < run.reset_causes.size(); ++i) {
    const auto& [cause, count] = run.reset_causes[i];
    Line(out, i == 0 ? "resets" : "", std::to_string(count) + " x " + (cause.empty() ? "other causes" : cause));
  }
  int shown = 0;
  // The boots added up past those kept one by one count too, so that a reset loop is one line.
  auto quiet = [](const sim::GameTimeline::Boot& boot) {
    return boot.games_started == 0 && !boot.phases.start && !boot.team && boot.commands == 0;
  };
  // The header has no step, because one pass may take in a whole group of entries: each branch
  // moves i itself.
  for (size_t i = 0; i < run.boots.size();) {
    const sim::GameTimeline::Boot& boot = run.boots[i];
    const std::string from = boot.number == 1 ? "from power-on" : "from the reset at " + sim::FormatSeconds(boot.ns);
    const std::string cause = boot.cause.empty() || boot.count > 1 ? "" : " (" + boot.cause + ")";
    const std::string to = boot.until_ns ? " to the reset at " + sim::FormatSeconds(*boot.until_ns) : " to the end";
    if (quiet(boot) || boot.count > 1 || shown == kShownGames) {
      // Boots added up: those that did nothing, or all that are left once enough are shown.
      const bool rest = !quiet(boot);
      size_t j = i;
      uint64_t boots = 0, started = 0, ended = 0, dunks = 0, completed = 0, commands = 0;
      // A group led by a quiet boot stops at the next boot that did something; any other group
      // runs to the end of the list. With boots 2, 3 and 4 quiet and 5 active, it covers 2 to 4
      // and the loop resumes at 5. The leading entry fits its own condition, so j moves at least
      // one on and boots[j - 1] below exists.
      for (; j < run.boots.size() && (rest || quiet(run.boots[j])); ++j) {
        const sim::GameTimeline::Boot& b = run.boots[j];
        boots += b.count, started += b.games_started, ended += b.games_ended;
        dunks += b.dunks_started, completed += b.dunks_completed, commands += b.commands;
      }
      const sim::GameTimeline::Boot& last = run.boots[j - 1];
      // An entry may stand for several boots, with its number that of the first. A last entry
      // numbered 40 with a count of 10 therefore ends the label at 49.
      const std::string label = boots == 1 ? "boot " + std::to_string(boot.number)
                                           : "boots " + std::to_string(boot.number) + " to " +
                                                 std::to_string(last.number + last.count - 1);
      const std::string until = last.until_ns ? " to the reset at " + sim::FormatSeconds(*last.until_ns) : " to the end";
      std::string what = started == 0 ? "no game started" : Plural(started, "game", "games") + " started, " + std::to_string(ended) + " ended, " +
                                                                Plural(dunks, "dunk", "dunks") + " (" + std::to_string(completed) + " completed)";
      what += ", " + Plural(commands, "command", "commands") + " sent";
      Line(out, label, from + until + ": " + what);
      i = j;
      continue;
    }
    Line(out, "boot " + std::to_string(boot.number), from + cause + to);
    GameLines(out, boot);
    // Only boots printed in full use up the limit; quiet groups do not.
    ++shown;
    ++i;
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Session::GameProperties() const {
  const sim::GameTimeline& run = timeline();
  // A run that never reset has no properties, so its report stays free of them.
  if (run.boot_count == 1) return {};
  std::vector<std::pair<std::string, std::string>> properties = {{"boots", std::to_string(run.boot_count)}};
  for (const sim::GameTimeline::Boot& boot : run.boots) {
    // The list already holds "boots", so its size passes 16 once 16 boots are in. Unlike in
    // BootLines, quiet boots take a place too, and what is beyond the limit or added up in one
    // entry is left out.
    if (boot.count > 1 || properties.size() > 16) break;
    const sim::GameTimeline::Phases& game = boot.phases;
    std::string text = boot.number == 1 ? "from power-on" : "from the reset at " + sim::FormatSeconds(boot.ns);
    text += boot.until_ns ? " to the reset at " + sim::FormatSeconds(*boot.until_ns) : " to the end";
    text += game.start ? "; game started at " + sim::FormatSeconds(*game.start) : "; no game started";
    if (boot.team) text += std::string(", team ") + (boot.team->blue ? "blue" : "red");
    if (game.start) {
      text += ", " + Plural(boot.dunks.size(), "dunk", "dunks") + " (" + std::to_string(boot.CompletedDunks()) + " completed)";
      // The end is tested first, then the reset, so a game that ended before its boot was reset is
      // not called cut short.
      text += game.end ? ", ended at " + sim::FormatSeconds(*game.end) : boot.until_ns ? ", cut short by the reset" : ", still running";
    }
    properties.emplace_back("boot " + std::to_string(boot.number), text);
  }
  return properties;
}

void Session::PrintSummary(std::FILE* out, double wall_seconds, double held_seconds) const {
  const sim::GameTimeline& run = timeline();
  std::fprintf(out, "\n--- %s ---\n", scenario_.name.empty() ? "summary" : scenario_.name.c_str());
  if (run.boot_count == 1) {
    GameLines(out, run.game());
  } else {
    BootLines(out, run);
  }
  const double simulated = static_cast<double>(board_.now_ns()) / 1e9;
  // The time held by gdb stays in the wall time shown but not in the speed: 60 s simulated in 30 s
  // of wall time, 10 of them held, is 60 / 20, or 3 times real time.
  const double running = wall_seconds - held_seconds;
  std::string wall = sim::FormatSeconds(board_.now_ns()) + " in " + Fixed(wall_seconds) + " s of wall time";
  if (held_seconds > 0) wall += ", " + Fixed(held_seconds) + " s of it held by gdb";
  // With no running time left the speed is given as 0 instead of dividing by zero or by a negative
  // figure.
  Line(out, "simulated", wall + " (" + Progress::Speed(running > 0 ? simulated / running : 0.0) + " real time)");
}

}  // namespace leader_sim
