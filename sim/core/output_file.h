// A file that a run writes (trace, waveform, picture, report), buffered, that remembers
// the first error: a full disk, a file size limit, a device that refuses the bytes.
// Nothing is reported as written unless every byte reached the file.
//
// The bytes go to a new file in the same folder, which Close puts in the place of the
// one at the path (a rename) once everything is written: until then the old file stays
// as it was, and a run that fails or is killed midway leaves no half-written file. A
// symbolic link at the path is not written through unless the options ask for it (a
// link in a shared folder must not make a run overwrite a file elsewhere). Streams (a
// terminal, /dev/null, a pipe, /dev/stdout) cannot be replaced: they are written to
// directly, through a link too, since nothing can be overwritten there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct OutputOptions {
  bool follow_symlinks = false;  // write to the file a symbolic link names, keeping the link
  std::string follow_hint;  // appended to the refusal of a link: how the user asks to follow it
  // Write into the file at the path as it is, emptied first, links followed: for a file
  // the program itself made and reads while it grows (/proc/self/fd/N of one it holds
  // open), never for a path a user gave.
  bool in_place = false;
};

class OutputFile {
 public:
  // Makes the new file beside the one at `path`, which stays as it is; a directory, a
  // block device, a socket, a symbolic link (unless followed) or a path through a folder
  // that does not exist is refused. Check error().
  explicit OutputFile(const std::string& path, const OutputOptions& options = {});
  // Closes (puts the file in place) unless Discard was called.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  OutputFile& operator<<(std::string_view text);
  OutputFile& operator<<(char c) { return *this << std::string_view(&c, 1); }
  OutputFile& operator<<(uint64_t number) { return *this << std::string_view(std::to_string(number)); }

  // Writes out what is buffered; then error() tells whether everything reached the file.
  void Flush();
  // Flushes, closes and puts the file in the place of the old one (and reports a
  // failure of any step, leaving the old file as it was).
  void Close();
  // Drops what was written: the old file stays as it was.
  void Discard();

  bool ok() const { return error_.empty(); }
  // Why the file cannot be written, such as "No space left on device"; empty while all is well.
  const std::string& error() const { return error_; }

  // Why `path` cannot be written ("" when it can), found as the constructor finds it,
  // with nothing at the path changed: for files written only at the end of a run.
  static std::string CheckWritable(const std::string& path, const OutputOptions& options = {});

 private:
  void Fail(int error_number);
  void Remove();

  int fd_ = -1;
  bool stream_ = false;  // written in place
  bool unnamed_ = false;  // an O_TMPFILE file, linked into the folder at Close
  std::string target_;  // the file to replace (a link's target when followed)
  std::string temporary_;  // the named temporary file, if any
  std::string buffer_;
  std::string error_;
};

// The file a path names in the end, symbolic links (dangling ones too) followed: its
// device and inode, or for a file not there yet those of its folder and its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for an existing file
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// Whether two paths name one file, existing or not (a symbolic link and its target do,
// a dangling link and the file it names too).
bool SameFile(const std::string& a, const std::string& b);
// Whether the path names a character device or a pipe: a stream that several writers may share.
bool IsStream(const std::string& path);

}  // namespace sim
