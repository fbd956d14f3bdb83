// Makes the use of register bits that a model does not implement visible: the first
// time after a reset that the firmware sets one of them, a trace record names the
// register and the fields (an "unmodelled" record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/scheduler.h"
#include "sim/core/trace_log.h"

namespace sim {

class UnmodelledBits {
 public:
  UnmodelledBits(TraceLog& log, const Scheduler& scheduler, uint32_t bits)
      : log_(log), scheduler_(scheduler), bits_(bits) {}

  void Note(const Register& reg, uint32_t value) {
    const uint32_t fresh = value & bits_ & ~reported_;
    if (fresh == 0) return;
    reported_ |= fresh;
    std::vector<std::string> fields;
    for (const pic32::FieldInfo& field : pic32::kFieldInfo) {
      const uint32_t mask = (field.width >= 32 ? 0xFFFFFFFFu : (1u << field.width) - 1u) << field.lsb;
      if ((fresh & mask) != 0 && Same(field.layout, reg.info().layout)) fields.push_back(field.name);
    }
    log_.Add(scheduler_.now(), trace::Unmodelled{reg.name(), std::move(fields), ""});
  }
  void Reset() { reported_ = 0; }

 private:
  static bool Same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
  }

  TraceLog& log_;
  const Scheduler& scheduler_;
  uint32_t bits_;
  uint32_t reported_ = 0;
};

}  // namespace sim
