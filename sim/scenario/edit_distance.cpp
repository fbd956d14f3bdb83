#include "sim/scenario/edit_distance.h"

#include <algorithm>
#include <cctype>

namespace sim::scenario {
namespace {

// The classic table, a row at a time (two rows back for a swap of neighbours, which
// counts as one edit: "hodl" is one from "hold"). `free_start` lets the match begin
// anywhere in `b` (the first row is all zeros) and the answer is the best cell of the last row.
size_t Distance(std::string_view a, std::string_view b, bool free_start) {
  std::vector<size_t> before(b.size() + 1), row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = free_start ? 0 : j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    const char ai = a[i - 1];
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cell = row[j - 1] + (ai == b[j - 1] ? 0 : 1);
      if (row[j] + 1 < cell) cell = row[j] + 1;
      if (next[j - 1] + 1 < cell) cell = next[j - 1] + 1;
      if (i > 1 && j > 1 && ai == b[j - 2] && a[i - 2] == b[j - 1] && before[j - 2] + 1 < cell) cell = before[j - 2] + 1;
      next[j] = cell;
    }
    std::swap(before, row);
    std::swap(row, next);
  }
  return free_start ? *std::min_element(row.begin(), row.end()) : row[b.size()];
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) { return Distance(a, b, false); }

size_t SubstringEditDistance(std::string_view pattern, std::string_view text) { return Distance(pattern, text, true); }

std::string NearestWord(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string lower = Lower(word);
  std::string best;
  size_t best_distance = std::max<size_t>(1, word.size() / 3) + 1;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(lower, Lower(candidate));
    if (distance < best_distance) best_distance = distance, best = candidate;
  }
  if (!best.empty() || word.size() < 3) return best;
  for (const std::string& candidate : candidates) {  // a word cut short: "width" for "width_us"
    if (Lower(candidate).starts_with(lower)) return candidate;
  }
  return best;
}

}  // namespace sim::scenario
