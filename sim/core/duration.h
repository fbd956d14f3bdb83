// Durations of virtual time written with a unit: "140 s", "30ms", "2.5 us", "1 min".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct ParsedDuration {
  uint64_t nanoseconds = 0;
  std::string error;  // empty when the text was a valid duration
};

// A non-negative number (decimal point allowed) followed by ns, us, ms, s or min, with
// optional blanks between, in any letter case but an upper-case M (mega, not milli);
// anything else is refused with the reason.
ParsedDuration ParseDuration(std::string_view text);

// "1.5 s", "250 ms", "86 us" ... for messages.
std::string FormatDuration(uint64_t nanoseconds);

// A moment of the run in the one form that reports use: seconds to the millisecond, "2.001 s".
std::string FormatSeconds(uint64_t nanoseconds);

}  // namespace sim
