// Dunk button: checker and debouncing service.
#include "DunkButtonService.h"

#include <stdio.h>

#include "ButtonDebouncer.h"
#include "ES_Framework.h"
#include "LeaderService.h"
#include "PIC32_Port_HAL.h"
#include "TestHarnessService.h"
#include "board/pin_map.h"
#include "pic32/registers.h"

namespace {

constexpr uint8_t kDebounceTimer = 11;
constexpr uint16_t kSettleMs = 100;

constexpr board::PinAssignment kPin = board::PinOf(board::Signal::kDunkButton);
// PinLevel reads PORTB and InitDunkButton configures _Port_B by name, so a button moved to another
// port needs both changed.
static_assert(kPin.port == board::Port::kB, "the dunk button is on port B");
constexpr uint8_t kPressedLevel = 1;

// QueryDunkButtonState casts Button.Phase by number, so both enumerations must keep the same
// order.
static_assert(NumberedAsPhases(InitDunkButtonPState, DunkButtonIdle, DunkButtonDown, DunkButtonUp,
                               DunkButtonReleasing),
              "the query returns the debouncer's phase");

uint8_t MyPriority;
ButtonDebouncer_t Button = {kDebounceTimer, kSettleMs, kDunkButtonParam, ButtonInitPhase};
uint8_t LastDunkButtonState;  // the level the checker saw last

uint8_t PinLevel(void) { return static_cast<uint8_t>((pic32::PORTB.Read() >> kPin.bit) & 1u); }

}  // namespace

bool InitDunkButton(uint8_t Priority) {
  MyPriority = Priority;
  puts("initializing dunk button\r");
  PortSetup_ConfigureDigitalInputs(_Port_B, static_cast<PortSetup_Pin_t>(board::MaskOf(board::Signal::kDunkButton)));
  // Starting from 0, a button already held at start-up counts as a change at the first check and
  // posts HW_BUTTONDOWN.
  LastDunkButtonState = 0;
  Button.Phase = ButtonInitPhase;
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostDunkButton(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

// Compares the pin with the level of the previous call: 0 then 1 posts HW_BUTTONDOWN, 1 then 0
// HW_BUTTONUP, and an equal level posts nothing. Contact bounce is posted too, since filtering is
// left to RunDunkButton.
bool CheckDunkButtonPress(void) {
  const uint8_t level = PinLevel();
  const bool changed = level != LastDunkButtonState;
  if (changed) {
    PostDunkButton(ES_Event_t{level == kPressedLevel ? HW_BUTTONDOWN : HW_BUTTONUP, kDunkButtonParam});
  }
  LastDunkButtonState = level;
  return changed;
}

ES_Event_t RunDunkButton(ES_Event_t ThisEvent) {
  // The debouncer gets the level the checker stored last, not a fresh reading of the pin.
  if (DebounceButton(Button, ThisEvent, LastDunkButtonState == kPressedLevel)) {
    PostTestHarnessService(ES_Event_t{HW_BUTTONPRESS, kDunkButtonParam});
    // The leader's state decides the effect: this starts the game in GameIdle, enters Dunking from
    // Loading, and re-arms the dunk in Dunking.
    PostLeaderServiceKept(ES_Event_t{HW_DUNKMODE, 0});
  }
  return ES_Event_t{ES_NO_EVENT, 0};
}

DunkButtonState_t QueryDunkButtonState(void) { return static_cast<DunkButtonState_t>(Button.Phase); }
