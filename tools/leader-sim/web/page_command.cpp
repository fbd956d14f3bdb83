/*
 * Turns one text message from a page into a typed command, or into a reason for refusing it.
 * ParsePageCommand parses the JSON and hands it to Read, which picks the command by its "type" and
 * reads the rest through Fields. Fields checks names, kinds and ranges; a check that fails throws
 * Refused, which ParsePageCommand turns into the error text. Nothing is kept from one message to
 * the next.
 */
#include "web/page_command.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace leader_sim::web {
namespace {

using Json = nlohmann::json;

// Thrown with the text that explains the refusal; ParsePageCommand catches it, so it does not
// leave this code.
struct Refused {
  std::string why;
};

// The message's fields, each taken once; a field the type does not have is refused, so a
// misspelt one does not pass for a default.
class Fields {
 public:
  // Takes the allowed names by value so that "type", which Read has already used, can be added to
  // them. Only a reference to the object is kept, so the message must outlive this reader. An
  // unknown name is cut to 40 bytes to keep the reason short.
  Fields(const Json& object, std::set<std::string> allowed) : object_(object) {
    allowed.insert("type");
    for (const auto& [key, value] : object.items()) {
      if (!allowed.contains(key)) throw Refused{"unknown field \"" + key.substr(0, 40) + "\""};
    }
  }

  const Json* Find(const char* key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  const Json& Need(const char* key) const {
    const Json* value = Find(key);
    if (value == nullptr) throw Refused{std::string("missing field \"") + key + "\""};
    return *value;
  }
  // Both bounds are themselves allowed. The fallback stands in only for a field that is absent:
  // one that is present but of the wrong kind or out of range is still refused.
  double Number(const char* key, double low, double high, std::optional<double> fallback = std::nullopt) const {
    const Json* found = Find(key);
    if (found == nullptr && fallback) return *fallback;
    // Need is reached here only when the field is absent and has no fallback, so it throws the
    // missing-field reason.
    const Json& value = found != nullptr ? *found : Need(key);
    if (!value.is_number()) throw Refused{std::string("\"") + key + "\" must be a number"};
    const double number = value.get<double>();
    // NaN compares false with both bounds, so the range test alone would let it through.
    if (!std::isfinite(number) || number < low || number > high) {
      throw Refused{std::string("\"") + key + "\" out of range"};
    }
    return number;
  }
  uint64_t Whole(const char* key, uint64_t low, uint64_t high, std::optional<uint64_t> fallback = std::nullopt) const {
    const Json* found = Find(key);
    if (found == nullptr && fallback) return *fallback;
    const Json& value = found != nullptr ? *found : Need(key);
    // The parser marks only integers written without a sign, fraction or exponent as unsigned, so
    // 3 passes while -1 and 3.0 are refused.
    if (!value.is_number_unsigned()) throw Refused{std::string("\"") + key + "\" must be a whole number"};
    const uint64_t number = value.get<uint64_t>();
    if (number < low || number > high) throw Refused{std::string("\"") + key + "\" out of range"};
    return number;
  }
  bool Flag(const char* key) const {
    const Json& value = Need(key);
    if (!value.is_boolean()) throw Refused{std::string("\"") + key + "\" must be true or false"};
    return value.get<bool>();
  }
  std::string Text(const char* key, size_t max_bytes) const {
    const Json& value = Need(key);
    if (!value.is_string()) throw Refused{std::string("\"") + key + "\" must be a string"};
    std::string text = value.get<std::string>();
    // Counted after JSON escapes are decoded, in bytes rather than characters.
    if (text.size() > max_bytes) throw Refused{std::string("\"") + key + "\" too long"};
    return text;
  }
  template <class T>
  T Word(const char* key, const std::map<std::string, T>& words) const {
    const Json& value = Need(key);
    // A value that is not a string takes the same way out as an unknown word.
    const auto it = value.is_string() ? words.find(value.get<std::string>()) : words.end();
    if (it == words.end()) throw Refused{std::string("\"") + key + "\" has no such value"};
    return it->second;
  }

 private:
  const Json& object_;
};

constexpr uint64_t kMs = 1'000'000;

sim::scenario::Beacon BeaconOf(const Fields& fields) {
  // 0 is let through here as a beacon switched off; a sweep refuses it afterwards in Read.
  const double hz = fields.Number("hz", 0, 1e6);
  return {hz, fields.Number("jitter", 0, 0.5, 0.0), fields.Number("dropout", 0, 1, 0.0)};
}

// A message that carries nothing but its type.
template <class Command>
PageCommand Bare(const Json& message) {
  // Built only for the check in its constructor, which refuses any field besides "type".
  const Fields none(message, {});
  return Command{};
}

PageCommand Read(const Json& message) {
  if (!message.is_object()) throw Refused{"a message is a JSON object"};
  const auto type_field = message.find("type");
  if (type_field == message.end()) throw Refused{"a message needs a \"type\""};
  const Json& type_value = *type_field;
  if (!type_value.is_string()) throw Refused{"a message needs a \"type\""};
  const std::string type = type_value.get<std::string>();
  using sim::scenario::Button;
  using sim::scenario::FollowerMode;
  if (type == "take") return Bare<TakeControl>(message);
  if (type == "pace") {
    const Fields fields(message, {"pace"});
    return SetPace{fields.Word<Pace>("pace", {{"pause", Pace::kPaused}, {"1x", Pace::kReal}, {"10x", Pace::kTenfold},
                                              {"max", Pace::kFastest}})};
  }
  if (type == "step") {
    const Fields fields(message, {"by"});
    return Step{fields.Word<Step::By>(
        "by", {{"1ms", Step::By::kMillisecond}, {"100ms", Step::By::kHundredMilliseconds}, {"spi", Step::By::kSpiTransfer}})};
  }
  if (type == "button") {
    const Fields fields(message, {"button", "down", "bounce_ms"});
    const Button button = fields.Word<Button>("button", {{"dunk", Button::kDunk}, {"load", Button::kLoad}});
    const bool down = fields.Flag("down");
    const double bounce_ms = fields.Number("bounce_ms", 0, static_cast<double>(kMaxBounceNs / kMs), 0.0);
    // Milliseconds become whole nanoseconds, rounded to the nearest: 2.5 gives 2,500,000.
    return ButtonChange{button, down, static_cast<uint64_t>(std::llround(bounce_ms * 1e6))};
  }
  if (type == "beacon") {
    const Fields fields(message, {"hz", "jitter", "dropout"});
    return BeaconChange{BeaconOf(fields)};
  }
  if (type == "sweep") {
    const Fields fields(message, {"hz", "jitter", "dropout", "dwell_ms"});
    const sim::scenario::Beacon beacon = BeaconOf(fields);
    if (beacon.hz <= 0) throw Refused{"a sweep needs a beacon frequency above 0"};
    const double dwell_ms = fields.Number("dwell_ms", 1, static_cast<double>(kMaxDwellNs / kMs));
    return Sweep{beacon, static_cast<uint64_t>(std::llround(dwell_ms * 1e6))};
  }
  if (type == "follower") {
    const Fields fields(message, {"answer", "count", "mode"});
    if (fields.Find("mode") != nullptr) {
      if (fields.Find("answer") != nullptr || fields.Find("count") != nullptr) {
        throw Refused{"a follower message has a mode or an answer, not both"};
      }
      return FollowerModeChange{fields.Word<FollowerMode>("mode", {{"silent", FollowerMode::kSilent},
                                                                   {"garbage", FollowerMode::kGarbage}})};
    }
    // The range is checked before the casts, so neither can cut off part of the number.
    const auto answer = static_cast<uint8_t>(fields.Whole("answer", 0, 255));
    const auto count = static_cast<uint32_t>(fields.Whole("count", 0, 1'000'000, 0));
    return FollowerAnswerChange{{answer, count}};
  }
  if (type == "keys") {
    const Fields fields(message, {"bytes"});
    const Json& bytes = fields.Need("bytes");
    if (!bytes.is_array() || bytes.empty() || bytes.size() > kMaxKeys) {
      throw Refused{"\"bytes\" must be a list of 1 to " + std::to_string(kMaxKeys) + " bytes"};
    }
    TypeKeys keys;
    for (const Json& byte : bytes) {
      if (!byte.is_number_unsigned() || byte.get<uint64_t>() > 255) throw Refused{"\"bytes\" holds numbers 0 to 255"};
      // A number above 127 keeps its bit pattern as a char; [113, 13] becomes the letter q and a
      // carriage return.
      keys.bytes += static_cast<char>(byte.get<uint64_t>());
    }
    return keys;
  }
  if (type == "reset") return Bare<PullReset>(message);
  if (type == "load") {
    const Fields fields(message, {"name", "text"});
    return LoadScenario{fields.Text("name", kMaxNameBytes), fields.Text("text", kMaxLoadBytes)};
  }
  if (type == "demo") return Bare<LoadDemo>(message);
  if (type == "restart") return Bare<Restart>(message);
  throw Refused{"unknown message type \"" + type.substr(0, 40) + "\""};
}

}  // namespace

// These words are the same as those Read accepts for "pace", so a change here needs the same
// change there.
const char* PaceName(Pace pace) {
  switch (pace) {
    case Pace::kPaused: return "pause";
    case Pace::kReal: return "1x";
    case Pace::kTenfold: return "10x";
    case Pace::kFastest: break;
  }
  return "max";
}

ParsedCommand ParsePageCommand(std::string_view text) {
  // With exceptions off, broken JSON comes back as a discarded value instead of a throw.
  const Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return {std::nullopt, "not JSON"};
  try {
    return {Read(message), ""};
  } catch (const Refused& refused) {
    return {std::nullopt, refused.why};
  } catch (const Json::exception&) {
    return {std::nullopt, "a field of the wrong kind"};
  }
}

}  // namespace leader_sim::web
