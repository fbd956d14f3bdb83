// The console on standard output with each line prefixed by the virtual time of its
// first byte, in milliseconds: "[   12.345] ". The same time as the trace's console
// record of that line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace leader_sim {

class ConsoleStamps {
 public:
  explicit ConsoleStamps(std::FILE* out) : out_(out) {}

  // One console byte that began `ns` after power-on.
  void Put(uint8_t byte, uint64_t ns);

  // "[   12.345] ": seconds with milliseconds, cut (not rounded) to the millisecond.
  static std::string Prefix(uint64_t ns);

 private:
  std::FILE* out_;
  bool at_line_start_ = true;
};

}  // namespace leader_sim
