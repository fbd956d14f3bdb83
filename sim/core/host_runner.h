// The execution backend of host firmware images: main on a fiber of its own, stopped
// at the first access past the end of each run, interrupt handlers called as functions
// from inside the access that takes them, and main started afresh after a processor
// reset (registers back to their reset values, the image's memory as after loading).
#pragma once

#include <memory>

#include "sim/core/processor.h"
#include "sim/core/fiber.h"
#include "sim/core/firmware_image.h"

namespace sim {

class HostRunner final : public ExecutionBackend {
 public:
  HostRunner(Processor& chip, FirmwareImage& image);
  ~HostRunner() override;

  // Runs the firmware until virtual time `until` (the first access at or after it).
  void RunUntil(Cycles until) override;
  void RunFor(Cycles duration) { RunUntil(chip_.now() + duration); }

  int boots() const override { return boots_; }
  bool main_returned() const { return main_returned_; }

 private:
  void Yield() override;
  [[noreturn]] void AbandonForReset() override;
  void RunHandler(int vector, const pic32::InterruptBinding& binding) override;
  void PowerOn();
  void FirmwareBody();

  Processor& chip_;
  FirmwareImage& image_;
  std::unique_ptr<Fiber> fiber_;
  bool reset_pending_ = false;
  bool main_returned_ = false;
  int boots_ = 0;
};

}  // namespace sim
