// What the board did, as timed records ("console", "reset", ...), written out as JSON
// Lines: {"t": seconds since power-on, "kind": ..., more fields}.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/clock_tree.h"
#include "sim/core/scheduler.h"

namespace sim {

struct TraceRecord {
  Cycles time;
  std::string kind;
  nlohmann::ordered_json fields;  // without "t" and "kind"
};

class TraceLog {
 public:
  using Listener = std::function<void(const TraceRecord&)>;

  void Add(Cycles time, std::string kind, nlohmann::ordered_json fields = nlohmann::ordered_json::object());
  void Subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }
  // Whether records are kept in memory (listeners see them either way).
  void set_keep(bool keep) { keep_ = keep; }

  const std::vector<TraceRecord>& records() const { return records_; }
  std::vector<const TraceRecord*> OfKind(const std::string& kind) const;

  static std::string JsonLine(const TraceRecord& record, const ClockTree& clocks);

 private:
  std::vector<TraceRecord> records_;
  std::vector<Listener> listeners_;
  bool keep_ = true;
};

}  // namespace sim
