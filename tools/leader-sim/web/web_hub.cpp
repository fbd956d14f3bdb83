/*
 * Carries data between the simulator's thread and the server's, with one mutex over a pending
 * Chunk for the pages and a queue of requests for the simulator. Publish and the setters add to
 * the chunk and TakeChunk empties it; Push queues a request and wakes a waiting Take. SharedFile
 * holds bulk data outside the hub, with an extent that tells readers how much of it is complete.
 */
#include "web/web_hub.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace leader_sim::web {

std::shared_ptr<SharedFile> SharedFile::Create(std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  std::string dir = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string path = dir + "/leader-sim-web.XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) unlink(path.c_str());
  }
  if (fd < 0) {
    error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_shared<SharedFile>(fd);
}

SharedFile::~SharedFile() {
  if (fd_ >= 0) close(fd_);
}

// The extent moves only once all bytes are written, so a reader that stays within it never meets
// half an append. A failed write leaves the extent as it was, and every later append is dropped.
void SharedFile::Append(std::string_view bytes, uint64_t lines) {
  if (failed_.load()) return;
  uint64_t at = extent().bytes;  // only this thread appends
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_.store(true);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  std::lock_guard lock(extent_mutex_);
  extent_.bytes = at;
  extent_.lines += lines;
}

SharedFile::Extent SharedFile::extent() const {
  std::lock_guard lock(extent_mutex_);
  return extent_;
}

// pread takes its own offset and leaves the file's position alone, so it can run while Append
// writes. Meeting the end of the file early counts as failure.
bool SharedFile::ReadAt(uint64_t offset, uint64_t size, std::string& out) const {
  out.resize(size);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd_, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

void WebHub::BeginRun(std::shared_ptr<const RunInfo> run) {
  std::lock_guard lock(mutex_);
  run_ = run;
  // Whatever the server has not yet taken from the run before is dropped, notices included.
  pending_ = Chunk{};
  pending_.new_run = std::move(run);
}

void WebHub::Publish(std::vector<std::string>&& records, std::string_view console) {
  if (records.empty() && console.empty()) return;
  std::lock_guard lock(mutex_);
  if (pending_.records.empty()) {
    pending_.records = std::move(records);
  } else {
    for (std::string& record : records) pending_.records.push_back(std::move(record));
  }
  pending_.console += console;
}

void WebHub::SetStatus(std::string json) {
  std::lock_guard lock(mutex_);
  pending_.status = std::move(json);
}

void WebHub::SetExpectations(std::string json) {
  std::lock_guard lock(mutex_);
  pending_.expectations = std::move(json);
}

void WebHub::Notice(std::string text) {
  std::lock_guard lock(mutex_);
  pending_.notices.push_back(std::move(text));
}

std::vector<Incoming> WebHub::Take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // A wait of 0 returns at once with what is there; otherwise the lock is let go while waiting, so
  // Push can get in.
  if (incoming_.empty() && wait.count() > 0) wake_.wait_for(lock, wait, [this] { return !incoming_.empty(); });
  std::vector<Incoming> taken(std::make_move_iterator(incoming_.begin()), std::make_move_iterator(incoming_.end()));
  incoming_.clear();
  return taken;
}

void WebHub::Push(Incoming incoming) {
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(incoming));
  }
  wake_.notify_one();
}

Chunk WebHub::TakeChunk() {
  std::lock_guard lock(mutex_);
  Chunk taken = std::move(pending_);
  // A moved-from chunk has unspecified contents, so it is replaced before the next publish adds to
  // it.
  pending_ = Chunk{};
  return taken;
}

std::shared_ptr<const RunInfo> WebHub::run() const {
  std::lock_guard lock(mutex_);
  return run_;
}

}  // namespace leader_sim::web
