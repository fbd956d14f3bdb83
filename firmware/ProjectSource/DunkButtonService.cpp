// Dunk button: checker and debouncing service.
#include "DunkButtonService.h"

#include <stdio.h>

#include "ES_Framework.h"
#include "LeaderService.h"
#include "PIC32_Port_HAL.h"
#include "TestHarnessService.h"
#include "board/pin_map.h"
#include "pic32/registers.h"

namespace {

constexpr uint8_t kDebounceTimer = 11;
constexpr uint16_t kDebounceMs = 100;

constexpr board::PinAssignment kPin = board::PinOf(board::Signal::kDunkButton);
static_assert(kPin.port == board::Port::kB, "the dunk button is on port B");
constexpr uint8_t kPressedLevel = 1;

uint8_t MyPriority;
DunkButtonState_t CurrentState;
uint8_t LastDunkButtonState;  // the level the checker saw last

uint8_t PinLevel(void) { return static_cast<uint8_t>((pic32::PORTB.Read() >> kPin.bit) & 1u); }

}  // namespace

bool InitDunkButton(uint8_t Priority) {
  MyPriority = Priority;
  puts("initializing dunk button\r");
  PortSetup_ConfigureDigitalInputs(_Port_B, static_cast<PortSetup_Pin_t>(board::MaskOf(board::Signal::kDunkButton)));
  LastDunkButtonState = 0;
  CurrentState = InitDunkButtonPState;
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostDunkButton(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

bool CheckDunkButtonPress(void) {
  const uint8_t level = PinLevel();
  const bool changed = level != LastDunkButtonState;
  if (changed) {
    PostDunkButton(ES_Event_t{level == kPressedLevel ? HW_BUTTONDOWN : HW_BUTTONUP, kDunkButtonParam});
  }
  LastDunkButtonState = level;
  return changed;
}

// The state changes before the row's actions run.
ES_Event_t RunDunkButton(ES_Event_t ThisEvent) {
  const ES_EventType_t type = ThisEvent.EventType;
  const uint16_t param = ThisEvent.EventParam;
  switch (CurrentState) {
    case InitDunkButtonPState:
      if (type == ES_INIT) CurrentState = DunkButtonIdle;
      break;
    case DunkButtonIdle:
      if (type == HW_BUTTONDOWN && param == kDunkButtonParam) {
        CurrentState = DunkButtonDown;
        ES_Timer_InitTimer(kDebounceTimer, kDebounceMs);
      }
      break;
    case DunkButtonDown:
      if (type == ES_TIMEOUT && param == kDebounceTimer) {
        CurrentState = DunkButtonUp;
      } else if (type == HW_BUTTONUP) {
        // Released too soon: the press is cancelled; the timer's expiry is ignored later.
        CurrentState = DunkButtonIdle;
      }
      break;
    case DunkButtonUp:
      if (type == HW_BUTTONUP && param == kDunkButtonParam) {
        CurrentState = DunkButtonIdle;
        PostTestHarnessService(ES_Event_t{HW_BUTTONPRESS, kDunkButtonParam});
        PostLeaderService(ES_Event_t{HW_DUNKMODE, 0});
      }
      break;
  }
  return ES_Event_t{ES_NO_EVENT, 0};
}

DunkButtonState_t QueryDunkButtonState(void) { return CurrentState; }
