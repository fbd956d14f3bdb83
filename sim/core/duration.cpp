/*
 * Turns written durations into whole nanoseconds and nanosecond counts back into text. The parser
 * walks the text once with a single index, collects the whole part and the fraction as integers,
 * then reads the unit and scales both in long double at the end. A refusal travels in the error
 * string with the nanoseconds at 0, so a 0 alone does not tell it from a valid zero. The
 * formatters round for reading, so their text need not parse back to the same count.
 */
#include "sim/core/duration.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "sim/core/utf8.h"

namespace sim {

ParsedDuration ParseDuration(std::string_view text) {
  auto fail = [&](const std::string& why) { return ParsedDuration{0, why}; };
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  uint64_t whole = 0;
  uint64_t fraction = 0, fraction_scale = 1;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before the multiplication, so whole reaches at most 100'000'000'009 and cannot
    // overflow.
    if (whole > 10'000'000'000ull) return fail("duration too long: " + Shown(text));
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Twelve fraction digits count; later ones are dropped but still consumed, so that the unit
      // is found behind them.
      if (fraction_scale < 1'000'000'000'000ull) {
        fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
        fraction_scale *= 10;
      }
      digits = true;
    }
  }
  // A lone point or a leading minus sign ends up here, while "5." and ".5" both pass.
  if (!digits) return fail("expected a duration such as \"140 s\" or \"30 ms\", got \"" + Shown(text) + "\"");
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view unit = text.substr(i);
  while (!unit.empty() && unit.back() == ' ') unit.remove_suffix(1);
  // Letter case does not matter except for an upper-case M, which is mega: "Ms" and "MS"
  // are refused rather than read as milliseconds. "µs" is microseconds.
  std::string lower(unit);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  uint64_t ns_per_unit = 0;
  if (lower == "ns") ns_per_unit = 1;
  else if (lower == "us" || unit == "\u00b5s" || unit == "\u03bcs") ns_per_unit = 1'000;
  else if (lower == "ms" && unit[0] == 'm') ns_per_unit = 1'000'000;
  else if (lower == "s") ns_per_unit = 1'000'000'000;
  else if (lower == "min") ns_per_unit = 60'000'000'000;
  else if (lower == "ms") return fail("unit \"" + Shown(unit) + "\" in \"" + Shown(text) + "\": M is mega; write ms for milliseconds");
  else if (unit.empty()) return fail("duration \"" + Shown(text) + "\" needs a unit: ns, us, ms, s or min");
  else return fail("unknown unit \"" + Shown(unit) + "\" in \"" + Shown(text) + "\"; use ns, us, ms, s or min");
  // For "2.5 us": 2 * 1000 + 5 * 1000 / 10 = 2500.
  const long double total = static_cast<long double>(whole) * ns_per_unit +
                            static_cast<long double>(fraction) * ns_per_unit / static_cast<long double>(fraction_scale);
  // The limit also keeps the sum within the long long that llround returns.
  if (total > 1e18L) return fail("duration too long: " + Shown(text));
  return ParsedDuration{static_cast<uint64_t>(std::llround(total)), ""};
}

std::string FormatDuration(uint64_t nanoseconds) {
  char text[48];
  const double ns = static_cast<double>(nanoseconds);
  // %g keeps six significant digits: 1'234'567'890 ns gives "1.23457 s".
  if (nanoseconds >= 1'000'000'000ull) std::snprintf(text, sizeof text, "%g s", ns / 1e9);
  else if (nanoseconds >= 1'000'000ull) std::snprintf(text, sizeof text, "%g ms", ns / 1e6);
  else if (nanoseconds >= 1'000ull) std::snprintf(text, sizeof text, "%g us", ns / 1e3);
  else std::snprintf(text, sizeof text, "%llu ns", static_cast<unsigned long long>(nanoseconds));
  return text;
}

std::string FormatSeconds(uint64_t nanoseconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(nanoseconds) / 1e9);
  return text;
}

}  // namespace sim
