// Test entry points into the leader board's firmware: the production image with these
// few exported functions added. A test calls them on its own stack between two steps of
// the firmware, as an interrupt handler would run, so they only post events, read
// state and write single registers.
#include <stdint.h>

#include "DunkButtonService.h"
#include "ES_Framework.h"
#include "EyeColor.h"
#include "LeaderService.h"
#include "LoadButtonService.h"
#include "pic32/registers.h"
#include "probe.h"

using namespace pic32;

extern "C" {

FW_PROBE bool fw_post(uint32_t service, uint32_t type, uint32_t param) {
  return ES_PostToService(static_cast<uint8_t>(service),
                          ES_Event_t{static_cast<ES_EventType_t>(type), static_cast<uint16_t>(param)});
}

FW_PROBE bool fw_post_leader_kept(uint32_t type) {
  return PostLeaderServiceKept(ES_Event_t{static_cast<ES_EventType_t>(type), 0});
}

FW_PROBE uint32_t fw_leader_state(void) { return GetLeaderState(); }
FW_PROBE uint32_t fw_tick_count(void) { return ES_Timer_GetTime(); }
FW_PROBE uint32_t fw_kept_posts(void) { return ES_GetKeptPosts(); }
FW_PROBE uint32_t fw_lost_posts(void) { return ES_GetLostPosts(); }
FW_PROBE uint32_t fw_dunk_button_state(void) { return QueryDunkButtonState(); }
FW_PROBE uint32_t fw_load_button_state(void) { return QueryLoadButtonState(); }

FW_PROBE void fw_change_eye_color(uint32_t color) { ChangeEyeColor(static_cast<EyeColor_t>(color)); }

// Enables the Timer 2 interrupt, which no handler is bound to. Its flag is cleared
// first, so the request comes at the next period match, in the firmware's own run.
FW_PROBE void fw_enable_unbound_interrupt(void) {
  IFS0CLR = IFS0bits.T2IF.mask();
  IPC2bits.T2IP = 1;
  IEC0SET = IEC0bits.T2IE.mask();
}

}  // extern "C"
