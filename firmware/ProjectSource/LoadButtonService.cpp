// Load button: checker and debouncing service.
#include "LoadButtonService.h"

#include "ButtonDebouncer.h"
#include "ES_Framework.h"
#include "LeaderService.h"
#include "PIC32_Port_HAL.h"
#include "TestHarnessService.h"
#include "board/pin_map.h"
#include "pic32/registers.h"

namespace {

constexpr uint8_t kDebounceTimer = 10;
// Longer than the contacts stay closed within a bounce, so no push is taken from its
// chatter; a short push of 20 ms still counts.
constexpr uint16_t kSettleMs = 15;

constexpr board::PinAssignment kPin = board::PinOf(board::Signal::kLoadButton);
static_assert(kPin.port == board::Port::kB, "the load button is on port B");
// The pin reads low while the button is pressed, so a change to 0 is posted as HW_BUTTONDOWN and a
// change to 1 as HW_BUTTONUP.
constexpr uint8_t kPressedLevel = 0;

// QueryLoadButtonState casts the phase straight to LoadButtonState_t, so reordering either
// enumeration has to fail here.
static_assert(NumberedAsPhases(InitLoadButtonPState, LoadButtonIdle, LoadButtonDown, LoadButtonUp,
                               LoadButtonReleasing),
              "the query returns the debouncer's phase");

uint8_t MyPriority;
ButtonDebouncer_t Button = {kDebounceTimer, kSettleMs, kLoadButtonParam, ButtonInitPhase};
uint8_t LastLoadButtonState;  // the level the checker saw last

uint8_t PinLevel(void) { return static_cast<uint8_t>((pic32::PORTB.Read() >> kPin.bit) & 1u); }

}  // namespace

bool InitLoadButton(uint8_t Priority) {
  MyPriority = Priority;
  PortSetup_ConfigureDigitalInputs(_Port_B, static_cast<PortSetup_Pin_t>(board::MaskOf(board::Signal::kLoadButton)));
  // 0 is also the pressed level: a button that is up at start-up gives HW_BUTTONUP on the first
  // check, while one already held down posts nothing until it is released.
  LastLoadButtonState = 0;
  Button.Phase = ButtonInitPhase;
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostLoadButton(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

// Compares the pin with the level of the previous call and posts raw edges, bounces included;
// RunLoadButton passes them through the debouncer.
bool CheckLoadButtonPress(void) {
  const uint8_t level = PinLevel();
  const bool changed = level != LastLoadButtonState;
  if (changed) {
    PostLoadButton(ES_Event_t{level == kPressedLevel ? HW_BUTTONDOWN : HW_BUTTONUP, kLoadButtonParam});
  }
  LastLoadButtonState = level;
  return changed;
}

ES_Event_t RunLoadButton(ES_Event_t ThisEvent) {
  // The third argument is the checker's latest level, not a new pin reading, and can be newer than
  // the queued event handled here.
  if (DebounceButton(Button, ThisEvent, LastLoadButtonState == kPressedLevel)) {
    PostTestHarnessService(ES_Event_t{HW_BUTTONPRESS, kLoadButtonParam});
    PostLeaderServiceKept(ES_Event_t{HW_LOADMODE, 0});
  }
  return ES_Event_t{ES_NO_EVENT, 0};
}

LoadButtonState_t QueryLoadButtonState(void) { return static_cast<LoadButtonState_t>(Button.Phase); }
