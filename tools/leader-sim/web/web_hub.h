// Where the simulator's thread and the web server's thread meet. The simulator publishes
// what the run did (trace records as JSON Lines, console bytes, its status) and never
// waits for a page: a publish appends under a short lock. The server takes what was
// published once per frame and sends it to every page; it hands the page's commands over
// the other way, and the simulator takes them between slices of the run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "web/page_command.h"

namespace leader_sim::web {

// A file the simulator appends to and the server reads while the run goes on, without
// a name on disk (it goes when both let go of it): the run's JSON Lines trace, so that a
// page can fetch the whole run however long it is, and its waveform.
class SharedFile {
 public:
  // An unnamed file in the folder for temporary files; null with `error` set on failure.
  static std::shared_ptr<SharedFile> Create(std::string& error);
  // Takes over `fd`, open for reading and writing.
  explicit SharedFile(int fd) : fd_(fd) {}
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // The simulator's side: appends `bytes` holding `lines` whole lines.
  void Append(std::string_view bytes, uint64_t lines);
  // The readers' side: what was appended in full so far, bytes and lines of one moment.
  struct Extent {
    uint64_t bytes = 0, lines = 0;
  };
  Extent extent() const;
  uint64_t lines() const { return extent().lines; }
  // The first `size` bytes; false when they cannot be read.
  bool Read(uint64_t size, std::string& out) const { return ReadAt(0, size, out); }
  // `size` bytes from `offset`.
  bool ReadAt(uint64_t offset, uint64_t size, std::string& out) const;
  bool failed() const { return failed_.load(); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  mutable std::mutex extent_mutex_;
  Extent extent_;
  std::atomic<bool> failed_{false};
};

// One run: what every page is told when it joins (its scenario, its expectations) and its
// trace.
struct RunInfo {
  uint64_t id = 0;
  std::string json;  // {"name": ..., "duration_ns": ..., "expectations": [...], ...}
  std::shared_ptr<SharedFile> trace;
};

// What the simulator published since the server last looked.
struct Chunk {
  std::shared_ptr<const RunInfo> new_run;  // set when a run began: what came before it is gone
  std::vector<std::string> records;        // JSON lines, in order, from record number `first_record`
  std::string console;                     // TX bytes, in order
  std::string status;                      // the latest status as JSON; empty when unchanged
  std::string expectations;                // the latest outcomes as JSON; empty when unchanged
  std::vector<std::string> notices;        // messages for the pages ("no scenario loaded: ...")
};

// Files only the simulator's thread can make: answered there, between slices.
enum class Download : uint8_t { kWaveform, kPicture, kRecordedScenario };
struct DownloadReply {
  bool ok = false;
  std::string body;  // the file, or why it cannot be had
  // Or, when set, the first `size` bytes of this file, sent from it a chunk at a time.
  std::shared_ptr<const SharedFile> file;
  uint64_t size = 0;
};
struct DownloadRequest {
  Download what;
  std::function<void(DownloadReply)> reply;  // called on the simulator's thread
};
// The page that drove left: buttons it held are let go.
struct DriverLeft {};

struct Incoming {
  uint64_t client = 0;
  std::variant<PageCommand, DownloadRequest, DriverLeft> what;
};

class WebHub {
 public:
  // -- the simulator's thread ------------------------------------------------------------
  void BeginRun(std::shared_ptr<const RunInfo> run);
  void Publish(std::vector<std::string>&& records, std::string_view console);
  void SetStatus(std::string json);
  void SetExpectations(std::string json);
  void Notice(std::string text);
  // What the pages asked for, waiting up to `wait` for the first.
  std::vector<Incoming> Take(std::chrono::milliseconds wait);

  // -- the server's thread ----------------------------------------------------------------
  void Push(Incoming incoming);
  Chunk TakeChunk();
  std::shared_ptr<const RunInfo> run() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Chunk pending_;
  std::shared_ptr<const RunInfo> run_;
  std::deque<Incoming> incoming_;
};

}  // namespace leader_sim::web
