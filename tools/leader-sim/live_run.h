// How a run meets the world while it plays: standard input typed on the console, pacing
// in real time, the interactive board (raw keyboard, escape-key actions, status line),
// the console on a pseudo-terminal, progress on standard error, and the stop signals.
// main() plays its session through Play() and calls Close() before the summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "board_status.h"
#include "bottom_line.h"
#include "console_pty.h"
#include "escape_keys.h"
#include "progress.h"
#include "raw_terminal.h"
#include "realtime_pacer.h"
#include "session.h"
#include "sim/board/leader_board.h"
#include "sim/scenario/scenario.h"

namespace leader_sim {

struct LiveOptions {
  bool realtime = false;
  bool interactive = false;  // implies realtime
  bool console_pty = false;  // implies realtime
  bool wait_for_terminal = false;  // with console_pty: power on once a program has attached
  bool console_on_stdout = true;  // the session echoes the console to standard output
  bool progress = true;      // on standard error, when it is a terminal
};

// What --interactive plays when no scenario is given: nothing scripted, no end.
sim::scenario::Scenario IdleBoard();

class LiveRun {
 public:
  // Null, with `error` set, when the options cannot be met (--interactive without a
  // terminal, no pseudo-terminal to be had). It listens to the board's terminal, so the
  // board must not run after it is gone.
  static std::unique_ptr<LiveRun> Start(sim::LeaderBoard& board, const LiveOptions& options, uint64_t end_ns,
                                        std::string& error);
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Runs the session slice by slice until `end_ns`, a quit key or a stop signal.
  void Play(Session& session, uint64_t end_ns);
  // Erases the status or progress line and gives the terminal back.
  void Close();
  // The signal that stopped the run, 0 when none did.
  int stop_signal() const;

 private:
  LiveRun(sim::LeaderBoard& board, const LiveOptions& options) : board_(board), options_(options) {}

  void Poll(std::chrono::milliseconds timeout);
  void WaitForTerminal();
  void ReadStandardInput();
  void Act(const KeyEvent& event);
  void Say(const std::string& text);
  void TypePendingKeys();
  void Redraw(bool force = false);
  bool stopping() const;

  sim::LeaderBoard& board_;
  Session* session_ = nullptr;  // the one playing: board actions go through it, to be recorded
  LiveOptions options_;
  std::optional<RealtimePacer> pacer_;
  std::unique_ptr<Progress> progress_;
  std::unique_ptr<RawTerminal> raw_;
  std::unique_ptr<BottomLine> status_;
  std::unique_ptr<ConsolePty> pty_;
  EscapeKeys escape_keys_;
  bool read_stdin_ = false;
  std::string pending_keys_;  // typed once the firmware's UART receiver is on
  bool at_line_start_ = true;  // of what is on standard output
  bool quit_ = false;
  std::string note_;  // an action's acknowledgement on the status line, for a while
  std::chrono::steady_clock::time_point note_until_{};
  std::chrono::steady_clock::time_point last_status_{};
};

}  // namespace leader_sim
