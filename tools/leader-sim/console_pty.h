// The firmware's console offered on a pseudo-terminal, so that a terminal program
// (picocom, screen) can attach to it as to a USB serial adapter. Its device is
// accessible to the invoking user only (mode 0600). It is raw: bytes pass unchanged in
// both directions. Output that nobody reads waits in the pseudo-terminal's buffer (the
// next program to attach sees it) until the buffer is full; beyond that it is dropped,
// as on a serial line that nobody listens to.
#pragma once

#include <memory>
#include <string>

namespace leader_sim {

class ConsolePty {
 public:
  static std::unique_ptr<ConsolePty> Open(std::string& error);
  ~ConsolePty();
  ConsolePty(const ConsolePty&) = delete;
  ConsolePty& operator=(const ConsolePty&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return master_; }
  // Whether a program has the device open (while none has, there is nothing to read).
  bool attached() const;

  // Appends what has been written to the device since the last call, at most `limit`
  // bytes (the rest waits in the device, whose writer blocks once its buffer is full).
  void Read(std::string& into, size_t limit);
  // Queues console bytes; Flush() writes as much as the device takes.
  void Write(std::string_view bytes) { pending_.append(bytes); }
  void Flush();

 private:
  ConsolePty(int master, std::string path) : master_(master), path_(std::move(path)) {}

  int master_;
  std::string path_;
  std::string pending_;
};

}  // namespace leader_sim
