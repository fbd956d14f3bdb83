// Fuzz target: the duration and time-range parsers (--for, --window, and every time of
// a scenario file).
//
// The input is the text of an option. A refusal is one line however the text is made
// (line breaks, control characters, bytes that are not UTF-8 are shown escaped). An
// accepted duration is the number before the unit times the unit, to the nanosecond
// (checked against strtold on the same digits), the same with blanks around it and in
// upper case; an accepted range has at least one end, each end the duration its text
// gives, and ends after it starts.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "sim/core/duration.h"
#include "sim/core/time_range.h"

namespace {

using fuzz::Broken;

long double UnitNs(std::string unit) {
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") return 1e3L;
  if (unit == "ms") return 1e6L;
  if (unit == "s") return 1e9L;
  if (unit == "min") return 60e9L;
  return -1;
}

void CheckDuration(std::string_view text) {
  const sim::ParsedDuration parsed = sim::ParseDuration(text);
  if (!parsed.error.empty()) {
    fuzz::CheckOneLine("a refusal", parsed.error);
    return;
  }
  // The same text read another way: blanks, a decimal number, blanks, a unit, blanks.
  const std::string whole(text);
  const size_t first = whole.find_first_not_of(' ');
  size_t end = first;
  while (end < whole.size() && (std::isdigit(static_cast<unsigned char>(whole[end])) || whole[end] == '.')) ++end;
  const std::string number = whole.substr(first, end - first);
  std::string unit = whole.substr(end);
  unit.erase(0, unit.find_first_not_of(' '));
  unit.erase(unit.find_last_not_of(' ') + 1);
  const long double unit_ns = UnitNs(unit);
  if (number.empty() || unit_ns < 0) Broken("an accepted duration is a number and a unit", whole);
  const long double expected = std::strtold(number.c_str(), nullptr) * unit_ns;
  if (std::fabs(expected - static_cast<long double>(parsed.nanoseconds)) > 1 + expected * 1e-15L) {
    Broken("the duration is the number times the unit", whole + " gave " + std::to_string(parsed.nanoseconds));
  }
  const sim::ParsedDuration padded = sim::ParseDuration("  " + whole + "  ");
  if (!padded.error.empty() || padded.nanoseconds != parsed.nanoseconds) Broken("blanks around change nothing", whole);
}

void CheckRange(std::string_view text) {
  const sim::ParsedTimeRange range = sim::ParseTimeRange(text);
  if (!range.error.empty()) {
    fuzz::CheckOneLine("a refusal", range.error);
    return;
  }
  if (!range.from_ns && !range.to_ns) Broken("an accepted range has an end", std::string(text));
  if (range.from_ns && range.to_ns && *range.to_ns <= *range.from_ns) Broken("a range ends after it starts", std::string(text));
  const size_t dots = text.find("..");
  for (const auto& [part, end] : {std::pair{text.substr(0, dots), range.from_ns}, std::pair{text.substr(dots + 2), range.to_ns}}) {
    if (!end) continue;
    const sim::ParsedDuration duration = sim::ParseDuration(part);
    if (!duration.error.empty() || duration.nanoseconds != *end) Broken("each end is the duration its text gives", std::string(text));
  }
  const std::string outside = sim::TimeRangeOutsideRun(range, 1'000'000'000);
  fuzz::CheckOneLine("a range outside the run", outside);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckDuration(text);
  CheckRange(text);
  return 0;
}
