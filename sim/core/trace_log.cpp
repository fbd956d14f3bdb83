#include "sim/core/trace_log.h"

namespace sim {

void TraceLog::Add(Cycles time, std::string kind, nlohmann::ordered_json fields) {
  TraceRecord record{time, std::move(kind), std::move(fields)};
  for (const Listener& listener : listeners_) listener(record);
  if (keep_) records_.push_back(std::move(record));
}

std::vector<const TraceRecord*> TraceLog::OfKind(const std::string& kind) const {
  std::vector<const TraceRecord*> found;
  for (const TraceRecord& record : records_) {
    if (record.kind == kind) found.push_back(&record);
  }
  return found;
}

std::string TraceLog::JsonLine(const TraceRecord& record, const ClockTree& clocks) {
  nlohmann::ordered_json line;
  line["t"] = static_cast<double>(clocks.Nanoseconds(record.time)) / 1e9;
  line["kind"] = record.kind;
  for (const auto& [key, value] : record.fields.items()) line[key] = value;
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace sim
