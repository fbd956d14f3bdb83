// spi: a transfer on the follower link, by the byte the leader sent, the byte the
// follower answered, or both.
#pragma once

#include <algorithm>

#include "sim/core/duration.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/scenario_writing.h"

namespace sim::scenario::kinds {

struct SpiKind {
  using Models = std::tuple<SpiExpect>;
  static constexpr Timing kTiming = Timing::kEvent;
  static inline const ExpectationWords kWords{
      "spi", "an SPI expectation", {"miso"}, "", {"`spi: BYTE`", "`spi: {mosi: BYTE, miso: BYTE}`"},
      {"{spi: {mosi: 0x10}, within: [0.5 s, 0.6 s]}", "{spi: {miso: 0x04}, after: 8 s}",
       "{spi: {mosi: 0x01, miso: 0x00}, before: 1 s, never: true}", "{spi: {mosi: 0x01}, within: [2 s, 4 s], count: 1}"}};

  static SpiExpect Parse(const YAML::Node& node) {
    using namespace reading;
    SpiExpect spi;
    const YAML::Node& value = node["spi"];
    if (value.IsMap()) {
      OnlyKeys(value, {"mosi", "miso"}, "an SPI transfer");
      if (value["mosi"]) spi.mosi = static_cast<uint8_t>(Integer(value["mosi"], "a byte", 0, 255));
      if (value["miso"]) spi.miso = static_cast<uint8_t>(Integer(value["miso"], "a byte", 0, 255));
    } else {
      spi.mosi = static_cast<uint8_t>(Integer(value, "the byte the leader sends", 0, 255));
    }
    if (node["miso"]) spi.miso = static_cast<uint8_t>(Integer(node["miso"], "the follower's answer byte", 0, 255));
    return spi;
  }

  static std::string Write(const SpiExpect& spi) {
    std::string text = "spi: {";
    if (spi.mosi) text += "mosi: " + writing::Hex(*spi.mosi);
    if (spi.mosi && spi.miso) text += ", ";
    if (spi.miso) text += "miso: " + writing::Hex(*spi.miso);
    return text + "}";
  }

  static std::string Expected(const SpiExpect& spi) {
    std::string text = "spi";
    if (spi.mosi) text += " mosi " + writing::Hex(*spi.mosi);
    if (spi.miso) text += " miso " + writing::Hex(*spi.miso);
    return text;
  }

  using Record = trace::Spi;
  static bool Matches(const SpiExpect& spi, const trace::Spi& transfer) {
    return (!spi.mosi || transfer.mosi == *spi.mosi) && (!spi.miso || transfer.miso == *spi.miso);
  }
  static std::string Show(const trace::Spi& transfer) {
    return " mosi " + writing::Hex(transfer.mosi) + " miso " + writing::Hex(transfer.miso);
  }

  // A transfer was expected and others came: the bytes inside the window.
  static std::string MissNote(const SpiExpect& spi, const Miss& miss) {
    if (miss.never || miss.nearest_kind == nullptr) return "";
    return "; " + BytesInWindow(spi, miss.records, miss.clocks, miss.when);
  }

 private:
  // By byte (the one the expectation looks at: sent, or answered): "0xFF x12 (first at
  // 1.000 s), 0x01 x1 (first at 1.050 s)".
  static std::string BytesInWindow(const SpiExpect& expect, const std::vector<TraceRecord>& records,
                                   const ClockTree& clocks, const Window& when) {
    const bool sent = expect.mosi.has_value();
    struct Tally {
      uint8_t byte;
      size_t count;
      uint64_t first_ns;
    };
    std::vector<Tally> bytes;
    size_t transfers = 0;
    for (const TraceRecord& record : records) {
      const auto* spi = record.As<trace::Spi>();
      if (spi == nullptr) continue;
      const uint64_t ns = clocks.Nanoseconds(record.time);
      if (ns < when.from_ns || ns > when.to_ns) continue;
      ++transfers;
      const uint8_t byte = sent ? spi->mosi : spi->miso;
      auto it = std::find_if(bytes.begin(), bytes.end(), [&](const Tally& t) { return t.byte == byte; });
      if (it == bytes.end()) bytes.push_back({byte, 1, ns});
      else ++it->count;
    }
    std::string text = std::string("bytes ") + (sent ? "sent" : "answered") + " inside the window: ";
    if (transfers == 0) return text + "none";
    text += std::to_string(transfers) + (transfers == 1 ? " transfer" : " transfers");
    for (size_t i = 0; i < bytes.size(); ++i) {
      text += (i == 0 ? ": " : ", ") + writing::Hex(bytes[i].byte) + " x" + std::to_string(bytes[i].count) + " (first at " +
              FormatSeconds(bytes[i].first_ns) + ")";
    }
    return text;
  }
};

}  // namespace sim::scenario::kinds
