/*
 * Buffers output text and writes it to a temporary file that replaces the target only once
 * everything has succeeded. The constructor classifies the path and leaves either an open
 * descriptor or an error; appending fills the buffer, flushing drains it, and closing links or
 * renames the file into place. The error string is the shared state: once set, later writes are
 * dropped and the closing step removes the temporary file instead of renaming it. Streams and
 * in-place files skip the temporary file. The free functions at the end compare paths by the file
 * they finally reach.
 */
#include "sim/core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>

namespace sim {
namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr int kMaxLinks = 40;  // as the kernel's limit on a path's symbolic links

std::string Folder(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string ReadLink(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  // readlink adds no terminating zero, so the length must come from its result.
  return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// The path a chain of symbolic links ends at, whether that file exists or not; empty
// for a loop.
std::string FinalPath(std::string path) {
  // The last pass only checks the end of the chain: 40 links are followed on passes 0 to 39 and
  // pass 40 sees the file, while a 41st link gives the empty result.
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    const std::string target = ReadLink(path);
    if (target.empty()) return path;
    // A relative target counts from the link's own folder, not the working directory: out/a
    // pointing to b becomes out/b.
    path = target.front() == '/' ? target : (std::filesystem::path(Folder(path)) / target).string();
  }
  return "";
}

// A fresh name in the folder of `target` for the new file: hidden, after the target.
std::string TemporaryName(const std::string& target) {
  // The name is only likely to be fresh; callers create it with calls that fail on an existing
  // name, then try another.
  static std::atomic<uint64_t> counter{0};
  const uint64_t stamp = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::filesystem::path path(target);
  return (path.parent_path() /
          ("." + path.filename().string() + ".tmp" + std::to_string(getpid()) + "-" +
           std::to_string((stamp ^ (counter++ << 20)) % 1'000'000'007)))
      .string();
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const OutputOptions& options) {
  if (path.empty()) {
    error_ = "no file name given";
    return;
  }
  struct stat status {};
  const bool exists = stat(path.c_str(), &status) == 0;
  // Saved now because the lstat below can overwrite errno before the missing-file branch reads it.
  const int stat_error = errno;
  if (options.in_place || (exists && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)))) {
    stream_ = true;
    // Without O_CREAT an in-place path must already exist.
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | (options.in_place ? O_TRUNC : 0));
    if (fd_ < 0) Fail(errno);
    buffer_.reserve(kBufferBytes);
    return;
  }
  target_ = path;
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (!options.follow_symlinks) {
      error_ = "it is a symbolic link to " + ReadLink(path) + options.follow_hint;
      return;
    }
    target_ = FinalPath(path);
    if (target_.empty()) {
      Fail(ELOOP);
      return;
    }
  }
  if (exists) {
    if (S_ISDIR(status.st_mode)) {
      error_ = "it is a directory";
      return;
    }
    if (S_ISBLK(status.st_mode)) {
      error_ = "it is a block device, not a file";
      return;
    }
    if (!S_ISREG(status.st_mode)) {
      error_ = "it is neither a file nor a stream";
      return;
    }
    // Replacing the file needs only the folder's permission: a file its owner made
    // read-only stays refused, as writing to it would be.
    if (access(target_.c_str(), W_OK) != 0) {
      Fail(errno);
      return;
    }
  } else if (stat_error != ENOENT) {
    Fail(stat_error);
    return;
  } else {
    std::error_code ignored;
    const std::string folder = Folder(target_);
    if (!std::filesystem::is_directory(folder, ignored)) {
      error_ = "the folder " + folder + " does not exist";
      return;
    }
  }
  // An unnamed file where the kernel and the file system can make one: a run killed
  // before Close leaves nothing behind.
  fd_ = open(Folder(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  unnamed_ = fd_ >= 0;
  // These errors mean unnamed files are not supported here, so the named fallback below is tried;
  // any other error is final.
  if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    Fail(errno);
    return;
  }
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temporary_ = TemporaryName(target_);
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temporary_.clear();
    Fail(errno);
    return;
  }
  // The creation mode was cut by the umask, which fchmod ignores. The mask drops the file type
  // bits: 0100640 gives 0640.
  if (exists) fchmod(fd_, status.st_mode & 07777);  // the new file takes the old one's permissions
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
    // A write may take only part: if 40000 of 65536 bytes go out, the next turn offers the
    // remaining 25536.
    const ssize_t n = write(fd_, buffer_.data() + written, buffer_.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is reported as a full disk rather than looping
      // forever.
      Fail(n < 0 ? errno : ENOSPC);
      break;
    }
    written += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void OutputFile::Close() {
  // Makes a second call harmless, such as the destructor's after an explicit Close or Discard.
  if (fd_ < 0) return;
  Flush();
  if (ok() && unnamed_) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary_ = TemporaryName(target_);
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      // linkat cannot replace an existing file, so the unnamed file first gets a temporary name
      // and the rename below does the replacing. It must happen while the descriptor is open, as
      // the /proc path goes through it.
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      const int why = errno;
      temporary_.clear();
      if (why != EEXIST) {
        Fail(why);
        break;
      }
    }
  }
  // Closing can report a late write error, so it comes before the rename, while the old file is
  // still untouched.
  if (close(fd_) != 0 && ok()) Fail(errno);
  fd_ = -1;
  if (stream_) return;
  if (ok() && rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
  // After the rename the temporary name is gone; after a failure it is kept so that Remove deletes
  // the file.
  if (ok()) temporary_.clear();
  Remove();
}

void OutputFile::Discard() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  Remove();
}

void OutputFile::Remove() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

void OutputFile::Fail(int error_number) {
  // Later failures are often consequences of the first, so only the first is kept.
  if (ok()) error_ = std::strerror(error_number);
}

std::string OutputFile::CheckWritable(const std::string& path, const OutputOptions& options) {
  if (IsStream(path)) return "";  // opening a pipe now would wait for its reader
  OutputFile probe(path, options);
  std::string error = probe.error();
  // Without this the probe's destructor would put its empty file in the target's place.
  probe.Discard();
  return error;
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return FileIdentity{status.st_dev, status.st_ino, ""};
  const std::string final_path = FinalPath(path);
  if (final_path.empty()) return std::nullopt;
  const std::filesystem::path name = std::filesystem::path(final_path).filename();
  // Such a path, for example one ending in a slash, names no entry that could be told apart within
  // its folder.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (stat(Folder(final_path).c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino, name.string()};
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = IdentifyFile(a), second = IdentifyFile(b);
  // Both must be identified first, since two empty optionals would compare equal.
  return first && second && *first == *second;
}

bool IsStream(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode));
}

}  // namespace sim
