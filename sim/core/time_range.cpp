/*
 * Reads a FROM..TO text into optional nanosecond ends and checks such a range against a run's
 * length. Both functions report trouble as text, and an empty string means success.
 */
#include "sim/core/time_range.h"

#include "sim/core/duration.h"
#include "sim/core/utf8.h"

namespace sim {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

ParsedTimeRange ParseTimeRange(std::string_view text) {
  ParsedTimeRange range;
  const size_t dots = text.find("..");
  // Three dots are refused as ambiguous: "1...5s" would otherwise split into "1" and ".5s".
  if (dots == std::string_view::npos || text.find("...") != std::string_view::npos) {
    range.error = "expected FROM..TO such as \"30s..45s\", got \"" + Shown(text) + "\"";
    return range;
  }
  const std::string_view from = Trim(text.substr(0, dots)), to = Trim(text.substr(dots + 2));
  if (from.empty() && to.empty()) {
    range.error = "give at least one end of the range, as in \"30s..45s\", \"30s..\" or \"..45s\"";
    return range;
  }
  for (const auto& [part, end] : {std::pair{from, &range.from_ns}, std::pair{to, &range.to_ns}}) {
    if (part.empty()) continue;
    const ParsedDuration duration = ParseDuration(part);
    // When the second end fails, from_ns is already set, so callers must check error before using
    // either end.
    if (!duration.error.empty()) {
      range.error = duration.error;
      return range;
    }
    *end = duration.nanoseconds;
  }
  if (range.from_ns && range.to_ns && *range.to_ns <= *range.from_ns) {
    range.error = "the range must end after it starts: " + FormatDuration(*range.to_ns) + " is not after " +
                  FormatDuration(*range.from_ns);
  }
  return range;
}

std::string TimeRangeOutsideRun(const ParsedTimeRange& range, uint64_t run_ns) {
  // The run's end is excluded as a start but allowed as an end: for a 45 s run, "45s.." is refused
  // and "..45s" fits.
  if (range.from_ns && *range.from_ns >= run_ns) {
    return "starts at " + FormatDuration(*range.from_ns) + ", not before the end of the run at " + FormatDuration(run_ns);
  }
  if (range.to_ns && *range.to_ns > run_ns) {
    return "ends at " + FormatDuration(*range.to_ns) + ", after the end of the run at " + FormatDuration(run_ns);
  }
  return "";
}

}  // namespace sim
