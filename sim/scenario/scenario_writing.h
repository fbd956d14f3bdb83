// Writing a scenario's values as text that the parser reads back as the same values.
// Shared by the writer and the kinds (stimulus_kinds/, expectation_kinds/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace sim::scenario::writing {

// A duration in seconds or milliseconds with as many decimals as it needs.
std::string Seconds(uint64_t ns);
std::string Milliseconds(uint64_t ns);
// The shortest text that reads back as the same double.
std::string Shortest(double value);
std::string Hex(uint8_t byte);
// A double-quoted YAML string of exactly these bytes.
std::string Quoted(const std::string& bytes);
std::string ByteList(const std::vector<uint8_t>& bytes);  // [0x00, 0x04]
std::string ModeWord(FollowerMode mode);                  // silent or garbage

}  // namespace sim::scenario::writing
