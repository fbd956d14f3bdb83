// A stretch of virtual time written as FROM..TO with units, "30s..45s": either end may
// be left out ("30s.." to the end of the run, "..45s" from power-on).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct ParsedTimeRange {
  std::optional<uint64_t> from_ns, to_ns;
  std::string error;  // empty when the text was a valid range
};

ParsedTimeRange ParseTimeRange(std::string_view text);

// Why the range does not fit a run of `run_ns`, or "".
std::string TimeRangeOutsideRun(const ParsedTimeRange& range, uint64_t run_ns);

}  // namespace sim
