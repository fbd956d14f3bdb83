#include "raw_terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "terminal_restore.h"

namespace leader_sim {

std::unique_ptr<RawTerminal> RawTerminal::Enter(int fd, std::string& error) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<RawTerminal> terminal(new RawTerminal(fd, saved));
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_oflag |= OPOST | ONLCR;  // "\n" still starts a new line, for the program's own messages
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSADRAIN, &raw) != 0) {
    error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
    return nullptr;  // the destructor puts back what may have been changed
  }
  return terminal;
}

RawTerminal::RawTerminal(int fd, const termios& saved)
    : fd_(fd), saved_(saved), restore_record_(terminal_restore::Add(fd, &saved, "")) {}

RawTerminal::~RawTerminal() {
  tcsetattr(fd_, TCSADRAIN, &saved_);
  terminal_restore::Remove(restore_record_);
}

}  // namespace leader_sim
