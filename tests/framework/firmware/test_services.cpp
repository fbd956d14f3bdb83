/*
 * Logs the calls made into the test services and lets the scenario's hooks decide what those calls
 * return. A service's init must come before its first post, because the post looks up the priority
 * saved there. All paths append to one fixed-size log that stays in call order.
 */
#include "test_services.h"

#include "ES_Timers.h"
#include "pic32/cpu.h"
#include "probe.h"
#include "terminal.h"

using namespace fwtest;

extern "C" {
FW_PROBE LogEntry fw_log[kLogCapacity];
FW_PROBE volatile uint32_t fw_log_size = 0;
FW_PROBE volatile uint32_t fw_terminal_inits = 0;
}

TestHooks hooks = {};

namespace {
uint8_t MyPriority[ES_NUM_SERVICES];
}

void LogCall(Kind kind, uint8_t who, ES_Event_t event, uint8_t result) {
  // Once the log is full, further calls are dropped, so the earliest ones survive and the index
  // stays inside the array.
  if (fw_log_size >= kLogCapacity) return;
  fw_log[fw_log_size] = LogEntry{kind, who, event.EventType, result, event.EventParam, ES_Timer_GetTime(),
                                 pic32::cpu::ReadCount()};
  fw_log_size = fw_log_size + 1;
}

bool InitTestService(uint8_t service, uint8_t priority) {
  MyPriority[service] = priority;
  LogCall(kInitCall, service, ES_Event_t{ES_NO_EVENT, priority});
  const bool posted = ES_PostToService(priority, ES_Event_t{ES_INIT, 0});
  // The hook runs even when the post failed; init succeeds only if both did.
  const bool hook_ok = hooks.init == nullptr || hooks.init(service);
  return posted && hook_ok;
}

ES_Event_t RunTestService(uint8_t service, ES_Event_t event) {
  LogCall(kRunCall, service, event);
  const ES_EventType_t type = hooks.run == nullptr ? ES_NO_EVENT : hooks.run(service, event);
  return ES_Event_t{type, 0};
}

bool PostTestService(uint8_t service, ES_Event_t event) { return ES_PostToService(MyPriority[service], event); }

bool PostWitness(ES_Event_t event) {
  // The event's parameter, cut to 8 bits, is logged as the timer number.
  LogCall(kWitness, static_cast<uint8_t>(event.EventParam), event);
  return true;
}

bool CheckTest(uint8_t checker) {
  const bool found = hooks.check != nullptr && hooks.check(checker);
  if (hooks.log_checks) LogCall(kCheckCall, checker, ES_Event_t{ES_NO_EVENT, 0}, found ? 1 : 0);
  return found;
}

// Stand-in for the console driver: the framework's bring-up only has to call it.
void Terminal_HWInit(void) { fw_terminal_inits = fw_terminal_inits + 1; }
