// The last row of a terminal, kept for one line of status while everything else
// scrolls above it: a scroll region that leaves the last row out, and the line drawn
// there with the cursor saved and restored, so output above is not disturbed even in
// the middle of a line. Hide() (and the destructor, and a signal through
// terminal_restore.h) erase the line and give the row back.
#pragma once

#include <string>
#include <string_view>

namespace leader_sim {

class BottomLine {
 public:
  explicit BottomLine(int fd) : fd_(fd) {}
  ~BottomLine() { Hide(); }
  BottomLine(const BottomLine&) = delete;
  BottomLine& operator=(const BottomLine&) = delete;

  // Draws `text` (cut to the terminal's width). Nothing when the size is unknown or the
  // terminal is a dumb one.
  void Show(std::string_view text);
  void Hide();
  bool shown() const { return rows_ > 0; }

 private:
  void Write(const std::string& bytes) const;
  bool ReadSize(int& rows, int& columns) const;

  int fd_;
  int rows_ = 0;  // of the terminal while the line is shown, else 0
  int columns_ = 0;
  std::string drawn_;
  int restore_record_ = -1;
};

}  // namespace leader_sim
