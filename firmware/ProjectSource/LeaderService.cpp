// Leader game state machine.
#include "LeaderService.h"

#include <stdint.h>
#include <stdio.h>

#include "BeaconService.h"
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
// The dunk servo is set, not toggled, so that no order of dunks and answers can leave it
// the wrong way round.
constexpr ES_Event_t DunkServoOut = ServoPositionEvent(kServoDunk, kServoPositionOut);
constexpr ES_Event_t DunkServoRest = ServoPositionEvent(kServoDunk, kServoPositionRest);

uint8_t MyPriority;
LeaderState_t CurrentState;
// Arms the dunk: false at power-up, re-armed only by dunk mode asked for in Dunking.
bool SentToggle;
int32_t SecondsPassed;
// The timers' tick time (ES_Timer_GetProcessedTime) at which the next game-clock expiry
// is due: each restart of timer 12 takes off the time its expiry waited to be handled,
// so the game lasts 138 s however busy the loop was.
uint32_t NextSecondDue;
// What the follower was told last about the beacon: an HW_BEACON that would repeat
// CMD_BEACON without a CMD_MISALIGNED in between is not sent again.
bool FollowerKnowsAligned;

void Send(FollowerCommand_t command) { SPIOperate_SPI1_Send8(command); }

void FlickBrows(void) {
  PostServoServiceKept(ToggleServoBrowL);
  PostServoServiceKept(ToggleServoBrowR);
}

void EndGame(void) {
  CurrentState = GameEnd;
  FlickBrows();
  TurnOffEyeColor();
  puts("NEED TO ADD 0x09 HANDLER IN FOLLOWER DUE TO 2 minute 18 second GAME DURATION TIMEOUT\r");
  puts("WILL NOW IGNORE ALL EVENTS DUE TO BEING IN GameEnd STATE\r");
  Send(CMD_GAME_END);
}

void StartGameClock(void) {
  NextSecondDue = ES_Timer_GetProcessedTime() + kGameClockMs;
  ES_Timer_InitTimer(kGameClockTimer, kGameClockMs);
}

// Restarts the game clock for the next second: due 1000 ms after the last, less the
// time this expiry waited to be handled (if it waited more than a second, the next
// expiry follows at once). An expiry before its time (nothing but the clock posts it)
// starts the next second from now.
void RestartGameClock(void) {
  const uint32_t now = ES_Timer_GetProcessedTime();
  const uint32_t late = now - NextSecondDue;  // 32 bits: holds however long the loop was away
  if (late > UINT32_MAX / 2) {
    NextSecondDue = now + kGameClockMs;
    ES_Timer_InitTimer(kGameClockTimer, kGameClockMs);
    return;
  }
  NextSecondDue = NextSecondDue + kGameClockMs;
  ES_Timer_InitTimer(kGameClockTimer, late < kGameClockMs ? static_cast<Timer_t>(kGameClockMs - late) : 1);
}

// One game-clock expiry, in whatever state it arrives.
void CountGameSecond(void) {
  SecondsPassed = SecondsPassed + 1;
  if (SecondsPassed == kGameLengthSeconds) {
    EndGame();  // the clock is not started again
  } else {
    RestartGameClock();
  }
}

void SendBeacon(void) {
  puts("sending HW_BEACON event to follower\r");
  Send(CMD_BEACON);
  FollowerKnowsAligned = true;
}

void SendMisaligned(const char* line) {
  puts(line);
  Send(CMD_MISALIGNED);
  FollowerKnowsAligned = false;
}

// A beacon seen while the follower already knows it (one alignment can reach the
// leader twice: as an HW_BEACON queued before the start press, and as the fresh
// measurement the start asks for).
void ForwardBeacon(void) {
  if (!FollowerKnowsAligned) SendBeacon();
}

bool IsTimeout(ES_Event_t event, uint8_t timer) {
  return event.EventType == ES_TIMEOUT && event.EventParam == timer;
}

void RunGameIdle(ES_Event_t event) {
  if (event.EventType != HW_LOADMODE && event.EventType != HW_DUNKMODE) return;
  CurrentState = GameStart;
  StartGameClock();
  puts("sending GAME_START event to follower\r");
  Send(CMD_GAME_START);
  // A robot already facing its beacon gets no HW_BEACON from an alignment it keeps: the
  // beacon service forgets it and measures afresh, and reports it again if it holds.
  PostBeaconServiceKept(ES_Event_t{HW_REMEASURE_BEACON, 0});
}

void RunGameStart(ES_Event_t event) {
  if (event.EventType != HW_BEACON) return;
  FlickBrows();
  SendBeacon();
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
      ForwardBeacon();
      break;
    case HW_MISALIGNED:
      SendMisaligned("sending HW_MISALIGNED to follower\r");
      break;
    default:
      break;
  }
}

void RunDunking(ES_Event_t event) {
  if (IsTimeout(event, kDunkHoldTimer)) {
    PostServoServiceKept(DunkServoRest);
    Send(CMD_DUNKCOMPLETE);
    return;
  }
  switch (event.EventType) {
    case HW_TARGETREACHED:
      puts("received HW TARGET REACHED\r");
      if (!SentToggle) {
        SentToggle = true;
        PostServoServiceKept(DunkServoOut);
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
      ForwardBeacon();
      break;
    case HW_MISALIGNED:
      SendMisaligned("send HW_MISALIGNED event to follower\r");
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
  FollowerKnowsAligned = false;
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostLeaderService(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

bool PostLeaderServiceKept(ES_Event_t ThisEvent) { return ES_PostToServiceKept(MyPriority, ThisEvent); }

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
