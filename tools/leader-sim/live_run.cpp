#include "live_run.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "board/follower_link.h"
#include "hand_actions.h"
#include "sim/peripherals/peripherals.h"
#include "stop_signals.h"

namespace leader_sim {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kSliceNs = 10'000'000;  // 10 ms between looks at the inputs
using hand::kBlueBeaconHz;
using hand::kPressNs;
using hand::kRedBeaconHz;
using hand::kTargetReachedTransfers;
constexpr uint8_t kTargetReached = board::follower::kTargetReached;
constexpr auto kStatusPeriod = 100ms;
constexpr auto kNoteTime = 2s;
constexpr auto kWaitPoll = 20ms;  // how often a waiting board looks for a terminal
// Console bytes read ahead of the line (115,200 baud carries 11,520 a second): past
// this, standard input and the pseudo-terminal are not read until the line has taken
// some, so a sender faster than the line waits, as it does on a serial port, and
// nothing is lost.
constexpr size_t kKeysAhead = 4096;
// Bytes handed to the terminal to send back to back: more than the line carries in a
// slice (115 in 10 ms), so that it never idles between two looks at the inputs.
constexpr size_t kKeysOnTheLine = 256;

}  // namespace

sim::scenario::Scenario IdleBoard() {
  sim::scenario::Scenario idle;
  idle.name = "interactive board";
  // The largest value is about 584 years in nanoseconds, so in practice only a quit or a signal
  // ends Play().
  idle.duration_ns = UINT64_MAX;
  return idle;
}

std::unique_ptr<LiveRun> LiveRun::Start(sim::LeaderBoard& board, const LiveOptions& options, uint64_t end_ns,
                                        std::string& error) {
  if (options.interactive && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
    error = "--interactive needs a terminal on standard input and standard output "
            "(for a run in real time without one, use --realtime or --uart pty)";
    return nullptr;
  }
  std::unique_ptr<LiveRun> live(new LiveRun(board, options));
  stop_signals::Install();
  LiveRun* self = live.get();
  if (options.console_pty) {
    live->pty_ = ConsolePty::Open(error);
    if (!live->pty_) return nullptr;
    // The listener keeps a bare pointer, which holds because pty_ is not replaced during the life
    // of this object.
    ConsolePty* pty = live->pty_.get();
    board.terminal().OnByte([pty](uint8_t byte, sim::Cycles) { pty->Write(std::string(1, static_cast<char>(byte))); });
    std::fflush(stdout);
    std::fprintf(stderr, "leader-sim: console on %s (attach with: picocom -b 115200 %s)\n", pty->path().c_str(),
                 pty->path().c_str());
  }
  if (options.console_on_stdout) {
    // Tracked for Say(), which has to break an unfinished console line before its own text.
    board.terminal().OnByte([self](uint8_t byte, sim::Cycles) { self->at_line_start_ = byte == '\n'; });
  }
  if (options.interactive) {
    live->raw_ = RawTerminal::Enter(STDIN_FILENO, error);
    if (!live->raw_) return nullptr;
    live->status_ = std::make_unique<BottomLine>(STDOUT_FILENO);
    live->Say(EscapeKeys::HintText());
  } else if (options.progress) {
    live->progress_ = std::make_unique<Progress>(STDERR_FILENO, end_ns);
  }
  // With the console on a pseudo-terminal and no interactive board, standard input is left alone.
  live->read_stdin_ = options.interactive || !options.console_pty;
  // Ties the board's present time to the present real time. Without a pacer, Play() runs as fast
  // as it can.
  if (options.realtime || options.interactive || options.console_pty) live->pacer_.emplace(board.now_ns());
  return live;
}

LiveRun::~LiveRun() { Close(); }

int LiveRun::stop_signal() const { return stop_signals::Received(); }

bool LiveRun::stopping() const { return quit_ || stop_signals::Received() != 0; }

void LiveRun::Play(Session& session, uint64_t end_ns) {
  session_ = &session;
  if (pty_ && options_.wait_for_terminal) WaitForTerminal();
  while (session.now_ns() < end_ns && !stopping()) {
    Poll(0ms);
    session.RunUntil(std::min(end_ns, session.now_ns() + kSliceNs));
    std::fflush(stdout);
    if (pty_) pty_->Flush();
    Redraw();
    if (!pacer_) continue;
    for (auto ahead = pacer_->Ahead(session.now_ns()); ahead > 0ns && !stopping();
         ahead = pacer_->Ahead(session.now_ns())) {
      Poll(std::min(std::chrono::ceil<std::chrono::milliseconds>(ahead), std::chrono::milliseconds(kStatusPeriod)));
      Redraw();
    }
  }
}

// Virtual time stays at power-on until a program opens the pseudo-terminal's device (the
// master stops reporting a hang-up), so that the start-up banner goes to someone.
void LiveRun::WaitForTerminal() {
  std::fflush(stdout);
  std::fprintf(stderr, "leader-sim: waiting for a terminal on %s; the board powers on when one attaches\n",
               pty_->path().c_str());
  while (!pty_->attached() && !stopping()) Poll(kWaitPoll);
  if (pacer_) pacer_.emplace(board_.now_ns());  // real time starts now
}

// Runs from main() and again from the destructor, so each step has to bear repeating. The lines
// are erased before the raw mode ends.
void LiveRun::Close() {
  if (pty_) pty_->Flush();
  if (progress_) progress_->Erase();
  if (status_) status_->Hide();
  std::fflush(stdout);
  raw_.reset();
}

void LiveRun::Poll(std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  const bool room = pending_keys_.size() < kKeysAhead;
  if (read_stdin_ && room) fds.push_back({STDIN_FILENO, POLLIN, 0});
  const bool pty_attached = pty_ && pty_->attached();
  if (pty_attached && room) fds.push_back({pty_->fd(), POLLIN, 0});
  const int ready = poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (ready > 0) {
    for (const pollfd& fd : fds) {
      if (fd.revents == 0) continue;
      if (fd.fd == STDIN_FILENO) {
        ReadStandardInput();
      } else {
        pty_->Read(pending_keys_, kKeysAhead - std::min(kKeysAhead, pending_keys_.size()));
      }
    }
  }
  TypePendingKeys();
}

void LiveRun::ReadStandardInput() {
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, std::min(sizeof buffer, kKeysAhead - std::min(kKeysAhead, pending_keys_.size())));
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    read_stdin_ = false;  // the end of the input; a closed terminal ends an interactive run
    if (options_.interactive) quit_ = true;
    return;
  }
  const std::string_view bytes(buffer, static_cast<size_t>(n));
  if (!options_.interactive) {
    pending_keys_ += bytes;
    return;
  }
  for (const KeyEvent& event : escape_keys_.Feed(bytes)) Act(event);
}

void LiveRun::TypePendingKeys() {
  // Bytes sent to a receiver that is still off would be lost or garbled, as on the board.
  if (pending_keys_.empty() || !board_.chip().peripherals().uart1().rx_enabled() || session_ == nullptr) return;
  const size_t on_the_line = board_.terminal().queued();
  if (on_the_line >= kKeysOnTheLine) return;
  const size_t n = std::min(pending_keys_.size(), kKeysOnTheLine - on_the_line);
  session_->Act({0, sim::scenario::Keys{pending_keys_.substr(0, n)}, {}});
  pending_keys_.erase(0, n);
}

void LiveRun::Act(const KeyEvent& event) {
  using namespace sim::scenario;
  std::string note;
  auto act = [&](decltype(Stimulus::action) action, const char* what) {
    if (session_ != nullptr) session_->Act({0, std::move(action), {}});
    note = what;
  };
  switch (event.action) {
    case BoardAction::kType: pending_keys_ += event.bytes; return;
    case BoardAction::kPressDunk: act(Press{Button::kDunk, kPressNs, 0}, "Dunk pressed"); break;
    case BoardAction::kPressLoad: act(Press{Button::kLoad, kPressNs, 0}, "Load pressed"); break;
    case BoardAction::kBeaconRed: act(Beacon{kRedBeaconHz, 0, 0}, "beacon red"); break;
    case BoardAction::kBeaconBlue: act(Beacon{kBlueBeaconHz, 0, 0}, "beacon blue"); break;
    case BoardAction::kBeaconOff: act(Beacon{0, 0, 0}, "beacon off"); break;
    case BoardAction::kFollowerTargetReached:
      act(FollowerAnswer{kTargetReached, kTargetReachedTransfers}, "follower 0x04 x3");
      break;
    case BoardAction::kReset: act(ResetPin{}, "reset"); break;
    case BoardAction::kQuit: quit_ = true; return;
    case BoardAction::kHelp: Say(EscapeKeys::HelpText()); return;
    case BoardAction::kUnknown: {
      const unsigned char key = static_cast<unsigned char>(event.bytes.empty() ? 0 : event.bytes[0]);
      char text[64];
      if (key >= 0x20 && key < 0x7F) {
        std::snprintf(text, sizeof text, "Ctrl-] %c: no such action, Ctrl-] ? for help", key);
      } else {
        std::snprintf(text, sizeof text, "Ctrl-] 0x%02X: no such action, Ctrl-] ? for help", key);
      }
      note = text;
      break;
    }
  }
  note_ = note;
  note_until_ = std::chrono::steady_clock::now() + kNoteTime;
  Redraw(true);
}

void LiveRun::Say(const std::string& text) {
  // The console output still in the buffer has to come out before the text that follows it.
  std::fflush(stdout);
  if (!at_line_start_) std::fputc('\n', stdout);
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
  at_line_start_ = true;
}

void LiveRun::Redraw(bool force) {
  if (progress_) progress_->Update(board_.now_ns());
  if (!status_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_status_ < kStatusPeriod) return;
  last_status_ = now;
  // Checked only when a drawing is due, so a note may outlast its 2 s until the next one.
  if (now >= note_until_) note_.clear();
  // A fresh note goes first, where a narrow terminal does not cut it off.
  const std::string text = StatusText(ReadStatus(board_));
  status_->Show(note_.empty() ? text + "  | Ctrl-] ? help" : note_ + " | " + text);
}

}  // namespace leader_sim
