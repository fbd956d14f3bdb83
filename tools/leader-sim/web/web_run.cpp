/*
 * Runs a simulated board under the control of web pages. Play loops over slices of virtual time:
 * Service takes the pages' requests from the hub, applies what has fallen due and publishes the
 * news, then RunUntil advances the session to a target set by the pace, a step, the next due
 * action or the end. Attach ties the object to a board and session and has to come first; Detach
 * undoes it. A load from a page detaches the run and leaves the new board to rebuild_. Once fatal_
 * holds a text, the loop ends.
 */
#include "web/web_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "board/follower_link.h"
#include "hand_actions.h"
#include "picture_expectations.h"
#include "sim/board/game_picture.h"
#include "sim/board/game_timeline.h"
#include "sim/core/trace_writer.h"
#include "sim/peripherals/peripherals.h"
#include "sim/scenario/expectations.h"
#include "sim/soak/match_invariants.h"
#include "stop_signals.h"

namespace leader_sim::web {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kSliceNs = 10'000'000;          // between looks at the pages
constexpr uint64_t kSpiStepSliceNs = 20'000;       // a step to the next transfer stops this soon after it
constexpr uint64_t kSpiStepLimitNs = 10'000'000'000;  // and gives up after this long without one
constexpr uint64_t kHeldNs = 86'400'000'000'000;   // a button held by hand: until it is let go
constexpr auto kStatusPeriod = 15ms;
constexpr auto kCheckPeriod = 500ms;
constexpr auto kSpeedWindow = 1s;
constexpr auto kMaxLag = 250ms;
constexpr auto kIdleWait = 100ms;
// Keys a page typed ahead of the line (115,200 baud carries 11,520 a second), as many
// as standard input and the pseudo-terminal are read ahead. A page cannot be made to
// wait, so bytes past this are refused and counted, as an overrun UART drops them.
constexpr size_t kKeysAhead = 4096;
// Bytes handed to the terminal to send back to back: more than the line carries in a
// slice (115 in 10 ms), so that it never idles between two looks at the pages.
constexpr size_t kKeysOnTheLine = 256;

double Rate(Pace pace) { return pace == Pace::kTenfold ? 10.0 : 1.0; }

const char* VerdictName(sim::scenario::Verdict verdict) {
  switch (verdict) {
    case sim::scenario::Verdict::kPassed: return "passed";
    case sim::scenario::Verdict::kFailed: return "failed";
    case sim::scenario::Verdict::kUndecided: break;
  }
  return "undecided";
}

}  // namespace

// One run's listener on the trace and the console. The board's trace keeps its listeners
// as long as the board lives, so they hold the tap, and a detached tap ignores them.
struct WebRun::Tap {
  // Set by Detach; from then on the listeners return before they touch `clocks`, which points into
  // the board.
  bool detached = false;
  std::shared_ptr<SharedFile> trace;
  const sim::ClockTree* clocks = nullptr;
  std::vector<std::string> lines;  // not yet published
  std::string spool;               // the same, as JSON Lines for the trace file
  std::string console;
  // Compared with step_spi_from_ to tell whether a step to the next transfer has arrived.
  uint64_t spi_transfers = 0;
  uint64_t records = 0;

  void Flush(WebHub& hub) {
    if (!lines.empty()) {
      trace->Append(spool, lines.size());  // in the file before any page is told of it
      spool.clear();
    }
    hub.Publish(std::move(lines), console);
    // When the hub already holds records, Publish moves the strings out one by one and leaves this
    // vector its old size; without the clear, the next flush would send those emptied entries as
    // lines.
    lines.clear();
    console.clear();
  }
};

std::unique_ptr<WebRun> WebRun::Start(const WebAddress& where, std::string& error) {
  std::unique_ptr<WebRun> run(new WebRun());
  ServerOptions options;
  options.address = where.address;
  options.port = where.port;
  run->server_ = WebServer::Start(options, run->hub_, error);
  if (!run->server_) return nullptr;
  stop_signals::Install();
  return run;
}

WebRun::~WebRun() {
  Close();
  Detach();
}

void WebRun::Close() {
  if (server_) server_->Stop();
  Detach();
}

// Must run while the board still exists, since the waveform writer watches its pins. Attach, Load,
// Close and the destructor each call it, so it may find nothing attached. The scenario, label and
// pace are left as they are.
void WebRun::Detach() {
  if (tap_) tap_->detached = true;
  tap_.reset();
  vcd_.reset();  // it watches the board's pins: gone before the board
  vcd_file_.reset();
  board_ = nullptr;
  session_ = nullptr;
}

// The board and session are borrowed and must stay alive until Detach. The new run starts without
// the step, due actions, held buttons or waiting keys of the one before, but the pace carries
// over. If the trace file cannot be made, fatal_ is set and Play does not run the board.
void WebRun::Attach(sim::LeaderBoard& board, Session& session, const sim::scenario::Scenario& scenario,
                    std::string label, uint64_t end_ns, bool image) {
  Detach();
  board_ = &board;
  session_ = &session;
  scenario_ = scenario;
  label_ = std::move(label);
  end_ns_ = end_ns;
  image_ = image;
  ended_ = false;
  step_.reset();
  due_.clear();
  for (Held& held : held_) held = Held{};
  pending_keys_.clear();
  keys_refused_ = 0;
  keys_refused_unreported_ = 0;
  speed_samples_.clear();
  checked_records_ = UINT64_MAX;
  ++run_id_;

  std::string error;
  auto tap = std::make_shared<Tap>();
  tap->trace = SharedFile::Create(error);
  if (!tap->trace) {
    fatal_ = error;
    return;
  }
  tap->clocks = &board.chip().clocks();
  board.log().Subscribe([tap](const sim::TraceRecord& record) {
    if (tap->detached) return;
    std::string line = sim::trace::JsonLine(record, *tap->clocks);
    tap->spool += line;
    tap->spool += '\n';
    tap->lines.push_back(std::move(line));
    ++tap->records;
    if (record.Is<sim::trace::Spi>()) ++tap->spi_transfers;
  });
  board.terminal().OnByte([tap](uint8_t byte, sim::Cycles) {
    if (!tap->detached) tap->console += static_cast<char>(byte);
  });
  tap_ = tap;
  // The waveform, written through a name of the unnamed file that the server reads.
  vcd_file_ = SharedFile::Create(error);
  // A run can go on without a waveform, though not without a trace: a failure here only leaves
  // vcd_ empty, and Answer tells the page that asks for the file.
  if (vcd_file_) {
    vcd_ = std::make_unique<sim::VcdWriter>(board.chip(), "/proc/self/fd/" + std::to_string(vcd_file_->fd()),
                                            sim::OutputOptions{.in_place = true});
    if (!vcd_->ok()) vcd_.reset();
  }

  auto info = std::make_shared<RunInfo>();
  info->id = run_id_;
  info->json = RunJson();
  info->trace = tap->trace;
  // Must come before the Publish and CheckExpectations below: BeginRun throws away what is
  // pending, and their status and outcomes would go with it.
  hub_.BeginRun(info);
  Repace();
  Publish(true);
  CheckExpectations(true);
}

std::string WebRun::RunJson() const {
  Json run;
  run["id"] = run_id_;
  run["name"] = scenario_->name;
  run["label"] = label_;
  // UINT64_MAX stands for no end and goes out as null.
  run["end_ns"] = end_ns_ == UINT64_MAX ? Json(nullptr) : Json(end_ns_);
  run["duration_ns"] = scenario_->duration_ns == UINT64_MAX ? Json(nullptr) : Json(scenario_->duration_ns);
  run["image"] = image_;
  run["expectations"] = scenario_->expectations.size();
  Json names = Json::array();
  for (const auto& command : board::follower::kCommandNames) names.push_back(Json::array({command.byte, command.name}));
  run["commands"] = names;
  run["target_reached"] = board::follower::kTargetReached;
  run["game_ns"] = sim::soak::kGameNs;
  run["red_hz"] = hand::kRedBeaconHz;
  run["blue_hz"] = hand::kBlueBeaconHz;
  run["press_ms"] = hand::kPressNs / 1'000'000;
  run["target_reached_transfers"] = hand::kTargetReachedTransfers;
  // Names may hold bytes that are not UTF-8; `replace` substitutes them, where the default would
  // throw.
  return run.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string WebRun::StatusJson() const {
  Json status;
  const uint64_t now = session_->now_ns();
  status["now_ns"] = now;
  status["pace"] = PaceName(pace_);
  // The first match wins: gdb's states hide the others, and the end of the run hides a pause. A
  // step shows as "stepping" although it sets the pace to paused.
  const char* state = gdb_ == GdbState::kHolds  ? "gdb-holds"
                      : gdb_ == GdbState::kRuns ? "gdb-runs"
                      : ended_                  ? "ended"
                      : step_                   ? "stepping"
                      : pace_ == Pace::kPaused  ? "paused"
                                                : "running";
  status["state"] = state;
  // Speed is virtual time over wall time between the oldest and newest samples: 5,000,000,000 ns
  // run in 0.5 s gives 10. It is left out when there are fewer than two samples, after the end,
  // and during a pause unless gdb runs the board.
  if (speed_samples_.size() >= 2 && !ended_ && (pace_ != Pace::kPaused || gdb_ == GdbState::kRuns)) {
    const auto& [first_wall, first_ns] = speed_samples_.front();
    const auto& [last_wall, last_ns] = speed_samples_.back();
    const double wall = std::chrono::duration<double>(last_wall - first_wall).count();
    if (wall > 0) status["speed"] = static_cast<double>(last_ns - first_ns) / 1e9 / wall;
  }
  status["keys_waiting"] = pending_keys_.size() + board_->terminal().queued();  // here and on the line
  status["keys_refused"] = keys_refused_;
  // Elsewhere held_ is indexed by the Button's value, so kDunk must be 0 and kLoad 1 for these
  // names to fit.
  status["held"] = {{"dunk", held_[0].down}, {"load", held_[1].down}};
  const sim::BeaconSensor::Signal& beacon = board_->beacon().signal();
  status["beacon"] = {{"hz", beacon.hz}, {"jitter", beacon.jitter}, {"dropout", beacon.dropout}};
  const sim::Follower& follower = board_->follower();
  const char* mode = follower.mode() == sim::Follower::Mode::kSilent    ? "silent"
                     : follower.mode() == sim::Follower::Mode::kGarbage ? "garbage"
                                                                         : "answer";
  status["follower"] = {{"mode", mode}, {"answer", follower.default_answer()}, {"scripted", follower.scripted_answers()}};
  status["rx_on"] = board_->chip().peripherals().uart1().rx_enabled();
  return status.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Records and console bytes go to the hub at every call; only the status is limited, to one per 15
// ms unless forced.
void WebRun::Publish(bool force) {
  if (!tap_ || session_ == nullptr) return;
  tap_->Flush(hub_);
  const auto now = Clock::now();
  if (!force && now - last_status_ < kStatusPeriod) return;
  last_status_ = now;
  hub_.SetStatus(StatusJson());
}

void WebRun::CheckExpectations(bool force) {
  if (session_ == nullptr || !tap_) return;
  const auto now = Clock::now();
  // Unforced, this goes on at most twice a second and only when records were added since the last
  // check, because the outcomes are asked of the session anew each time.
  if (!force && (now - last_check_ < kCheckPeriod || tap_->records == checked_records_)) return;
  last_check_ = now;
  checked_records_ = tap_->records;
  // What the rest of the run could still turn stays open until the scenario's duration.
  const std::vector<sim::scenario::Outcome> outcomes = session_->Outcomes(session_->now_ns());
  Json list = Json::array();
  for (const sim::scenario::Outcome& outcome : outcomes) {
    Json item;
    item["line"] = outcome.expectation->where.line;
    item["verdict"] = VerdictName(outcome.verdict);
    item["expected"] = outcome.expected;
    item["observed"] = outcome.observed;
    item["at_ns"] = outcome.satisfied_ns ? Json(*outcome.satisfied_ns) : Json(nullptr);
    list.push_back(item);
  }
  hub_.SetExpectations(list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void WebRun::Refuse(const std::string& why) { hub_.Notice(why); }

// -- pace ------------------------------------------------------------------------------------

void WebRun::Repace() {
  // Ahead measures virtual time against wall time from this pair. It is taken anew at each change
  // of pace or gdb state, so time spent paused or held by gdb does not count as lag.
  pace_wall_ = Clock::now();
  pace_ns_ = session_ != nullptr ? session_->now_ns() : 0;
  speed_samples_.clear();
}

// How long until the present virtual time is due at the pace; zero when it is.
std::chrono::nanoseconds WebRun::Ahead() {
  // At 10x, 100 ms of virtual time since the anchor is due 10 ms of wall time after it.
  const uint64_t ran = session_->now_ns() - pace_ns_;
  const auto due = pace_wall_ + std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(ran) / Rate(pace_)));
  const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
  if (ahead >= 0ns) return ahead;
  // Being 400 ms behind moves the anchor 150 ms later, which leaves 250 ms to make up.
  if (-ahead > kMaxLag) pace_wall_ += -ahead - kMaxLag;  // behind: let it go rather than race to catch up
  return 0ns;
}

void WebRun::SetGdb(GdbState state) {
  if (gdb_ == state) return;
  gdb_ = state;
  Repace();
  if (session_ != nullptr) Publish(true);
}

void WebRun::Service() {
  // Handling a request can load another scenario and, if that fails, leave no session, hence the
  // test after it.
  Wait(0ms);
  if (session_ == nullptr) return;
  ApplyDue();
  // One notice for a flood of messages, not one each.
  if (keys_refused_unreported_ > 0) {
    Refuse(std::to_string(keys_refused_unreported_) + " typed bytes refused: " + std::to_string(kKeysAhead) +
           " already wait for the console line");
    keys_refused_unreported_ = 0;
  }
  TypePendingKeys();
  Publish(gdb_ == GdbState::kHolds);
  CheckExpectations();
}

void WebRun::AfterSlice() {
  if (session_ == nullptr) return;
  speed_samples_.emplace_back(Clock::now(), session_->now_ns());
  // Keeps about the last second of samples, but at least two, which a speed needs.
  while (speed_samples_.size() > 2 && speed_samples_.back().first - speed_samples_.front().first > kSpeedWindow) {
    speed_samples_.pop_front();
  }
  Service();
}

// Takes what the pages asked for (waiting up to `timeout` for it) and does it; true when
// there was something.
bool WebRun::Wait(std::chrono::milliseconds timeout) {
  std::vector<Incoming> incoming = hub_.Take(timeout);
  for (Incoming& one : incoming) {
    Handle(std::move(one));
    if (!fatal_.empty()) break;
  }
  return !incoming.empty();
}

void WebRun::Handle(Incoming incoming) {
  // Downloads are answered even without a session, so the requester gets a reason; other requests
  // are dropped then.
  if (auto* request = std::get_if<DownloadRequest>(&incoming.what)) return Answer(*request);
  if (session_ == nullptr) return;
  if (std::holds_alternative<DriverLeft>(incoming.what)) {
    for (const auto button : {sim::scenario::Button::kDunk, sim::scenario::Button::kLoad}) {
      if (held_[static_cast<int>(button)].down) ButtonUp(button);
    }
    return;
  }
  Act(std::get<PageCommand>(incoming.what));
}

void WebRun::Answer(DownloadRequest& request) {
  DownloadReply reply;
  if (session_ == nullptr) {
    reply.body = "no run";
    return request.reply(std::move(reply));
  }
  switch (request.what) {
    case Download::kWaveform: {
      if (!vcd_ || !vcd_file_) {
        reply.body = "no waveform could be written for this run";
        break;
      }
      // Output still buffered in the writer must reach the file before its size is read.
      vcd_->Flush();
      struct stat info {};
      reply.ok = vcd_->ok() && fstat(vcd_file_->fd(), &info) == 0;
      if (reply.ok) {
        // The reply shares ownership of the file, so it stays open for sending even if another run
        // is attached meanwhile.
        reply.file = vcd_file_;  // sent from the file as it stands now, a chunk at a time
        reply.size = static_cast<uint64_t>(info.st_size);
      } else {
        reply.body = "the waveform could not be read";
      }
      break;
    }
    case Download::kPicture: {
      sim::PictureOptions picture;
      picture.title = scenario_->name.empty() ? "leader board" : scenario_->name;
      const uint64_t now = session_->now_ns();
      picture.expectations = PictureExpectations(session_->Outcomes(now));
      reply.body = sim::DrawGamePicture(session_->timeline(), now, picture);
      reply.ok = true;
      break;
    }
    case Download::kRecordedScenario:
      reply.body = session_->RecordedScenario();
      reply.ok = true;
      break;
  }
  request.reply(std::move(reply));
}

// Refusals come first: while gdb holds the run, a page may neither move time nor replace the run,
// and after the end only a new run or a change of pace is accepted. A command that passes is
// carried out at once and followed by a forced status.
void WebRun::Act(const PageCommand& command) {
  using namespace sim::scenario;
  const bool time_moves = std::holds_alternative<SetPace>(command) || std::holds_alternative<Step>(command);
  const bool new_run = std::holds_alternative<LoadScenario>(command) || std::holds_alternative<LoadDemo>(command) ||
                       std::holds_alternative<Restart>(command);
  if (held_by_gdb() && (time_moves || new_run)) {
    return Refuse("gdb holds the run: continue, step or detach in gdb");
  }
  if (ended_ && !new_run && !std::holds_alternative<SetPace>(command)) {
    return Refuse("the run is over: restart it, or load a scenario");
  }
  std::visit(
      sim::trace::Overloaded{
          [&](const TakeControl&) {},
          [&](const SetPace& set) {
            pace_ = set.pace;
            step_.reset();
            Repace();
          },
          [&](const Step& step) {
            if (ended_) return;
            pace_ = Pace::kPaused;
            step_ = step.by;
            // The limit is in virtual time: for 1 ms and 100 ms it is the whole step, while for a
            // transfer it is the 10 s after which Play gives up.
            step_until_ns_ = session_->now_ns() + (step.by == Step::By::kMillisecond          ? 1'000'000
                                                   : step.by == Step::By::kHundredMilliseconds ? 100'000'000
                                                                                               : kSpiStepLimitNs);
            step_spi_from_ = tap_->spi_transfers;
          },
          [&](const ButtonChange& change) {
            change.down ? ButtonDown(change.button, change.bounce_ns) : ButtonUp(change.button);
          },
          [&](const BeaconChange& change) {
            // An earlier sweep still waiting to switch its beacon off would otherwise switch off
            // this one.
            std::erase_if(due_, [](const Due& due) { return due.what == Due::What::kBeaconOff; });
            session_->Act({0, change.beacon, {}});
          },
          [&](const Sweep& sweep) {
            std::erase_if(due_, [](const Due& due) { return due.what == Due::What::kBeaconOff; });
            session_->Act({0, sweep.beacon, {}});
            due_.push_back({session_->now_ns() + sweep.dwell_ns, Due::What::kBeaconOff, Button::kDunk});
          },
          [&](const FollowerAnswerChange& change) { session_->Act({0, change.answer, {}}); },
          [&](const FollowerModeChange& change) { session_->Act({0, sim::scenario::FollowerModeChange{change.mode}, {}}); },
          [&](const TypeKeys& keys) {
            // With 4,000 bytes waiting, a message of 200 finds room for 96, and the other 104 are
            // refused.
            const size_t room = kKeysAhead - std::min(kKeysAhead, pending_keys_.size());
            const size_t taken = std::min(room, keys.bytes.size());
            pending_keys_.append(keys.bytes, 0, taken);
            keys_refused_ += keys.bytes.size() - taken;
            keys_refused_unreported_ += keys.bytes.size() - taken;
            TypePendingKeys();
          },
          [&](const PullReset&) { session_->Act({0, ResetPin{}, {}}); },
          [&](const LoadScenario& load) {
            // The text is parsed before anything is detached, so a bad scenario leaves the present
            // run going.
            const ParseResult parsed = ParseText(load.text, load.name.empty() ? "scenario" : load.name);
            if (!parsed.scenario) return Refuse("not loaded: " + parsed.error);
            Load(*parsed.scenario, load.name);
          },
          [&](const LoadDemo&) {
            const ParseResult parsed = ParseText(demo_, "demo-game.yaml");
            if (!parsed.scenario) return Refuse("not loaded: " + parsed.error);
            Load(*parsed.scenario, "demo-game.yaml");
          },
          [&](const Restart&) { Load(*scenario_, label_); },
      },
      command);
  Publish(true);
}

// Takes the scenario by value because Restart passes the stored one, which Attach overwrites. The
// run is detached before rebuild_ is called, so a failure there leaves no session to go back to
// and has to end the loop through fatal_.
void WebRun::Load(sim::scenario::Scenario scenario, const std::string& label) {
  if (!rebuild_) return Refuse("this run cannot load a scenario");
  Detach();
  std::string error;
  if (!rebuild_(std::move(scenario), label, error)) fatal_ = error.empty() ? "no board could be made" : error;
}

// -- the hand -------------------------------------------------------------------------------

void WebRun::ButtonDown(sim::scenario::Button button, uint64_t bounce_ns) {
  Held& held = held_[static_cast<int>(button)];
  if (held.down) return;
  if (held.release_due) ReleaseNow(button);  // pressed again before a click's release fell due
  // How long the button will be held is not known yet, so the press is given 24 hours and Release
  // ends it.
  session_->Act({0, sim::scenario::Press{button, kHeldNs, bounce_ns}, {}});
  held.down = true;
  held.since_ns = session_->now_ns();
}

// A click holds the button at least as long as a press on the interactive board.
void WebRun::ButtonUp(sim::scenario::Button button) {
  Held& held = held_[static_cast<int>(button)];
  if (!held.down) return;
  held.down = false;
  // Counted from the press: a button held long enough is released at once, one let go early gets a
  // due entry for the remaining time.
  const uint64_t release_ns = held.since_ns + hand::kPressNs;
  if (session_->now_ns() >= release_ns) return ReleaseNow(button);
  held.release_due = true;
  due_.push_back({release_ns, Due::What::kRelease, button});
}

void WebRun::ReleaseNow(sim::scenario::Button button) {
  Held& held = held_[static_cast<int>(button)];
  // A release still waiting is removed too, so it cannot fall due later and cut short a new press.
  std::erase_if(due_, [button](const Due& due) { return due.what == Due::What::kRelease && due.button == button; });
  held.release_due = false;
  session_->Release(button);
}

// Entries are taken out of the list before any is acted on, because ReleaseNow erases from due_
// itself and must not do so during the walk.
void WebRun::ApplyDue() {
  const uint64_t now = session_->now_ns();
  std::vector<Due> fallen;
  std::erase_if(due_, [&](const Due& due) {
    if (due.ns > now) return false;
    fallen.push_back(due);
    return true;
  });
  for (const Due& due : fallen) {
    if (due.what == Due::What::kBeaconOff) {
      session_->Act({0, sim::scenario::Beacon{0, 0, 0}, {}});
    } else {
      ReleaseNow(due.button);
    }
  }
}

void WebRun::TypePendingKeys() {
  // Bytes sent to a receiver that is still off would be lost or garbled, as on the board.
  if (pending_keys_.empty() || !board_->chip().peripherals().uart1().rx_enabled()) return;
  const size_t on_the_line = board_->terminal().queued();
  if (on_the_line >= kKeysOnTheLine) return;
  // With 200 bytes queued and 300 waiting, 56 go now and 244 stay for a later call.
  const size_t n = std::min(pending_keys_.size(), kKeysOnTheLine - on_the_line);
  session_->Act({0, sim::scenario::Keys{pending_keys_.substr(0, n)}, {}});
  pending_keys_.erase(0, n);
}

// -- the loop -------------------------------------------------------------------------------

int WebRun::stop_signal() const { return ended_ ? 0 : stop_signals::Received(); }

// The end of the run does not leave the loop: pages are still served, so they can download files,
// restart or load. Only a stop signal, a filled fatal_ or a missing session does.
void WebRun::Play() {
  while (stop_signals::Received() == 0 && fatal_.empty()) {
    Service();
    if (!fatal_.empty() || session_ == nullptr) break;
    const uint64_t now = session_->now_ns();
    if (now >= end_ns_) {
      if (!ended_) {
        ended_ = true;
        step_.reset();
        CheckExpectations(true);
        Publish(true);
      }
      Wait(kIdleWait);
      continue;
    }
    uint64_t target = now + kSliceNs;
    if (step_) {
      // A step to a transfer advances 20 microseconds at a time, so that it stops soon after the
      // transfer; a timed step has its last slice cut at its limit.
      target = *step_ == Step::By::kSpiTransfer ? now + kSpiStepSliceNs : std::min(target, step_until_ns_);
    } else if (pace_ == Pace::kPaused) {
      Publish(true);
      // Push wakes this wait, so a page's command is not held up by the 100 ms.
      Wait(kIdleWait);
      continue;
    } else if (pace_ != Pace::kFastest) {
      const auto ahead = Ahead();
      if (ahead > 0ns) {
        // Rounded up to whole milliseconds: a remainder of 0.4 ms cut to 0 would turn this into a
        // busy loop.
        Wait(std::min(std::chrono::ceil<std::chrono::milliseconds>(ahead), std::chrono::milliseconds(kIdleWait)));
        continue;
      }
    }
    // No slice is aimed past a due action, so ApplyDue meets it on time. The target stays at least
    // 1 ns ahead, so an action already due cannot stop time from advancing.
    for (const Due& due : due_) target = std::min(target, std::max(due.ns, now + 1));
    target = std::min(target, end_ns_);
    session_->RunUntil(target);
    std::fflush(stdout);
    AfterSlice();
    if (step_) {
      const uint64_t at = session_->now_ns();
      const bool spi = *step_ == Step::By::kSpiTransfer;
      if ((spi && tap_->spi_transfers > step_spi_from_) || at >= step_until_ns_) {
        if (spi && tap_->spi_transfers == step_spi_from_) Refuse("no SPI transfer in 10 s");
        step_.reset();
        speed_samples_.clear();
        Publish(true);
      }
    }
  }
  Publish(true);
}

}  // namespace leader_sim::web
