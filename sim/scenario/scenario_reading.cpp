#include "sim/scenario/scenario_reading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "sim/core/duration.h"
#include "sim/scenario/edit_distance.h"

namespace sim::scenario::reading {

Location Where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();  // -1 for a node that is not in the text (an empty file)
  return Location{std::max(mark.line, 0) + 1, std::max(mark.column, 0) + 1};
}

[[noreturn]] void Refuse(const YAML::Node& node, const std::string& message) { throw Refusal{Where(node), message}; }

std::string Describe(const YAML::Node& node) {
  if (node.IsScalar()) return "\"" + node.Scalar() + "\"";
  if (node.IsSequence()) return "a list";
  if (node.IsMap()) return "a mapping";
  return "nothing";
}

// YAML keeps the first of two equal keys and drops the other without a word: a key given
// twice is refused, so that no setting of the file is silently ignored.
void OnlyKeys(const YAML::Node& map, const std::set<std::string>& allowed, const std::string& what) {
  std::set<std::string> seen;
  for (const auto& entry : map) {
    const std::string key = entry.first.as<std::string>();
    if (!seen.insert(key).second) Refuse(entry.first, "the key \"" + key + "\" is given twice in " + what);
    if (allowed.count(key) != 0) continue;
    std::string list;
    for (const std::string& name : allowed) list += (list.empty() ? "" : ", ") + name;
    // "at:1 s" is one plain text to YAML: a key and its value with no blank after the colon.
    if (const size_t colon = key.find(':'); colon != std::string::npos && allowed.count(key.substr(0, colon)) != 0) {
      Refuse(entry.first, "unknown key \"" + key + "\" in " + what + "; a blank is missing after the colon: write \"" +
                              key.substr(0, colon) + ": " + key.substr(colon + 1) + "\"");
    }
    const std::string meant = NearestWord(key, {allowed.begin(), allowed.end()});
    Refuse(entry.first, "unknown key \"" + key + "\" in " + what +
                            (meant.empty() ? "" : "; did you mean \"" + meant + "\"?") + "; expected one of: " + list);
  }
}

const YAML::Node& Scalar(const YAML::Node& node, const std::string& what) {
  if (!node.IsScalar()) Refuse(node, "expected " + what + ", got " + Describe(node));
  return node;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An enumerated word (a button, a colour, off, true), in any letter case; the refusal
// names the allowed words, and the one meant when the word is near it.
std::string Word(const YAML::Node& node, const std::vector<std::string>& words, const std::string& what) {
  std::string allowed;
  for (size_t i = 0; i < words.size(); ++i) allowed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  const std::string text = Scalar(node, what + ": " + allowed).Scalar();
  const std::string lower = Lower(text);
  for (const std::string& word : words) {
    if (lower == word) return word;
  }
  const std::string meant = NearestWord(text, words);
  Refuse(node, "expected " + what + ": " + allowed + ", got \"" + text + "\"" +
                   (meant.empty() ? "" : "; did you mean \"" + meant + "\"?"));
}

uint64_t Duration(const YAML::Node& node, const std::string& what) {
  const ParsedDuration parsed = ParseDuration(Scalar(node, what).Scalar());
  if (!parsed.error.empty()) Refuse(node, what + ": " + parsed.error);
  return parsed.nanoseconds;
}

long long Integer(const YAML::Node& node, const std::string& what, long long low, long long high) {
  const std::string& text = Scalar(node, what).Scalar();
  size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used, 0);  // 0x10, 16, 020
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size()) Refuse(node, "expected " + what + ", got \"" + text + "\"");
  if (value < low || value > high) {
    Refuse(node, what + " must be " + std::to_string(low) + " to " + std::to_string(high) + ", got " + text);
  }
  return value;
}

double Number(const YAML::Node& node, const std::string& what, double low, double high) {
  const std::string& text = Scalar(node, what).Scalar();
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !std::isfinite(value)) {
    Refuse(node, "expected " + what + ", got \"" + text + "\"");
  }
  if (value < low || value > high) {
    std::ostringstream range;
    range << what << " must be " << low << " to " << high << ", got " << text;
    Refuse(node, range.str());
  }
  return value;
}

}  // namespace sim::scenario::reading
