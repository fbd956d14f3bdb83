#include "console_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace leader_sim {

std::unique_ptr<ConsolePty> ConsolePty::Open(std::string& error) {
  auto fail = [&](const char* what) {
    error = std::string("cannot open a pseudo-terminal for the console: ") + what + ": " + std::strerror(errno);
    return nullptr;
  };
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return fail("posix_openpt");
  std::unique_ptr<ConsolePty> pty(new ConsolePty(master, ""));
  if (grantpt(master) != 0) return fail("grantpt");
  if (unlockpt(master) != 0) return fail("unlockpt");
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return fail("ptsname");
  pty->path_ = name;
  // grantpt leaves the device writable by the tty group; only the user may use it.
  if (chmod(name, S_IRUSR | S_IWUSR) != 0) return fail("chmod");
  termios settings{};
  if (tcgetattr(master, &settings) != 0) return fail("tcgetattr");
  cfmakeraw(&settings);
  cfsetspeed(&settings, B115200);
  if (tcsetattr(master, TCSANOW, &settings) != 0) return fail("tcsetattr");
  // Open and close the device once, so that "nobody attached" looks the same before the
  // first program attaches as after the last one has gone: a hang-up on the master.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail("open");
  close(slave);
  return pty;
}

ConsolePty::~ConsolePty() { close(master_); }

bool ConsolePty::attached() const {
  pollfd fd{master_, POLLIN, 0};
  return poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
}

void ConsolePty::Read(std::string& into, size_t limit) {
  char buffer[256];
  while (limit > 0) {
    const ssize_t n = read(master_, buffer, std::min(limit, sizeof buffer));
    if (n <= 0) return;  // nothing more now (EAGAIN), or nobody attached (EIO)
    into.append(buffer, static_cast<size_t>(n));
    limit -= static_cast<size_t>(n);
  }
}

void ConsolePty::Flush() {
  while (!pending_.empty()) {
    const ssize_t n = write(master_, pending_.data(), pending_.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      pending_.clear();  // the buffer is full: dropped, as on a line nobody listens to
      return;
    }
    pending_.erase(0, static_cast<size_t>(n));
  }
}

}  // namespace leader_sim
