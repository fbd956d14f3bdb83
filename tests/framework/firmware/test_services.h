// Seven recording services, checkers and a timer witness for framework tests. Each
// logs its calls; what it does beyond the service contract is set per scenario through
// the hooks.
#pragma once

#include <stdint.h>

#include "ES_Framework.h"
#include "framework_probe.h"

struct TestHooks {
  // After the service posted its ES_INIT; false makes the init fail.
  bool (*init)(uint8_t service);
  // After the event is logged; the run function returns an event of this type.
  ES_EventType_t (*run)(uint8_t service, ES_Event_t event);
  // A checker's report.
  bool (*check)(uint8_t checker);
  bool log_checks;
};

extern TestHooks hooks;

void LogCall(fwtest::Kind kind, uint8_t who, ES_Event_t event, uint8_t result = 0);

bool InitTestService(uint8_t service, uint8_t priority);
ES_Event_t RunTestService(uint8_t service, ES_Event_t event);
bool PostTestService(uint8_t service, ES_Event_t event);
bool PostWitness(ES_Event_t event);
bool CheckTest(uint8_t checker);

template <uint8_t N>
bool InitService(uint8_t priority) {
  return InitTestService(N, priority);
}
template <uint8_t N>
ES_Event_t RunService(ES_Event_t event) {
  return RunTestService(N, event);
}
template <uint8_t N>
bool PostService(ES_Event_t event) {
  return PostTestService(N, event);
}
template <uint8_t N>
bool Checker() {
  return CheckTest(N);
}
