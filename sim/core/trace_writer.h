// The JSON Lines form of the trace: {"t": seconds since power-on, "kind": ..., fields}
// (docs/trace.md).
#pragma once

#include <string>
#include <string_view>

#include "sim/core/clock_tree.h"
#include "sim/core/trace_log.h"

namespace sim::trace {

std::string JsonLine(const TraceRecord& record, const ClockTree& clocks);
// A string as a JSON string literal, quotes included (for messages that show text).
std::string JsonQuoted(std::string_view text);

}  // namespace sim::trace
