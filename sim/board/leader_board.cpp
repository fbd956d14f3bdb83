#include "sim/board/leader_board.h"

#include "board/pin_map.h"
#include "sim/board/board_wiring.h"

namespace sim {

std::unique_ptr<LeaderBoard> LeaderBoard::Create(const std::string& firmware_path, Options options,
                                                  std::string& error) {
  std::unique_ptr<LeaderBoard> board(new LeaderBoard);
  board->image_ = FirmwareImage::Load(firmware_path, error);
  if (!board->image_) return nullptr;
  const auto clocks = DeriveClocks(board->image_->device_config());
  if (const auto* clock_error = std::get_if<ClockError>(&clocks)) {
    error = firmware_path + ": " + clock_error->message;
    return nullptr;
  }
  board->chip_ = std::make_unique<Chip>(std::get<ClockTree>(clocks));
  Chip& chip = *board->chip_;
  chip.set_fast_forward(options.fast_forward);
  const BoardSide side = chip.board_side();
  board->terminal_ = std::make_unique<Terminal>(side, ConsoleTerminal());
  board->dunk_button_ = std::make_unique<PushButton>(
      side, PushButton::Config{"dunk", BoardPin(board::Signal::kDunkButton), true}, options.seed);
  board->load_button_ = std::make_unique<PushButton>(
      side, PushButton::Config{"load", BoardPin(board::Signal::kLoadButton), false}, options.seed + 1);
  board->beacon_ = std::make_unique<BeaconSensor>(side, BoardPin(board::Signal::kBeaconSensor), options.seed + 2);
  board->eyes_ = std::make_unique<EyeLeds>(side, BoardPin(board::Signal::kRedEyes), BoardPin(board::Signal::kBlueEyes));
  board->left_brow_ = std::make_unique<Servo>(side, 1, BoardPin(board::Signal::kLeftBrowServo));
  board->right_brow_ = std::make_unique<Servo>(side, 2, BoardPin(board::Signal::kRightBrowServo));
  board->dunk_servo_ = std::make_unique<Servo>(side, 4, BoardPin(board::Signal::kDunkServo));
  board->follower_ = std::make_unique<Follower>(side, FollowerWiring(), options.seed + 3);
  // Fired from inside the firmware's run, where the processor can abandon its code.
  board->mclr_ = std::make_unique<TimedEvent>(chip.scheduler(), [&chip] { chip.Reset("%s", kMclrCause); });
  board->runner_ = std::make_unique<HostRunner>(chip, *board->image_);
  return board;
}

LeaderBoard::~LeaderBoard() {
  runner_.reset();  // the firmware goes first: it refers to the chip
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

void LeaderBoard::RunFor(uint64_t ns) { runner_->RunFor(chip_->clocks().FromNanoseconds(ns)); }

void LeaderBoard::RunUntil(uint64_t ns) { runner_->RunUntil(chip_->clocks().FromNanoseconds(ns)); }

}  // namespace sim
