/*
 * Turns a Scenario into the text of a scenario file. WriteScenario builds the file from top to
 * bottom and hands each list entry to StimulusLine or ExpectationLine, which put it on one line as
 * a mapping in braces. The helpers above them format durations, doubles, bytes and strings. Some
 * fields are left out at their default value, and positions in a source file are not written.
 */
#include "sim/scenario/scenario_writer.h"

#include <charconv>
#include <cstdio>
#include <variant>

namespace sim::scenario {
namespace {

// A duration in `unit` with as many decimals as it needs: the parser reads decimals
// exactly, so the same nanoseconds come back.
std::string Exact(uint64_t ns, uint64_t ns_per_unit, const char* unit) {
  std::string text = std::to_string(ns / ns_per_unit);
  uint64_t rest = ns % ns_per_unit;
  if (rest != 0) {
    int digits = 0;
    // One digit for each factor of ten in the unit: nine for seconds, six for milliseconds.
    // Filling from the right over zeros keeps the leading ones, so 5,000,000 ns in seconds gives
    // "005000000", trimmed to "005", and the text "0.005 s". The trimming stops because a non-zero
    // rest leaves some digit other than '0'.
    for (uint64_t scale = ns_per_unit; scale > 1; scale /= 10) ++digits;
    std::string fraction(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, rest /= 10) fraction[static_cast<size_t>(i)] = static_cast<char>('0' + rest % 10);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " " + unit;
}
std::string Seconds(uint64_t ns) { return Exact(ns, 1'000'000'000, "s"); }
std::string Milliseconds(uint64_t ns) { return Exact(ns, 1'000'000, "ms"); }

// The shortest text that reads back as the same double.
std::string Shortest(double value) {
  char text[32];
  // to_chars writes no terminating zero, so the string must end at result.ptr. The shortest form
  // of a double takes at most 24 characters, which fits.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// A double-quoted YAML string of exactly these bytes. Control bytes are escaped; bytes
// from 0x80 up are written as they are, because the parser hands them back unchanged
// while its \x escapes stand for characters, not bytes (\x80 would read as two bytes).
std::string Quoted(const std::string& bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // bytes below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// Takes kSilent or kGarbage only. kAnswer would come out as "garbage", so WriteScenario writes
// that mode's byte itself.
std::string ModeWord(FollowerMode mode) { return mode == FollowerMode::kSilent ? "silent" : "garbage"; }

std::string ByteList(const std::vector<uint8_t>& bytes) {
  std::string list = "[";
  for (const uint8_t byte : bytes) {
    if (list.size() > 1) list += ", ";
    list += Hex(byte);
  }
  return list + "]";
}

std::string StimulusLine(const Stimulus& stimulus) {
  std::string line = "{at: " + Seconds(stimulus.at_ns);
  if (const auto* press = std::get_if<Press>(&stimulus.action)) {
    line += std::string(", press: ") + (press->button == Button::kDunk ? "dunk" : "load");
    line += ", hold: " + Milliseconds(press->hold_ns);
    if (press->bounce_ns != 0) line += ", bounce: " + Milliseconds(press->bounce_ns);
  } else if (const auto* beacon = std::get_if<Beacon>(&stimulus.action)) {
    line += ", beacon: " + (beacon->hz > 0 ? Shortest(beacon->hz) + " Hz" : std::string("off"));
    if (beacon->jitter != 0) line += ", jitter: " + Shortest(beacon->jitter);
    if (beacon->dropout != 0) line += ", dropout: " + Shortest(beacon->dropout);
  } else if (const auto* answer = std::get_if<FollowerAnswer>(&stimulus.action)) {
    line += ", follower: {answer: " + Hex(answer->answer);
    // A count of 0 makes the byte the new default answer, and is written by leaving the key out.
    if (answer->count != 0) line += ", count: " + std::to_string(answer->count);
    line += "}";
  } else if (const auto* keys = std::get_if<Keys>(&stimulus.action)) {
    line += ", key: " + Quoted(keys->bytes);
  } else if (const auto* change = std::get_if<FollowerModeChange>(&stimulus.action)) {
    line += std::string(", follower: ") + ModeWord(change->mode);
  } else if (const auto* script = std::get_if<FollowerScript>(&stimulus.action)) {
    line += ", follower: {script: " + ByteList(script->answers) + "}";
  } else if (std::holds_alternative<ResetPin>(stimulus.action)) {
    line += ", reset: mclr";
  }
  return line + "}";
}

std::string WindowText(const Window& when) {
  // Tested first, because a moment has from_ns equal to to_ns and could otherwise come out as a
  // window. After that, an end at its default is left out: 0 to 1 s gives "before: 1 s", 2 s to
  // UINT64_MAX gives "after: 2 s", and both defaults give nothing.
  if (when.at) return ", at: " + Seconds(when.from_ns);
  if (when.from_ns != 0 && when.to_ns != UINT64_MAX) return ", within: [" + Seconds(when.from_ns) + ", " + Seconds(when.to_ns) + "]";
  if (when.from_ns != 0) return ", after: " + Seconds(when.from_ns);
  if (when.to_ns != UINT64_MAX) return ", before: " + Seconds(when.to_ns);
  return "";
}

std::string ExpectationLine(const Expectation& expectation) {
  std::string line = "{";
  if (const auto* spi = std::get_if<SpiExpect>(&expectation.what)) {
    line += "spi: {";
    if (spi->mosi) line += "mosi: " + Hex(*spi->mosi);
    if (spi->mosi && spi->miso) line += ", ";
    if (spi->miso) line += "miso: " + Hex(*spi->miso);
    line += "}";
  } else if (const auto* console = std::get_if<ConsoleExpect>(&expectation.what)) {
    line += "console: " + Quoted(console->text);
  } else if (const auto* servo = std::get_if<ServoExpect>(&expectation.what)) {
    line += "servo: " + std::to_string(servo->channel) + ", width_us: " + Shortest(servo->width_us);
  } else if (const auto* led = std::get_if<LedExpect>(&expectation.what)) {
    line += std::string("led: ") + (led->colour == EyeColour::kRed ? "red" : led->colour == EyeColour::kBlue ? "blue" : "off");
  } else {
    // Only ResetExpect is left here. A new alternative in the variant needs a branch above, or it
    // is written as a reset.
    line += "reset: true";
  }
  line += WindowText(expectation.when);
  if (expectation.never) line += ", never: true";
  // Tests whether a count is present, not its value, so an expected count of 0 is written too.
  if (expectation.count) line += ", count: " + std::to_string(*expectation.count);
  return line + "}";
}

}  // namespace

std::string WriteScenario(const Scenario& scenario) {
  std::string text;
  if (!scenario.name.empty()) text += "name: " + Quoted(scenario.name) + "\n";
  text += "duration: " + Seconds(scenario.duration_ns) + "\n";
  text += "seed: " + std::to_string(scenario.seed) + "\n";
  // The answer key takes either the default byte or the mode's word. A power-on script joins it
  // inside the same braces, so they are closed only after it.
  text += "follower: {answer: " +
          (scenario.follower_mode == FollowerMode::kAnswer ? Hex(scenario.follower_answer) : ModeWord(scenario.follower_mode));
  if (!scenario.follower_script.empty()) text += ", script: " + ByteList(scenario.follower_script);
  text += "}\n";
  if (scenario.invariants == Invariants::kMatch) text += "invariants: match\n";
  // An empty list gets no heading, so no key is left without a value.
  if (!scenario.stimuli.empty()) {
    text += "stimuli:\n";
    for (const Stimulus& stimulus : scenario.stimuli) text += "  - " + StimulusLine(stimulus) + "\n";
  }
  if (!scenario.expectations.empty()) {
    text += "expect:\n";
    for (const Expectation& expectation : scenario.expectations) text += "  - " + ExpectationLine(expectation) + "\n";
  }
  return text;
}

}  // namespace sim::scenario
