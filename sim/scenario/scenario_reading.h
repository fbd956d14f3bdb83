// Reading a scenario's YAML: values checked where they stand, and a refusal that says
// where and what was expected. Shared by the parser and the kinds (stimulus_kinds/,
// expectation_kinds/); nothing outside sim/scenario needs it.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace sim::scenario::reading {

// Thrown inside the parser only, turned into the one-line message at its edge.
struct Refusal {
  Location where;
  std::string message;
};

Location Where(const YAML::Node& node);
[[noreturn]] void Refuse(const YAML::Node& node, const std::string& message);
// "\"text\"", "a list", "a mapping" or "nothing", for messages.
std::string Describe(const YAML::Node& node);

// Refuses a key outside `allowed` (with the one meant, when near) and a key given twice.
void OnlyKeys(const YAML::Node& map, const std::set<std::string>& allowed, const std::string& what);

const YAML::Node& Scalar(const YAML::Node& node, const std::string& what);
std::string Lower(std::string text);
// An enumerated word (a button, a colour, off, true), in any letter case.
std::string Word(const YAML::Node& node, const std::vector<std::string>& words, const std::string& what);
uint64_t Duration(const YAML::Node& node, const std::string& what);
long long Integer(const YAML::Node& node, const std::string& what, long long low, long long high);
double Number(const YAML::Node& node, const std::string& what, double low, double high);

}  // namespace sim::scenario::reading
