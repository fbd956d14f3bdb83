// A pin of the 28-pin package by port and bit: sim::Pin{Port::kB, 7} is "RB7".
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace sim {

enum class Port : uint8_t { kA, kB };

constexpr int kPortCount = 2;
constexpr int kPinSlots = kPortCount * 16;  // index space of Pin::index()

// Bits of each port that the 28-pin package bonds out: RA0-RA4, RB0-RB15.
constexpr uint32_t kPortPins[kPortCount] = {0x001Fu, 0xFFFFu};

struct Pin {
  Port port = Port::kA;
  uint8_t bit = 0;

  constexpr bool valid() const { return bit < 16 && (kPortPins[static_cast<int>(port)] >> bit & 1u) != 0; }
  constexpr int index() const { return static_cast<int>(port) * 16 + bit; }
  static constexpr Pin FromIndex(int index) { return Pin{static_cast<Port>(index / 16), static_cast<uint8_t>(index % 16)}; }
  constexpr uint32_t mask() const { return 1u << bit; }

  std::string Name() const { return std::string(port == Port::kA ? "RA" : "RB") + std::to_string(bit); }
  // "RA0".."RA4", "RB0".."RB15"; nothing for any other text.
  static std::optional<Pin> Parse(std::string_view name);

  friend constexpr bool operator==(Pin a, Pin b) = default;
};

inline std::ostream& operator<<(std::ostream& out, Pin pin) { return out << pin.Name(); }

inline std::optional<Pin> Pin::Parse(std::string_view name) {
  if (name.size() < 3 || name.size() > 4 || name[0] != 'R' || (name[1] != 'A' && name[1] != 'B')) return std::nullopt;
  int bit = 0;
  for (char c : name.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    bit = bit * 10 + (c - '0');
  }
  if (name.size() == 4 && name[2] == '0') return std::nullopt;  // no "RB07"
  if (bit >= 16) return std::nullopt;
  const Pin pin{name[1] == 'A' ? Port::kA : Port::kB, static_cast<uint8_t>(bit)};
  return pin.valid() ? std::optional<Pin>(pin) : std::nullopt;
}

}  // namespace sim
