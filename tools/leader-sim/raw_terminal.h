// A terminal in raw mode for as long as this object lives: every byte typed reaches the
// program at once, nothing is echoed, translated or turned into a signal (Ctrl-C is a
// byte like any other); on output "\n" still starts a new line. The settings found are put
// back by the destructor, or by the signal handlers of terminal_restore.h when the
// program is stopped or crashes.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

namespace leader_sim {

class RawTerminal {
 public:
  // Null, with `error` set, when `fd` is not a terminal.
  static std::unique_ptr<RawTerminal> Enter(int fd, std::string& error);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  RawTerminal(int fd, const termios& saved);

  int fd_;
  termios saved_;
  int restore_record_;
};

}  // namespace leader_sim
