#include "bottom_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "terminal_restore.h"

namespace leader_sim {
namespace {

std::atomic<bool> resized{false};

void OnResize(int) { resized.store(true); }

void WatchResizes() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

std::string MoveTo(int row) { return "\x1b[" + std::to_string(row) + ";1H"; }

// Saves the cursor, leaves the scroll region off, erases the last row, restores.
std::string UndoText(int rows) { return "\x1b" "7\x1b[r" + MoveTo(rows) + "\x1b[2K\x1b" "8"; }

}  // namespace

bool BottomLine::ReadSize(int& rows, int& columns) const {
  const char* type = std::getenv("TERM");
  if (type != nullptr && std::string_view(type) == "dumb") return false;  // no cursor control
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row < 2 || size.ws_col < 10) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

void BottomLine::Write(const std::string& bytes) const {
  // What the program wrote through stdio comes first.
  std::fflush(stdout);
  std::fflush(stderr);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;  // the terminal has gone; nothing to keep up
    done += static_cast<size_t>(n);
  }
}

void BottomLine::Show(std::string_view text) {
  std::string bytes;
  if (rows_ == 0 || resized.exchange(false)) {
    int rows = 0, columns = 0;
    if (!ReadSize(rows, columns)) {
      Hide();
      return;
    }
    if (rows_ == 0) {
      WatchResizes();
      // One row down and back up (scrolling when the cursor is on the last row, so that
      // the row is free), keeping the cursor's column.
      bytes += "\x1b" "D\x1b[1A";
    } else if (rows != rows_) {
      bytes += "\x1b" "7" + MoveTo(rows_) + "\x1b[2K\x1b" "8";  // the old row, if still on screen
    }
    rows_ = rows;
    columns_ = columns;
    bytes += "\x1b" "7\x1b[1;" + std::to_string(rows_ - 1) + "r\x1b" "8";
    drawn_.clear();
    if (restore_record_ < 0) {
      restore_record_ = terminal_restore::Add(fd_, nullptr, UndoText(rows_));
    } else {
      terminal_restore::SetUndoText(restore_record_, UndoText(rows_));
    }
  }
  const std::string line(text.substr(0, static_cast<size_t>(columns_ - 1)));
  if (line == drawn_ && bytes.empty()) return;
  drawn_ = line;
  bytes += "\x1b" "7" + MoveTo(rows_) + "\x1b[2K" + line + "\x1b" "8";
  Write(bytes);
}

void BottomLine::Hide() {
  if (rows_ == 0) return;
  Write(UndoText(rows_));
  rows_ = 0;
  drawn_.clear();
  terminal_restore::Remove(restore_record_);
  restore_record_ = -1;
}

}  // namespace leader_sim
