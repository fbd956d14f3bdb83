// The interrupt controller: IFSx flags, IECx enables, IPCx priorities, INTCON and
// INTSTAT, and the choice of the request that the CPU takes next.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "pic32/sfr_fields.h"
#include "sim/core/bus.h"

namespace sim {

constexpr int kIrqCount = 64;

struct IrqSource {
  const char* name;
  uint8_t vector;
  bool persistent;  // the source sets its flag again while its condition holds
};

// IRQ number -> source, as in the data sheet's interrupt table.
extern const std::array<IrqSource, kIrqCount> kIrqSources;

struct InterruptRequest {
  int irq;
  int vector;    // in multi-vector mode; single-vector mode enters vector 0
  int priority;  // 1 to 7
  int subpriority;
};

class InterruptController {
 public:
  explicit InterruptController(Bus& bus);

  void Raise(int irq);
  void Clear(int irq);
  bool Flag(int irq) const;
  bool Enabled(int irq) const;

  // A persistent source's condition: asked whenever the firmware clears the flag.
  void SetCondition(int irq, std::function<bool()> condition);

  // The pending, enabled request of highest priority (then sub-priority, then natural
  // order: lower vector, lower IRQ), if any.
  std::optional<InterruptRequest> Highest() const;
  // Cheap test before Highest(): is any enabled flag set? Kept up to date by every
  // change of IFSx and IECx, as it is asked before every access.
  bool AnyPending() const { return any_pending_; }

  bool multi_vector() const { return intcon_->Test(pic32::fields::INTCON::MVEC::kMask); }
  int VectorPriority(int vector) const;
  // Records the request being taken in INTSTAT.
  void NoteTaken(const InterruptRequest& request) {
    intstat_->set_value((static_cast<uint32_t>(request.priority) << 8) | static_cast<uint32_t>(request.vector));
  }

 private:
  void AfterFlagWrite(int word, uint32_t old_value, uint32_t new_value);
  static void UpdatePending(void* self);

  Register* intcon_;
  Register* intstat_;
  std::array<Register*, 2> ifs_{};
  std::array<Register*, 2> iec_{};
  std::array<Register*, 11> ipc_{};
  std::array<std::function<bool()>, kIrqCount> conditions_{};
  bool any_pending_ = false;
};

}  // namespace sim
