// A file that a run writes (trace, waveform, picture), buffered, that remembers the first
// error: a full disk, a file size limit, a device that refuses the bytes. Nothing is
// reported as written unless every byte reached the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

class OutputFile {
 public:
  // Creates the file, or empties the one there; a directory, a block device or a path
  // through a folder that does not exist is refused. Check error().
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  OutputFile& operator<<(std::string_view text);
  OutputFile& operator<<(char c) { return *this << std::string_view(&c, 1); }
  OutputFile& operator<<(uint64_t number) { return *this << std::string_view(std::to_string(number)); }

  // Writes out what is buffered; then error() tells whether everything reached the file.
  void Flush();
  // Flushes and closes (and reports a failure the close shows).
  void Close();

  bool ok() const { return error_.empty(); }
  // Why the file cannot be written, such as "No space left on device"; empty while all is well.
  const std::string& error() const { return error_; }

 private:
  void Fail(int error_number);

  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

// Whether two paths name one file, existing or not (a symbolic link and its target do).
bool SameFile(const std::string& a, const std::string& b);
// Whether the path names a character device or a pipe: a stream that several writers may share.
bool IsStream(const std::string& path);

}  // namespace sim
