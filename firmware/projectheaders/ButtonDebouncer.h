// The debouncing that the Dunk and Load button services share. A push counts once the
// button has stayed pressed for its settle time (a release before that cancels it, and
// each new closing of the contacts starts the time again), and it is reported at the
// first opening of the contacts after that. The bounce of that release is ignored for
// kReleaseLockoutMs; then the button is taken as it is (pressed again: a new push).
// So contact bounce of up to 40 ms at the press and at the release gives one report.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ES_Events.h"

// The values are those of each service's own state type (DunkButtonState_t, ...).
enum ButtonPhase_t : uint8_t {
  ButtonInitPhase = 0,  // the service's ES_INIT not handled yet
  ButtonIdle = 1,       // released
  ButtonSettling = 2,   // pressed; the settle time runs
  ButtonHeld = 3,       // pressed long enough; waiting for the release
  ButtonReleasing = 4,  // released and reported; its bounce is ignored
};

// True when a service's state type numbers its states as the phases are numbered, so
// that its query can return the phase as its state.
template <typename State>
constexpr bool NumberedAsPhases(State init, State idle, State down, State up, State releasing) {
  return static_cast<uint8_t>(init) == ButtonInitPhase && static_cast<uint8_t>(idle) == ButtonIdle &&
         static_cast<uint8_t>(down) == ButtonSettling && static_cast<uint8_t>(up) == ButtonHeld &&
         static_cast<uint8_t>(releasing) == ButtonReleasing;
}

constexpr uint16_t kReleaseLockoutMs = 50;

struct ButtonDebouncer_t {
  uint8_t Timer;      // the service's own software timer
  uint16_t SettleMs;  // how long the button must stay pressed to count
  uint16_t Param;     // the button's number in its HW_BUTTONDOWN and HW_BUTTONUP events
  ButtonPhase_t Phase;
};

// Feeds one event of the button's service; `pressed` is the level its checker saw last.
// True when the event completes a push, which the service then reports.
bool DebounceButton(ButtonDebouncer_t& button, ES_Event_t event, bool pressed);
