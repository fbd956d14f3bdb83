// Leader game state machine.
#include "LeaderService.h"

#include <stdint.h>
#include <stdio.h>

#include "ES_Framework.h"
#include "EyeColor.h"
#include "PIC32_SPI_HAL.h"
#include "SPIQueryLeaderService.h"
#include "ServoService.h"

namespace {

constexpr uint8_t kGameClockTimer = 12;
constexpr uint8_t kDunkHoldTimer = 13;
constexpr uint16_t kGameClockMs = 1000;
constexpr uint16_t kDunkHoldMs = 1500;
constexpr int32_t kGameLengthSeconds = 138;  // 2 min 18 s of game-clock expiries

constexpr ES_Event_t ToggleServoBrowL{HW_TOGGLE_SERVO, kServoBrowL};
constexpr ES_Event_t ToggleServoBrowR{HW_TOGGLE_SERVO, kServoBrowR};
constexpr ES_Event_t ToggleServoDunk{HW_TOGGLE_SERVO, kServoDunk};

uint8_t MyPriority;
LeaderState_t CurrentState;
// Arms the dunk: false at power-up, re-armed only by dunk mode asked for in Dunking.
bool SentToggle;
int32_t SecondsPassed;

void Send(FollowerCommand_t command) { SPIOperate_SPI1_Send8(command); }

void FlickBrows(void) {
  PostServoService(ToggleServoBrowL);
  PostServoService(ToggleServoBrowR);
}

void EndGame(void) {
  CurrentState = GameEnd;
  FlickBrows();
  TurnOffEyeColor();
  puts("NEED TO ADD 0x09 HANDLER IN FOLLOWER DUE TO 2 minute 18 second GAME DURATION TIMEOUT\r");
  puts("WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd STATE\r");
  Send(CMD_GAME_END);
}

// One game-clock expiry, in whatever state it arrives.
void CountGameSecond(void) {
  SecondsPassed = SecondsPassed + 1;
  if (SecondsPassed == kGameLengthSeconds) {
    EndGame();  // the clock is not started again
  } else {
    ES_Timer_InitTimer(kGameClockTimer, kGameClockMs);
  }
}

bool IsTimeout(ES_Event_t event, uint8_t timer) {
  return event.EventType == ES_TIMEOUT && event.EventParam == timer;
}

void RunGameIdle(ES_Event_t event) {
  if (event.EventType != HW_LOADMODE && event.EventType != HW_DUNKMODE) return;
  CurrentState = GameStart;
  ES_Timer_InitTimer(kGameClockTimer, kGameClockMs);
  puts("sending GAME_START event to follower\r");
  Send(CMD_GAME_START);
}

void RunGameStart(ES_Event_t event) {
  if (event.EventType != HW_BEACON) return;
  FlickBrows();
  puts("sending HW_BEACON event to follower\r");
  Send(CMD_BEACON);
  CurrentState = Loading;
}

void RunLoading(ES_Event_t event) {
  switch (event.EventType) {
    case HW_DUNKMODE:
      puts("send HW_DUNKMODE to follower\r");
      Send(CMD_DUNKMODE);
      CurrentState = Dunking;
      break;
    case HW_LOADMODE:
      puts("send HW_LOADMODE to follower\r");
      Send(CMD_LOADMODE);
      break;
    case HW_BEACON:
      puts("sending HW_BEACON event to follower\r");
      Send(CMD_BEACON);
      break;
    case HW_MISALIGNED:
      puts("sending HW_MISALIGNED to follower\r");
      Send(CMD_MISALIGNED);
      break;
    default:
      break;
  }
}

void RunDunking(ES_Event_t event) {
  if (IsTimeout(event, kDunkHoldTimer)) {
    PostServoService(ToggleServoDunk);
    Send(CMD_DUNKCOMPLETE);
    return;
  }
  switch (event.EventType) {
    case HW_TARGETREACHED:
      puts("received HW TARGET REACHED\r");
      if (!SentToggle) {
        SentToggle = true;
        PostServoService(ToggleServoDunk);
        ES_Timer_InitTimer(kDunkHoldTimer, kDunkHoldMs);
      }
      break;
    case HW_DUNKMODE:
      puts("send HW_DUNKMODE to follower\r");
      Send(CMD_DUNKMODE);
      SentToggle = false;
      break;
    case HW_LOADMODE:
      puts("send HW_LOADMODE to follower\r");
      Send(CMD_LOADMODE);
      break;
    case HW_BEACON:
      puts("sending HW_BEACON event to follower\r");
      Send(CMD_BEACON);
      break;
    case HW_MISALIGNED:
      puts("send HW_MISALIGNED event to follower\r");
      Send(CMD_MISALIGNED);
      break;
    default:
      break;
  }
}

}  // namespace

bool InitLeaderService(uint8_t Priority) {
  MyPriority = Priority;
  puts("Initializing Leader Service...\r");
  InitEyeColors();
  TurnOffEyeColor();
  CurrentState = InitPState;
  SecondsPassed = 0;
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostLeaderService(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

ES_Event_t RunLeaderService(ES_Event_t ThisEvent) {
  if (IsTimeout(ThisEvent, kGameClockTimer)) CountGameSecond();

  switch (CurrentState) {
    case InitPState:
      if (ThisEvent.EventType == ES_INIT) CurrentState = GameIdle;
      // The same event goes on to the GameIdle rows, which ES_INIT matches none of.
      RunGameIdle(ThisEvent);
      break;
    case GameIdle:
      RunGameIdle(ThisEvent);
      break;
    case GameStart:
      RunGameStart(ThisEvent);
      break;
    case Loading:
      RunLoading(ThisEvent);
      break;
    case Dunking:
      RunDunking(ThisEvent);
      break;
    case GameEnd:
      break;
  }
  return ES_Event_t{ES_NO_EVENT, 0};
}

LeaderState_t GetLeaderState(void) { return CurrentState; }
