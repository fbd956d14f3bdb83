// Servo service: sets up output compare 1 to 4 on Timer 2 (a 20 ms frame of 50,000
// counts of 0.4 us), puts each servo in its start position and toggles servos between
// their two positions.
#include "ServoService.h"

#include <stdio.h>

#include "ES_Framework.h"
#include "PWM_PIC32.h"
#include "board/pin_map.h"

namespace {

constexpr uint8_t kChannelsUsed = 4;  // OC1 to OC4; OC3 runs but drives no pin
constexpr uint16_t kFrameHz = 50;

// Pulse widths in Timer 2 counts of 0.4 us.
constexpr uint16_t kBrowStartL = 1250;   // 500 us
constexpr uint16_t kBrowStartR = 5625;   // 2250 us
constexpr uint16_t kBrowFrom0 = 1687;    // 674.8 us
constexpr uint16_t kBrowFrom1 = 375;     // 150 us
constexpr uint16_t kDunkStart = 1250;    // 500 us
constexpr uint16_t kDunkFrom0 = 5625;    // 2250 us
constexpr uint16_t kDunkFrom1 = 1250;    // 500 us

constexpr uint16_t kServoCount = 4;  // servo numbers 1 to 4

// The PWM library's pin for a board signal (RPA0-RPA4, then RPB0-RPB15).
constexpr PWM_PinMap_t PwmPinOf(board::Signal signal) {
  const board::PinAssignment& pin = board::PinOf(signal);
  return static_cast<PWM_PinMap_t>(pin.port == board::Port::kA ? pin.bit : PWM_RPB0 + pin.bit);
}

uint8_t MyPriority;

// Position of each servo (index = servo number - 1): it decides the width of the next
// toggle. Set at start-up only.
int ServoStatus[kServoCount] = {0, 1, 0, 0};

uint16_t NextWidth(uint16_t servo, bool in_position_1) {
  if (servo == kServoDunk) return in_position_1 ? kDunkFrom1 : kDunkFrom0;
  return in_position_1 ? kBrowFrom1 : kBrowFrom0;
}

// Only servos 1 to 4 have a position; any other number is not a servo.
bool IsServo(uint16_t servo) { return servo >= 1 && servo <= kServoCount; }

// Position 1 has the width a toggle from position 0 sets, and the reverse.
void SetPosition(uint16_t servo, int position) {
  PWMOperate_SetPulseWidthOnChannel(NextWidth(servo, position == 0), static_cast<uint8_t>(servo));
  ServoStatus[servo - 1] = position;
}

void Toggle(uint16_t servo) {
  if (IsServo(servo)) SetPosition(servo, ServoStatus[servo - 1] == 0 ? 1 : 0);
}

void Set(uint16_t param) {
  const uint16_t servo = param & 0xFFu;
  const uint16_t position = param >> 8;
  if (IsServo(servo) && (position == kServoPositionRest || position == kServoPositionOut)) SetPosition(servo, position);
}

}  // namespace

bool InitServoService(uint8_t Priority) {
  MyPriority = Priority;
  puts("Initializing Servo Service...\r");

  PWMSetup_BasicConfig(kChannelsUsed);
  PWMSetup_SetFreqOnTimer(kFrameHz, _Timer2_);
  PWMSetup_AssignChannelToTimer(kServoBrowL, _Timer2_);
  PWMSetup_AssignChannelToTimer(kServoBrowR, _Timer2_);
  PWMSetup_AssignChannelToTimer(kServoDunk, _Timer2_);
  PWMSetup_MapChannelToOutputPin(kServoBrowL, PwmPinOf(board::Signal::kLeftBrowServo));
  PWMSetup_MapChannelToOutputPin(kServoBrowR, PwmPinOf(board::Signal::kRightBrowServo));
  PWMSetup_MapChannelToOutputPin(kServoDunk, PwmPinOf(board::Signal::kDunkServo));
  PWMOperate_SetPulseWidthOnChannel(kBrowStartL, kServoBrowL);
  PWMOperate_SetPulseWidthOnChannel(kBrowStartR, kServoBrowR);
  PWMOperate_SetPulseWidthOnChannel(kDunkStart, kServoDunk);

  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostServoService(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

bool PostServoServiceKept(ES_Event_t ThisEvent) { return ES_PostToServiceKept(MyPriority, ThisEvent); }

ES_Event_t RunServoService(ES_Event_t ThisEvent) {
  if (ThisEvent.EventType == HW_TOGGLE_SERVO) Toggle(ThisEvent.EventParam);
  if (ThisEvent.EventType == HW_SET_SERVO) Set(ThisEvent.EventParam);
  return ES_Event_t{ES_NO_EVENT, 0};
}
