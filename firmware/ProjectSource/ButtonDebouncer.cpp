// Debouncing of a mode button, for the Dunk and Load services.
#include "ButtonDebouncer.h"

#include "ES_Timers.h"

namespace {

bool Is(ES_Event_t event, ES_EventType_t type, uint16_t param) {
  return event.EventType == type && event.EventParam == param;
}

void Settle(ButtonDebouncer_t& button) {
  button.Phase = ButtonSettling;
  ES_Timer_InitTimer(button.Timer, button.SettleMs);
}

}  // namespace

// Returns true once per completed push, at the release: a down edge, SettleMs with no up edge,
// then this button's up edge. The caller keeps the state between calls.
bool DebounceButton(ButtonDebouncer_t& button, ES_Event_t event, bool pressed) {
  const bool down = Is(event, HW_BUTTONDOWN, button.Param);
  const bool up = Is(event, HW_BUTTONUP, button.Param);
  const bool timeout = Is(event, ES_TIMEOUT, button.Timer);
  switch (button.Phase) {
    case ButtonInitPhase:
      if (event.EventType == ES_INIT) button.Phase = ButtonIdle;
      break;
    case ButtonIdle:
      if (down) Settle(button);  // a timeout left from a cancelled push is ignored here
      break;
    case ButtonSettling:
      if (timeout) {
        button.Phase = ButtonHeld;
      } else if (event.EventType == HW_BUTTONUP) {  // whichever button it names
        button.Phase = ButtonIdle;
      } else if (down) {
        // A further down edge restarts the full settling time.
        Settle(button);
      }
      break;
    case ButtonHeld:
      if (up) {
        button.Phase = ButtonReleasing;
        // Edges during the lockout are ignored, so contact bounce at the release cannot start
        // another push.
        ES_Timer_InitTimer(button.Timer, kReleaseLockoutMs);
        return true;
      }
      break;
    case ButtonReleasing:
      if (timeout) {
        // A push begun during the lockout had its down edge ignored; the level stands in for it,
        // as ButtonIdle would wait for an edge already past.
        if (pressed) {
          Settle(button);
        } else {
          button.Phase = ButtonIdle;
        }
      }
      break;
  }
  return false;
}
