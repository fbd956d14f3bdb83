#include "sim/board/leader_board.h"

#include <optional>

#include "board/pin_map.h"
#include "sim/board/board_wiring.h"
#include "sim/core/host_runner.h"
#include "sim/emulator/emulator.h"
#include "sim/emulator/target_image.h"

namespace sim {
namespace {

// The clocks the image's configuration words give, or null with `error` saying why the
// board cannot run them.
std::optional<ClockTree> BoardClocks(const pic32::DeviceConfig& config, const std::string& path, std::string& error) {
  const auto clocks = DeriveClocks(config);
  if (const auto* clock_error = std::get_if<ClockError>(&clocks)) {
    error = path + ": " + clock_error->message;
    return std::nullopt;
  }
  return std::get<ClockTree>(clocks);
}

// The emulator counts every instruction's cycle itself: an access to the processor
// costs nothing on top (the host build's costs stand for the instructions around it).
constexpr AccessCosts kEmulatedCosts{.bus_access = 0, .cpu_operation = 0, .nop = 0, .interrupt_entry = 0,
                                     .interrupt_exit = 0};

}  // namespace

std::unique_ptr<LeaderBoard> LeaderBoard::Create(const std::string& firmware_path, Options options,
                                                  std::string& error) {
  std::unique_ptr<LeaderBoard> board(new LeaderBoard);
  board->image_ = FirmwareImage::Load(firmware_path, error);
  if (!board->image_) return nullptr;
  const std::optional<ClockTree> clocks = BoardClocks(board->image_->device_config(), firmware_path, error);
  if (!clocks) return nullptr;
  board->Wire(*clocks, AccessCosts{}, options);
  board->chip_->set_fast_forward(options.fast_forward);
  board->backend_ = std::make_unique<HostRunner>(*board->chip_, *board->image_);
  return board;
}

std::unique_ptr<LeaderBoard> LeaderBoard::CreateFromImage(const std::string& elf_path, Options options,
                                                           std::string& error) {
  std::unique_ptr<LeaderBoard> board(new LeaderBoard);
  board->target_image_ = emulator::TargetImage::Load(elf_path, error);
  if (!board->target_image_) return nullptr;
  const std::optional<ClockTree> clocks = BoardClocks(board->target_image_->device_config(), elf_path, error);
  if (!clocks) return nullptr;
  board->Wire(*clocks, kEmulatedCosts, options);
  // The emulator detects the image's idle loops itself; the processor's detector, fed
  // by accesses alone, must not skip time under it.
  board->chip_->set_fast_forward(false);
  std::unique_ptr<emulator::Emulator> emulator = emulator::Emulator::Create(*board->chip_, *board->target_image_, error);
  if (!emulator) return nullptr;
  emulator->set_fast_forward(options.fast_forward);
  board->emulator_ = emulator.get();
  board->backend_ = std::move(emulator);
  return board;
}

LeaderBoard::LeaderBoard() = default;

void LeaderBoard::Wire(const ClockTree& clocks, const AccessCosts& costs, const Options& options) {
  chip_ = std::make_unique<Chip>(clocks, costs);
  const BoardSide side = chip_->board_side();
  terminal_ = std::make_unique<Terminal>(side, ConsoleTerminal());
  dunk_button_ = std::make_unique<PushButton>(
      side, PushButton::Config{"dunk", BoardPin(board::Signal::kDunkButton), true}, options.seed);
  load_button_ = std::make_unique<PushButton>(
      side, PushButton::Config{"load", BoardPin(board::Signal::kLoadButton), false}, options.seed + 1);
  beacon_ = std::make_unique<BeaconSensor>(side, BoardPin(board::Signal::kBeaconSensor), options.seed + 2);
  eyes_ = std::make_unique<EyeLeds>(side, BoardPin(board::Signal::kRedEyes), BoardPin(board::Signal::kBlueEyes));
  left_brow_ = std::make_unique<Servo>(side, 1, BoardPin(board::Signal::kLeftBrowServo));
  right_brow_ = std::make_unique<Servo>(side, 2, BoardPin(board::Signal::kRightBrowServo));
  dunk_servo_ = std::make_unique<Servo>(side, 4, BoardPin(board::Signal::kDunkServo));
  follower_ = std::make_unique<Follower>(side, FollowerWiring(), options.seed + 3);
  // Fired from inside the firmware's run, where the processor can abandon its code.
  mclr_ = std::make_unique<TimedEvent>(chip_->scheduler(), [this] { chip_->Reset("%s", kMclrCause); }, EventKind::kResetPin);
}

LeaderBoard::~LeaderBoard() {
  backend_.reset();  // the firmware goes first: it refers to the chip
}

Servo* LeaderBoard::servo(int channel) {
  switch (channel) {
    case 1: return left_brow_.get();
    case 2: return right_brow_.get();
    case 4: return dunk_servo_.get();
    default: return nullptr;
  }
}

void LeaderBoard::PullReset() { mclr_->ScheduleAt(chip_->now()); }

void LeaderBoard::RunFor(uint64_t ns) { backend_->RunUntil(chip_->now() + chip_->clocks().FromNanoseconds(ns)); }

void LeaderBoard::RunUntil(uint64_t ns) { backend_->RunUntil(chip_->clocks().FromNanoseconds(ns)); }

}  // namespace sim
