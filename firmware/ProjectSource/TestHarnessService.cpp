// Test harness service: the key table, and the report of accepted button presses.
#include "TestHarnessService.h"

#include <stdio.h>

#include "ES_Framework.h"
#include "EyeColor.h"
#include "PIC32_SPI_HAL.h"
#include "SPIQueryLeaderService.h"
#include "ServoService.h"
#include "pic32/console.h"

namespace {

// Turns queued events into test actions: a key becomes a command byte over SPI, servo events or an
// eye colour change, and a button press becomes a console line. The post function fills the queue,
// and the run function handles one event per call. Init has to come first, since it stores the
// priority that posting uses as its address.
constexpr uint8_t kCycleTimer = 0;
constexpr uint16_t kCyclePeriodMs = 100;

// Zero until init runs, so an earlier post would go to service 0.
uint8_t MyPriority;

void Send(FollowerCommand_t command) { SPIOperate_SPI1_Send8(command); }

// Keys are case-sensitive; every code without a row of its own sends the query byte.
void OnKey(uint16_t key) {
  switch (key) {
    case 'b':
      Send(CMD_BEACON);
      puts("sent beacon event\r");
      break;
    case 'c':
      Send(CMD_DUNKCOMPLETE);
      puts("sent dunk complete event\r");
      break;
    case 'd':
      Send(CMD_DUNKMODE);
      puts("sent dunk event\r");
      break;
    case 'k':
    case 'v':
      Send(CMD_DUNKMODE);
      break;
    case 'l':
      Send(CMD_LOADMODE);
      puts("sent load event\r");
      break;
    case 'q':
      PostServoServiceKept(ES_Event_t{HW_TOGGLE_SERVO, kServoBrowL});
      PostServoServiceKept(ES_Event_t{HW_TOGGLE_SERVO, kServoBrowR});
      PostServoServiceKept(ES_Event_t{HW_TOGGLE_SERVO, kServoDunk});
      break;
    case 'r':
      ChangeEyeColor(RED);
      break;
    case 't':
      ChangeEyeColor(BLUE);
      break;
    default:
      Send(CMD_NO_EVENT);
      pic32::console::ShedNextLine("sent no event");  // a repeat under a flood of keys
      puts("sent no event\r");
      break;
  }
}

}  // namespace

bool InitTestHarnessService(uint8_t Priority) {
  MyPriority = Priority;
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostTestHarnessService(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

ES_Event_t RunTestHarnessService(ES_Event_t ThisEvent) {
  switch (ThisEvent.EventType) {
    case ES_INIT:
    case ES_TIMEOUT:
      // Timers are one-shot, so each timeout starts the next 100 ticks (100 ms at the 1 ms rate);
      // otherwise the cycle would end after one.
      ES_Timer_InitTimer(kCycleTimer, kCyclePeriodMs);
      break;
    case EV_NEW_KEY:
      OnKey(ThisEvent.EventParam);
      break;
    case HW_BUTTONPRESS:
      // Parameter 0, like every value but 1, prints Load.
      printf("received button press from %s button\r\n", ThisEvent.EventParam == 1 ? "Dunk" : "Load");
      break;
    default:
      break;
  }
  // Any other event type would end the run loop with FailedRun.
  return ES_Event_t{ES_NO_EVENT, 0};
}
