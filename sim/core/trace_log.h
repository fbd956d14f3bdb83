// What the board did, as timed records of one type per kind. The JSON Lines form of a
// record is made only where a trace is written (sim/core/trace_writer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/core/scheduler.h"

namespace sim {
namespace trace {

// One line of the console's TX bytes, line end included, each byte as the Unicode code
// point of its value, in UTF-8 (so control bytes and bytes above 0x7F survive).
struct Console {
  std::string text;
  bool operator==(const Console&) const = default;
};
// One complete transfer on the follower link.
struct Spi {
  uint8_t mosi;  // the leader's byte
  uint8_t miso;  // the follower's answer
  bool operator==(const Spi&) const = default;
};
// A servo's received pulse width changed.
struct Servo {
  int channel;  // PWM channel: 1 left brow, 2 right brow, 4 dunk
  std::string pin;
  double width_us;
  bool operator==(const Servo&) const = default;
};
// The eye LEDs changed.
struct Led {
  bool red;
  bool blue;
  bool operator==(const Led&) const = default;
};
// A push-button's press or release began.
struct Button {
  std::string name;  // "dunk", "load"
  bool pressed;
  bool operator==(const Button&) const = default;
};
// The beacon the sensor sees changed; 0 Hz: none.
struct Beacon {
  double hz;
  bool operator==(const Beacon&) const = default;
};
// The processor reset.
struct Reset {
  std::string cause;
  bool operator==(const Reset&) const = default;
};
// Fields the model does not implement were set (`fields`), or an access whose result on
// the chip is not known was made (`access`); exactly one of the two is given.
struct Unmodelled {
  std::string register_name;
  std::vector<std::string> fields;
  std::string access;
  bool operator==(const Unmodelled&) const = default;
};

// A byte typed on the console, as its start bit goes out on the chip's RX pin.
struct Key {
  uint8_t byte;
  bool operator==(const Key&) const = default;
};
// What the follower put on MISO for one complete transfer: a byte, or nothing (silent:
// the line was left to its idle level, which the "spi" record of the transfer shows).
struct Answer {
  enum class Source : uint8_t { kDefault, kScript, kGarbage, kSilent };
  std::optional<uint8_t> byte;  // empty when silent
  Source source;
  bool operator==(const Answer&) const = default;
};
const char* SourceName(Answer::Source source);

using Event = std::variant<Console, Spi, Servo, Led, Button, Beacon, Reset, Unmodelled, Key, Answer>;

// The trace's name of each kind: "console", "spi", ...
const char* KindName(const Event& event);

// One callable from several lambdas, for std::visit over the kinds.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace trace

struct TraceRecord {
  Cycles time;
  trace::Event event;

  template <class Kind>
  const Kind* As() const {
    return std::get_if<Kind>(&event);
  }
  // For a record known to be of Kind (one of TraceLog::Of<Kind>()): a wrong kind throws
  // std::bad_variant_access rather than handing out a null pointer.
  template <class Kind>
  const Kind& Get() const {
    return std::get<Kind>(event);
  }
  template <class Kind>
  bool Is() const {
    return std::holds_alternative<Kind>(event);
  }
  const char* kind() const { return trace::KindName(event); }
};

class TraceLog {
 public:
  using Listener = std::function<void(const TraceRecord&)>;

  void Add(Cycles time, trace::Event event);
  void Subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }
  // Whether records are kept in memory (listeners see them either way).
  void set_keep(bool keep) { keep_ = keep; }

  const std::vector<TraceRecord>& records() const { return records_; }
  template <class Kind>
  std::vector<const TraceRecord*> Of() const {
    std::vector<const TraceRecord*> found;
    for (const TraceRecord& record : records_) {
      if (record.Is<Kind>()) found.push_back(&record);
    }
    return found;
  }

 private:
  std::vector<TraceRecord> records_;
  std::vector<Listener> listeners_;
  bool keep_ = true;
};

}  // namespace sim
