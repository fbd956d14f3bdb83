/*
 * Stamps console lines lazily: a newline only arms the prefix, which the next byte prints with its
 * own time, so no stamp trails the output.
 */
#include "console_stamps.h"

namespace leader_sim {

std::string ConsoleStamps::Prefix(uint64_t ns) {
  const uint64_t ms = ns / 1'000'000;
  char text[40];
  std::snprintf(text, sizeof text, "[%5llu.%03llu] ", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

void ConsoleStamps::Put(uint8_t byte, uint64_t ns) {
  if (at_line_start_) std::fputs(Prefix(ns).c_str(), out_);
  std::fputc(byte, out_);
  at_line_start_ = byte == '\n';
}

}  // namespace leader_sim
