#include "sim/scenario/scenario_writer.h"

#include <yaml-cpp/yaml.h>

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
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

void WriteStimulus(YAML::Emitter& out, const Stimulus& stimulus) {
  out << YAML::Flow << YAML::BeginMap << YAML::Key << "at" << YAML::Value << Seconds(stimulus.at_ns);
  if (const auto* press = std::get_if<Press>(&stimulus.action)) {
    out << YAML::Key << "press" << YAML::Value << (press->button == Button::kDunk ? "dunk" : "load");
    out << YAML::Key << "hold" << YAML::Value << Milliseconds(press->hold_ns);
    if (press->bounce_ns != 0) out << YAML::Key << "bounce" << YAML::Value << Milliseconds(press->bounce_ns);
  } else if (const auto* beacon = std::get_if<Beacon>(&stimulus.action)) {
    out << YAML::Key << "beacon" << YAML::Value << (beacon->hz > 0 ? Shortest(beacon->hz) + " Hz" : "off");
    if (beacon->jitter != 0) out << YAML::Key << "jitter" << YAML::Value << Shortest(beacon->jitter);
    if (beacon->dropout != 0) out << YAML::Key << "dropout" << YAML::Value << Shortest(beacon->dropout);
  } else if (const auto* answer = std::get_if<FollowerAnswer>(&stimulus.action)) {
    out << YAML::Key << "follower" << YAML::Value << YAML::Flow << YAML::BeginMap;
    out << YAML::Key << "answer" << YAML::Value << Hex(answer->answer);
    if (answer->count != 0) out << YAML::Key << "count" << YAML::Value << answer->count;
    out << YAML::EndMap;
  } else if (const auto* keys = std::get_if<Keys>(&stimulus.action)) {
    out << YAML::Key << "key" << YAML::Value << YAML::DoubleQuoted << keys->bytes;
  }
  out << YAML::EndMap;
}

void WriteWindow(YAML::Emitter& out, const Window& when) {
  if (when.at) {
    out << YAML::Key << "at" << YAML::Value << Seconds(when.from_ns);
  } else if (when.from_ns != 0 && when.to_ns != UINT64_MAX) {
    out << YAML::Key << "within" << YAML::Value << YAML::Flow << YAML::BeginSeq << Seconds(when.from_ns)
        << Seconds(when.to_ns) << YAML::EndSeq;
  } else if (when.from_ns != 0) {
    out << YAML::Key << "after" << YAML::Value << Seconds(when.from_ns);
  } else if (when.to_ns != UINT64_MAX) {
    out << YAML::Key << "before" << YAML::Value << Seconds(when.to_ns);
  }
}

void WriteExpectation(YAML::Emitter& out, const Expectation& expectation) {
  out << YAML::Flow << YAML::BeginMap;
  if (const auto* spi = std::get_if<SpiExpect>(&expectation.what)) {
    out << YAML::Key << "spi" << YAML::Value << YAML::Flow << YAML::BeginMap;
    if (spi->mosi) out << YAML::Key << "mosi" << YAML::Value << Hex(*spi->mosi);
    if (spi->miso) out << YAML::Key << "miso" << YAML::Value << Hex(*spi->miso);
    out << YAML::EndMap;
  } else if (const auto* console = std::get_if<ConsoleExpect>(&expectation.what)) {
    out << YAML::Key << "console" << YAML::Value << YAML::DoubleQuoted << console->text;
  } else if (const auto* servo = std::get_if<ServoExpect>(&expectation.what)) {
    out << YAML::Key << "servo" << YAML::Value << servo->channel;
    out << YAML::Key << "width_us" << YAML::Value << Shortest(servo->width_us);
  } else if (const auto* led = std::get_if<LedExpect>(&expectation.what)) {
    out << YAML::Key << "led" << YAML::Value
        << (led->colour == EyeColour::kRed ? "red" : led->colour == EyeColour::kBlue ? "blue" : "off");
  } else {
    out << YAML::Key << "reset" << YAML::Value << "true";
  }
  WriteWindow(out, expectation.when);
  if (expectation.never) out << YAML::Key << "never" << YAML::Value << "true";
  out << YAML::EndMap;
}

}  // namespace

std::string WriteScenario(const Scenario& scenario) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  if (!scenario.name.empty()) out << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << scenario.name;
  out << YAML::Key << "duration" << YAML::Value << Seconds(scenario.duration_ns);
  out << YAML::Key << "seed" << YAML::Value << scenario.seed;
  out << YAML::Key << "follower" << YAML::Value << YAML::Flow << YAML::BeginMap << YAML::Key << "answer"
      << YAML::Value << Hex(scenario.follower_answer) << YAML::EndMap;
  if (scenario.invariants == Invariants::kMatch) out << YAML::Key << "invariants" << YAML::Value << "match";
  if (!scenario.stimuli.empty()) {
    out << YAML::Key << "stimuli" << YAML::Value << YAML::BeginSeq;
    for (const Stimulus& stimulus : scenario.stimuli) WriteStimulus(out, stimulus);
    out << YAML::EndSeq;
  }
  if (!scenario.expectations.empty()) {
    out << YAML::Key << "expect" << YAML::Value << YAML::BeginSeq;
    for (const Expectation& expectation : scenario.expectations) WriteExpectation(out, expectation);
    out << YAML::EndSeq;
  }
  out << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

}  // namespace sim::scenario
