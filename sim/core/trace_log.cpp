/*
 * Names trace records and hands them out. Each new record goes to the listeners in the order they
 * subscribed, then into memory if records are kept.
 */
#include "sim/core/trace_log.h"

namespace sim {
namespace trace {

// With one lambda per kind and no catch-all, adding a kind to Event without a name here fails to
// compile.
const char* KindName(const Event& event) {
  return std::visit(Overloaded{
                        [](const Console&) { return "console"; },
                        [](const Spi&) { return "spi"; },
                        [](const Servo&) { return "servo"; },
                        [](const Led&) { return "led"; },
                        [](const Button&) { return "button"; },
                        [](const Beacon&) { return "beacon"; },
                        [](const Reset&) { return "reset"; },
                        [](const Unmodelled&) { return "unmodelled"; },
                        [](const Key&) { return "key"; },
                        [](const Answer&) { return "answer"; },
                    },
                    event);
}

const char* SourceName(Answer::Source source) {
  switch (source) {
    case Answer::Source::kDefault: return "default";
    case Answer::Source::kScript: return "script";
    case Answer::Source::kGarbage: return "garbage";
    case Answer::Source::kSilent: return "silent";
  }
  return "";
}

}  // namespace trace

void TraceLog::Add(Cycles time, trace::Event event) {
  TraceRecord record{time, std::move(event)};
  // Listeners run before the move below, which would empty the record's strings. The reference
  // they get is to a local, so one that needs the record later must copy it.
  for (const Listener& listener : listeners_) listener(record);
  if (keep_) records_.push_back(std::move(record));
}

}  // namespace sim
