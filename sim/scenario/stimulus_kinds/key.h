// key: bytes typed on the console, back to back.
#pragma once

#include "sim/board/leader_board.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/scenario_writing.h"

namespace sim::scenario::kinds {

// Passes the typed bytes through unchanged between YAML string, Keys and console. They are held in
// a std::string, so a 0x00 among them does not end the text.
struct KeyKind {
  using Models = std::tuple<Keys>;
  static inline const StimulusWords kWords{
      "key", "a key stroke", {}, {"`key: TEXT`"}, {"{at: 9 s, key: \"q\"}", "{at: 9.5 s, key: \"db\\x0d\\x00\\x7f\\x1d\"}"}};

  static Stimulus::Action Parse(const YAML::Node& node) {
    using namespace reading;
    const std::string& bytes = Scalar(node["key"], "the bytes to type, as a string").Scalar();
    if (bytes.empty()) Refuse(node["key"], "expected at least one byte to type");
    return Keys{bytes};
  }

  // Quoted escapes control bytes, so q followed by a carriage return is written as "q\x0d" and
  // stays on one line.
  static std::string Write(const Keys& keys) { return "key: " + writing::Quoted(keys.bytes); }

  static void Apply(const Keys& keys, LeaderBoard& board) { board.Type(keys.bytes); }
};

}  // namespace sim::scenario::kinds
