// leader-sim --web: the run driven from a page. On the simulator's thread (the program's
// main thread) it plays the session slice by slice at the page's pace (paused, stepped
// by 1 ms, 100 ms or to the next SPI transfer, 1x, 10x or as fast as it goes), turns
// the page's board actions into stimuli at the present virtual time (Session::Act, as
// the interactive board does, so they are recorded), and publishes what each slice did
// to the web server (web_server.h) through the hub: the trace records as they are added
// (a listener on the trace), the console's bytes, the status, the expectations' outcome
// so far. It answers the downloads (the waveform, the picture, the recorded scenario).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session.h"
#include "sim/board/leader_board.h"
#include "sim/board/vcd_writer.h"
#include "sim/scenario/scenario.h"
#include "web/web_hub.h"
#include "web/web_server.h"

namespace leader_sim::web {

// Who holds virtual time: the page's pace, or the debugger (--gdb).
enum class GdbState : uint8_t { kNone, kHolds, kRuns };

class WebRun {
 public:
  // A new board and session for `scenario` (a load or a restart from the page), made by
  // the caller with the run's options, which then calls Attach; false with `error` set
  // when no board can be made.
  using Rebuild = std::function<bool(sim::scenario::Scenario scenario, const std::string& label, std::string& error)>;

  // Listens; null with `error` set (the port in use) when it cannot.
  static std::unique_ptr<WebRun> Start(const WebAddress& where, std::string& error);
  ~WebRun();
  WebRun(const WebRun&) = delete;
  WebRun& operator=(const WebRun&) = delete;

  std::string url() const { return server_->url(); }
  void set_rebuild(Rebuild rebuild) { rebuild_ = std::move(rebuild); }
  void set_demo(std::string text) { demo_ = std::move(text); }
  // A run begins: the first, and each one a load or a restart makes. `label` names its
  // scenario file; `image` says whether it runs the image for the chip.
  void Attach(sim::LeaderBoard& board, Session& session, const sim::scenario::Scenario& scenario, std::string label,
              uint64_t end_ns, bool image);

  // With --gdb: the debugger holds the run or runs it. While it holds, Service() answers
  // the pages (board actions, downloads) without moving time; AfterSlice() after each
  // slice the debugger runs.
  void SetGdb(GdbState state);
  void Service();
  void AfterSlice();

  // Plays at the page's pace until a stop signal (or a failed load leaves no board).
  void Play();
  // The signal that stopped the run before it reached its end; 0 when none did.
  int stop_signal() const;
  // Why the run cannot go on (a board that could not be made again), or empty.
  const std::string& fatal_error() const { return fatal_; }
  // Stops the server (the pages are told, and closed) and lets go of the board.
  void Close();

 private:
  struct Tap;  // one run's listener on the trace and the console
  struct Due {
    uint64_t ns;
    enum class What : uint8_t { kBeaconOff, kRelease } what;
    sim::scenario::Button button;
  };
  struct Held {
    bool down = false;
    uint64_t since_ns = 0;
    bool release_due = false;
  };

  WebRun() = default;
  void Detach();
  void Handle(Incoming incoming);
  void Act(const PageCommand& command);
  void Answer(DownloadRequest& request);
  bool Wait(std::chrono::milliseconds timeout);
  void ApplyDue();
  void TypePendingKeys();
  void ButtonDown(sim::scenario::Button button, uint64_t bounce_ns);
  void ButtonUp(sim::scenario::Button button);
  void ReleaseNow(sim::scenario::Button button);
  void Load(sim::scenario::Scenario scenario, const std::string& label);
  void Publish(bool force = false);
  void CheckExpectations(bool force = false);
  std::string StatusJson() const;
  std::string RunJson() const;
  void Repace();
  std::chrono::nanoseconds Ahead();
  void Refuse(const std::string& why);
  bool held_by_gdb() const { return gdb_ != GdbState::kNone; }

  WebHub hub_;
  std::unique_ptr<WebServer> server_;
  Rebuild rebuild_;
  std::string demo_;
  std::string fatal_;

  // The present run.
  sim::LeaderBoard* board_ = nullptr;
  Session* session_ = nullptr;
  std::optional<sim::scenario::Scenario> scenario_;  // a copy, for a restart
  std::string label_;
  uint64_t end_ns_ = 0;
  bool image_ = false;
  uint64_t run_id_ = 0;
  std::shared_ptr<Tap> tap_;
  std::unique_ptr<sim::VcdWriter> vcd_;
  std::shared_ptr<SharedFile> vcd_file_;
  bool ended_ = false;

  // The pace.
  Pace pace_ = Pace::kReal;
  std::optional<Step::By> step_;
  uint64_t step_until_ns_ = 0;
  uint64_t step_spi_from_ = 0;
  GdbState gdb_ = GdbState::kNone;
  std::chrono::steady_clock::time_point pace_wall_{};
  uint64_t pace_ns_ = 0;
  std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> speed_samples_;

  // The hand's state.
  std::vector<Due> due_;
  Held held_[2];
  std::string pending_keys_;  // typed once the firmware's UART receiver is on, a line's worth at a time
  uint64_t keys_refused_ = 0;  // bytes a page typed past the bound, this run
  uint64_t keys_refused_unreported_ = 0;

  // Publishing.
  std::chrono::steady_clock::time_point last_status_{};
  std::chrono::steady_clock::time_point last_check_{};
  uint64_t checked_records_ = UINT64_MAX;
};

}  // namespace leader_sim::web
