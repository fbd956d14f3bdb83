/*
 * Collects text in memory and writes it to a descriptor in large pieces, keeping the first error
 * and dropping all output after it. A failed open leaves fd_ at -1, which turns the later calls
 * into no-ops. The destructor closes too, but an error met there can no longer be read, so a
 * caller that needs the outcome calls Close and then error().
 */
#include "sim/core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sim {
namespace {

constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

OutputFile::OutputFile(const std::string& path) {
  if (path.empty()) {
    error_ = "no file name given";
    return;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      error_ = "it is a directory";
      return;
    }
    if (S_ISBLK(status.st_mode)) {
      error_ = "it is a block device, not a file";
      return;
    }
  }
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // Saved at once, because the calls below may change errno.
    const int why = errno;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (why == ENOENT && !folder.empty() && !std::filesystem::is_directory(folder, ignored)) {
      error_ = "the folder " + folder.string() + " does not exist";
    } else {
      error_ = std::strerror(why);
    }
    return;
  }
  buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() { Close(); }

OutputFile& OutputFile::operator<<(std::string_view text) {
  if (fd_ < 0 || !ok()) return *this;
  buffer_.append(text);
  if (buffer_.size() >= kBufferBytes) Flush();
  return *this;
}

void OutputFile::Flush() {
  if (fd_ < 0 || !ok()) return;
  size_t written = 0;
  while (written < buffer_.size()) {
    // One call may take only part of the bytes, so the loop goes on from where it stopped.
    const ssize_t n = write(fd_, buffer_.data() + written, buffer_.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so a full device is reported instead.
      Fail(n < 0 ? errno : ENOSPC);
      break;
    }
    written += static_cast<size_t>(n);
  }
  // Also emptied after a failure: the unwritten rest is discarded, not tried again.
  buffer_.clear();
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  if (close(fd_) != 0 && ok()) Fail(errno);
  fd_ = -1;
}

void OutputFile::Fail(int error_number) {
  if (ok()) error_ = std::strerror(error_number);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  // This needs existing files; paths not yet created are compared by their resolved names below.
  if (std::filesystem::equivalent(a, b, error)) return true;
  const auto canonical_a = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const auto canonical_b = std::filesystem::weakly_canonical(b, error);
  return !error && canonical_a == canonical_b;
}

bool IsStream(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode));
}

}  // namespace sim
