// follower: what the follower answers from now on (a byte, silence, garbage) or to the
// next transfers (a byte a number of times, a script of bytes).
#pragma once

#include <cctype>

#include "sim/board/leader_board.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/scenario_writing.h"

namespace sim::scenario::kinds {

// Turns the forms of a follower change into one of three alternatives: a byte (FollowerAnswer), a
// mode (FollowerModeChange) or a list of bytes (FollowerScript). Write and Apply are overloaded on
// the same three, so a new alternative needs its entry in Models, a branch in Parse and an
// overload of each.
struct FollowerKind {
  using Models = std::tuple<FollowerAnswer, FollowerModeChange, FollowerScript>;
  static inline const StimulusWords kWords{
      "follower",
      "a follower change",
      {},
      {"`follower: {answer: BYTE, count: N}`", "`follower: silent` or `follower: garbage`",
       "`follower: {script: [BYTE, ...]}`"},
      {"{at: 8 s, follower: {answer: 0x04, count: 3}}", "{at: 9 s, follower: {answer: 0x00}}",
       "{at: 10 s, follower: silent}", "{at: 11 s, follower: garbage}",
       "{at: 12 s, follower: {script: [0x00, 0x04, 0xFF]}}"}};

  // silent, garbage, {answer: BYTE|silent|garbage, count: N} or {script: [...]}.
  static Stimulus::Action Parse(const YAML::Node& node) {
    using namespace reading;
    // yaml-cpp returns the child node by value; binding it to a const reference keeps that
    // temporary alive to the end of Parse.
    const YAML::Node& follower = node["follower"];
    const std::string forms =
        "expected follower: silent, garbage, {answer: BYTE}, {answer: BYTE, count: N} or {script: [BYTE, ...]}";
    if (const auto mode = ModeWord(follower)) return FollowerModeChange{*mode};
    if (!follower.IsMap()) Refuse(follower, forms + ", got " + Describe(follower));
    OnlyKeys(follower, {"answer", "count", "script"}, "the follower's answer");
    // Has to come before the check for a missing answer, which would otherwise refuse a map that
    // holds only a script.
    if (follower["script"]) {
      if (follower["answer"] || follower["count"]) {
        Refuse(follower, "give script or answer, not both: after its script the follower answers as before");
      }
      return FollowerScript{Script(follower["script"])};
    }
    if (!follower["answer"]) Refuse(follower, forms);
    // {answer: silent} gives the same FollowerModeChange as the bare word silent, so Write puts
    // out the short form for both.
    if (const auto mode = ModeWord(follower["answer"])) {
      if (follower["count"]) Refuse(follower["count"], "count goes with an answer byte; silent and garbage last until the next change");
      return FollowerModeChange{*mode};
    }
    // A count of 0 means that none was given and the answer becomes the default one. A count in
    // the file must be at least 1, so no file can ask for 0 transfers and get a lasting change
    // instead.
    FollowerAnswer answer{AnswerByte(follower["answer"]), 0};
    if (follower["count"]) answer.count = static_cast<uint32_t>(Integer(follower["count"], "a transfer count", 1, 1'000'000));
    return answer;
  }

  static std::string Write(const FollowerAnswer& answer) {
    std::string text = "follower: {answer: " + writing::Hex(answer.answer);
    if (answer.count != 0) text += ", count: " + std::to_string(answer.count);
    return text + "}";
  }
  // The writing:: prefix is needed: inside this struct a plain ModeWord is the parser's function,
  // which takes a node.
  static std::string Write(const FollowerModeChange& change) { return "follower: " + writing::ModeWord(change.mode); }
  static std::string Write(const FollowerScript& script) {
    return "follower: {script: " + writing::ByteList(script.answers) + "}";
  }

  static void Apply(const FollowerAnswer& answer, LeaderBoard& board) {
    // Without a count the byte replaces the default answer; with one it is queued for that many
    // transfers. {answer: 0x04, count: 3} queues 0x04 three times and leaves the default as it
    // was.
    if (answer.count == 0) {
      board.follower().SetDefaultAnswer(answer.answer);
    } else {
      board.follower().QueueAnswer(answer.answer, answer.count);
    }
  }
  static void Apply(const FollowerModeChange& change, LeaderBoard& board) { board.follower().SetMode(BoardMode(change.mode)); }
  static void Apply(const FollowerScript& script, LeaderBoard& board) { board.follower().QueueScript(script.answers); }

  // Shared with the follower at power-on (the scenario's top-level follower).

  // `silent` or `garbage`; nothing for any other node.
  static std::optional<FollowerMode> ModeWord(const YAML::Node& node) {
    // The words match in lower case only, unlike the beacon's off. Silent with a capital gives
    // nothing here, and Parse then refuses it as neither a mode nor a map.
    if (!node.IsScalar()) return std::nullopt;
    if (node.Scalar() == "silent") return FollowerMode::kSilent;
    if (node.Scalar() == "garbage") return FollowerMode::kGarbage;
    return std::nullopt;
  }

  // An answer byte where silent or garbage may stand too.
  static uint8_t AnswerByte(const YAML::Node& node) {
    using namespace reading;
    const std::string& text = Scalar(node, "an answer byte, silent or garbage").Scalar();
    // A first character that is no digit is refused before Integer sees it, so a misspelt mode
    // word gets a message that names silent and garbage. This turns away a leading sign too.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
      Refuse(node, "expected an answer byte, silent or garbage, got \"" + text + "\"");
    }
    return static_cast<uint8_t>(Integer(node, "an answer byte", 0, 255));
  }

  static constexpr size_t kMaxScriptAnswers = 1'000'000;

  static std::vector<uint8_t> Script(const YAML::Node& node) {
    using namespace reading;
    if (!node.IsSequence() || node.size() == 0) {
      Refuse(node, "expected script: a list of answer bytes, one per transfer, such as [0x00, 0x04], got " + Describe(node));
    }
    // Checked before the reserve below, so an overlong list is refused before memory is set aside
    // for its answers.
    if (node.size() > kMaxScriptAnswers) Refuse(node, "a script holds at most " + std::to_string(kMaxScriptAnswers) + " answers");
    std::vector<uint8_t> answers;
    answers.reserve(node.size());
    for (const YAML::Node& answer : node) answers.push_back(static_cast<uint8_t>(Integer(answer, "an answer byte", 0, 255)));
    return answers;
  }

  static Follower::Mode BoardMode(FollowerMode mode) {
    // There is no default label, so a compiler that checks switches over enums can warn when a
    // mode is added. kAnswer leaves the switch for the return below; Parse puts only kSilent or
    // kGarbage in a FollowerModeChange.
    switch (mode) {
      case FollowerMode::kSilent: return Follower::Mode::kSilent;
      case FollowerMode::kGarbage: return Follower::Mode::kGarbage;
      case FollowerMode::kAnswer: break;
    }
    return Follower::Mode::kAnswer;
  }
};

}  // namespace sim::scenario::kinds
