#include "sim/core/host_runner.h"

namespace sim {

HostRunner::HostRunner(Processor& chip, FirmwareImage& image) : chip_(chip), image_(image) {
  chip_.BindVectors(image_.interrupt_map());
  PowerOn();
}

HostRunner::~HostRunner() {
  chip_.set_execution_backend(nullptr);
  image_.Bind(nullptr);
}

void HostRunner::PowerOn() {
  image_.RestoreInitialState();
  image_.Bind(&chip_);
  chip_.set_execution_backend(this);
  fiber_ = std::make_unique<Fiber>([this] { FirmwareBody(); });
  main_returned_ = false;
  ++boots_;
}

void HostRunner::FirmwareBody() {
  image_.RunMain();
  // On the chip the start-up code idles after main returns; interrupts go on.
  main_returned_ = true;
  for (;;) chip_.Nop();
}

void HostRunner::RunUntil(Cycles until) {
  chip_.set_stop_time(until);
  while (chip_.now() < until) {
    fiber_->Resume();
    if (reset_pending_) {
      reset_pending_ = false;
      chip_.ResetHardware();
      PowerOn();
    }
  }
}

void HostRunner::Yield() { fiber_->Suspend(); }

void HostRunner::AbandonForReset() {
  reset_pending_ = true;
  fiber_->Exit();
}

// A host image's handler is a function of the image: a nested call, on the fiber of the
// code it interrupts.
void HostRunner::RunHandler(int, const pic32::InterruptBinding& binding) { binding.handler(); }

}  // namespace sim
