// Load button: checker and debouncing service.
#include "LoadButtonService.h"

#include "ES_Framework.h"
#include "LeaderService.h"
#include "PIC32_Port_HAL.h"
#include "TestHarnessService.h"
#include "board/pin_map.h"
#include "pic32/registers.h"

namespace {

constexpr uint8_t kDebounceTimer = 10;
constexpr uint16_t kDebounceMs = 10;

constexpr board::PinAssignment kPin = board::PinOf(board::Signal::kLoadButton);
static_assert(kPin.port == board::Port::kB, "the load button is on port B");
constexpr uint8_t kPressedLevel = 0;

uint8_t MyPriority;
LoadButtonState_t CurrentState;
uint8_t LastLoadButtonState;  // the level the checker saw last

uint8_t PinLevel(void) { return static_cast<uint8_t>((pic32::PORTB.Read() >> kPin.bit) & 1u); }

}  // namespace

bool InitLoadButton(uint8_t Priority) {
  MyPriority = Priority;
  PortSetup_ConfigureDigitalInputs(_Port_B, static_cast<PortSetup_Pin_t>(board::MaskOf(board::Signal::kLoadButton)));
  LastLoadButtonState = 0;
  CurrentState = InitLoadButtonPState;
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostLoadButton(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

bool CheckLoadButtonPress(void) {
  const uint8_t level = PinLevel();
  const bool changed = level != LastLoadButtonState;
  if (changed) {
    PostLoadButton(ES_Event_t{level == kPressedLevel ? HW_BUTTONDOWN : HW_BUTTONUP, kLoadButtonParam});
  }
  LastLoadButtonState = level;
  return changed;
}

// The state changes before the row's actions run. A release while the debounce timer
// runs is ignored: the press then completes at the next release.
ES_Event_t RunLoadButton(ES_Event_t ThisEvent) {
  const ES_EventType_t type = ThisEvent.EventType;
  const uint16_t param = ThisEvent.EventParam;
  switch (CurrentState) {
    case InitLoadButtonPState:
      if (type == ES_INIT) CurrentState = LoadButtonIdle;
      break;
    case LoadButtonIdle:
      if (type == HW_BUTTONDOWN && param == kLoadButtonParam) {
        CurrentState = LoadButtonDown;
        ES_Timer_InitTimer(kDebounceTimer, kDebounceMs);
      }
      break;
    case LoadButtonDown:
      if (type == ES_TIMEOUT && param == kDebounceTimer) CurrentState = LoadButtonUp;
      break;
    case LoadButtonUp:
      if (type == HW_BUTTONUP && param == kLoadButtonParam) {
        CurrentState = LoadButtonIdle;
        PostTestHarnessService(ES_Event_t{HW_BUTTONPRESS, kLoadButtonParam});
        PostLeaderService(ES_Event_t{HW_LOADMODE, 0});
      }
      break;
  }
  return ES_Event_t{ES_NO_EVENT, 0};
}

LoadButtonState_t QueryLoadButtonState(void) { return CurrentState; }
