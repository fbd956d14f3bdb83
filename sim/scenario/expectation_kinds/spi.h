// spi: a transfer on the follower link, by the byte the leader sent, the byte the
// follower answered, or both.
#pragma once

#include <algorithm>

#include "sim/core/duration.h"
#include "sim/scenario/kinds.h"
#include "sim/scenario/scenario_reading.h"
#include "sim/scenario/scenario_writing.h"

namespace sim::scenario::kinds {

// Matches SPI transfers by either or both of their bytes. Parse accepts a bare byte or a map and
// leaves a byte that was not given unset; Matches, Write and Expected all treat an unset byte as
// unconstrained or leave it out. Nearby is fed transfers through Add and tallies one byte of each,
// from which Note builds the explanation for a miss.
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
      // A bare value sets the sent byte alone: `spi: 0x10` reads like `spi: {mosi: 0x10}`, which
      // is also the form Write gives back.
      spi.mosi = static_cast<uint8_t>(Integer(value, "the byte the leader sends", 0, 255));
    }
    // The answer may also stand beside spi, as in `{spi: 0x10, miso: 0x04}`; read last, it
    // replaces one given inside the map.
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
    // With mosi 0x01 and miso unset, the transfers 0x01/0x00 and 0x01/0x04 both match; setting
    // miso to 0x00 leaves the first.
    return (!spi.mosi || transfer.mosi == *spi.mosi) && (!spi.miso || transfer.miso == *spi.miso);
  }
  static std::string Show(const trace::Spi& transfer) {
    return " mosi " + writing::Hex(transfer.mosi) + " miso " + writing::Hex(transfer.miso);
  }

  // A transfer was expected and others came: the bytes inside the window, by byte (the
  // one the expectation looks at: sent, or answered): "0xFF x12 (first at 1.000 s), 0x01
  // x1 (first at 1.050 s)". At most one tally per byte value, however long the run.
  class Nearby {
   public:
    // When both bytes are expected, the sent one is tallied.
    Nearby(const SpiExpect& expect, const Window& when) : sent_(expect.mosi.has_value()), when_(when) {}

    void Add(const trace::Spi& spi, Cycles, uint64_t ns, uint64_t) {
      // Both ends of the window belong to it.
      if (ns < when_.from_ns || ns > when_.to_ns) return;
      ++transfers_;
      const uint8_t byte = sent_ ? spi.mosi : spi.miso;
      auto it = std::find_if(bytes_.begin(), bytes_.end(), [&](const Tally& t) { return t.byte == byte; });
      // A new byte value goes to the end with its time, and repeats raise the count alone. The
      // tallies therefore stay in order of first appearance, and first_ns is the earliest time as
      // long as transfers arrive in time order.
      if (it == bytes_.end()) bytes_.push_back({byte, 1, ns});
      else ++it->count;
    }

    std::string Note(const Miss& miss) const {
      // A never expectation, or a miss with no nearest record of this kind, gets no tally.
      if (miss.never || miss.nearest_kind == nullptr) return "";
      std::string text = std::string("; bytes ") + (sent_ ? "sent" : "answered") + " inside the window: ";
      if (transfers_ == 0) return text + "none";
      text += std::to_string(transfers_) + (transfers_ == 1 ? " transfer" : " transfers");
      for (size_t i = 0; i < bytes_.size(); ++i) {
        // Sent bytes 0xFF, 0x01, 0xFF give "3 transfers", then 0xFF x2 and 0x01 x1, each with the
        // time it first came.
        text += (i == 0 ? ": " : ", ") + writing::Hex(bytes_[i].byte) + " x" + std::to_string(bytes_[i].count) +
                " (first at " + FormatSeconds(bytes_[i].first_ns) + ")";
      }
      return text;
    }

    // Tallies hold numbers and no text of a record, so there is nothing to count.
    size_t kept_lines() const { return 0; }

   private:
    struct Tally {
      uint8_t byte;
      size_t count;
      uint64_t first_ns;
    };
    bool sent_;
    Window when_;
    std::vector<Tally> bytes_;
    size_t transfers_ = 0;
  };
};

}  // namespace sim::scenario::kinds
