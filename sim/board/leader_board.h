// The whole leader board: the chip running a firmware image, and the devices wired to
// its pins as the board's pin map says: the Dunk and Load buttons, the beacon sensor,
// the eye LEDs, the three servos, the follower board on the SPI link and the serial
// terminal. Tests and leader-sim drive the board through this API and read back what
// happened from the devices and the trace log (docs/trace.md lists its records).
//
//   auto board = LeaderBoard::Create(path, {}, error);
//   board->load_button().PressFor(20 * kMs);         // press, hold 20 ms, release
//   board->beacon().Set({.hz = 3333, .jitter = 0.01});
//   board->follower().QueueAnswer(0x04, 3);          // the next three transfers
//   board->Type("q");
//   board->RunFor(2 * kS);
//   board->Finish();                                  // flush the console's last line
//   board->console(); board->follower().received(); board->dunk_servo().width_us();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sim/chip/chip.h"
#include "sim/core/firmware_image.h"
#include "sim/devices/beacon_sensor.h"
#include "sim/devices/eye_leds.h"
#include "sim/devices/follower.h"
#include "sim/devices/push_button.h"
#include "sim/devices/servo.h"
#include "sim/devices/terminal.h"

namespace sim {

namespace emulator {
class Emulator;
class TargetImage;
}  // namespace emulator

inline constexpr uint64_t kUs = 1'000;
inline constexpr uint64_t kMs = 1'000'000;
inline constexpr uint64_t kS = 1'000'000'000;

class LeaderBoard {
 public:
  struct Options {
    bool fast_forward = true;
    uint64_t seed = 1;  // bounce, jitter, dropouts and the follower's garbage
  };
  enum class Button : uint8_t { kDunk, kLoad };

  // Loads the image and powers the board on; null with `error` set when the image
  // cannot run (not an image, or configuration words the board cannot clock).
  static std::unique_ptr<LeaderBoard> Create(const std::string& firmware_path, Options options, std::string& error);
  // The same board running the image for the chip (leader.elf) on the emulator
  // (sim/emulator): instruction by instruction, from the reset vector.
  static std::unique_ptr<LeaderBoard> CreateFromImage(const std::string& elf_path, Options options,
                                                      std::string& error);
  ~LeaderBoard();

  // -- time ------------------------------------------------------------------------------
  Cycles now() const { return chip_->now(); }
  uint64_t now_ns() const { return chip_->clocks().Nanoseconds(chip_->now()); }
  void RunFor(uint64_t ns);
  void RunUntil(uint64_t ns);

  // -- stimuli -----------------------------------------------------------------------
  PushButton& dunk_button() { return *dunk_button_; }
  PushButton& load_button() { return *load_button_; }
  PushButton& button(Button which) { return which == Button::kDunk ? *dunk_button_ : *load_button_; }
  BeaconSensor& beacon() { return *beacon_; }
  // The follower board on the SPI link: its answers (SetDefaultAnswer, QueueAnswer)
  // and the transfers it saw.
  Follower& follower() { return *follower_; }
  // Bytes typed on the console, sent one after the other from now on.
  void Type(std::string_view keys) { terminal_->Type(keys); }
  // The reset pin (MCLR) pulled low and let go: at the firmware's next access the chip
  // resets as for any other cause (a "reset" trace record), its registers and
  // peripherals go back to their reset values, and the image starts again from its
  // loaded state (fresh statics). The devices on the board keep their state.
  void PullReset();
  static constexpr const char* kMclrCause = "MCLR: the reset pin was pulled low";

  // -- observation -------------------------------------------------------------------
  Terminal& terminal() { return *terminal_; }
  EyeLeds& eyes() { return *eyes_; }
  Servo& left_brow() { return *left_brow_; }
  Servo& right_brow() { return *right_brow_; }
  Servo& dunk_servo() { return *dunk_servo_; }
  // By PWM channel: 1 left brow, 2 right brow, 4 dunk; null for any other.
  Servo* servo(int channel);
  // Every byte the console's TX line carried so far.
  const std::string& console() const { return terminal_->received(); }
  TraceLog& log() { return chip_->log(); }
  // Ends a run: the console's last line without a line end goes to the trace.
  void Finish() { terminal_->Flush(); }

  Chip& chip() { return *chip_; }
  ExecutionBackend& backend() { return *backend_; }
  // The host image; only for a board made by Create.
  FirmwareImage& image() { return *image_; }
  // The emulator; null for a board made by Create.
  emulator::Emulator* emulator() { return emulator_; }

 private:
  LeaderBoard();
  void Wire(const ClockTree& clocks, const AccessCosts& costs, const Options& options);

  std::unique_ptr<FirmwareImage> image_;
  std::unique_ptr<emulator::TargetImage> target_image_;
  std::unique_ptr<Chip> chip_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<PushButton> dunk_button_;
  std::unique_ptr<PushButton> load_button_;
  std::unique_ptr<BeaconSensor> beacon_;
  std::unique_ptr<EyeLeds> eyes_;
  std::unique_ptr<Servo> left_brow_;
  std::unique_ptr<Servo> right_brow_;
  std::unique_ptr<Servo> dunk_servo_;
  std::unique_ptr<Follower> follower_;
  std::unique_ptr<TimedEvent> mclr_;
  std::unique_ptr<ExecutionBackend> backend_;
  emulator::Emulator* emulator_ = nullptr;
};

}  // namespace sim
