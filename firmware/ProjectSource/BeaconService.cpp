// Beacon service and its two interrupt handlers.
#include "BeaconService.h"

#include <stdint.h>
#include <stdio.h>

#include "BeaconTiming.h"
#include "ES_Framework.h"
#include "ES_Port.h"
#include "EyeColor.h"
#include "LeaderService.h"
#include "PIC32_Port_HAL.h"
#include "board/pin_map.h"
#include "pic32/cpu.h"
#include "pic32/registers.h"

using namespace pic32;

namespace {

constexpr uint8_t kCheckTimer = 14;
constexpr uint16_t kCheckPeriodMs = 100;
constexpr uint16_t kAbsenceGapMs = beacon::kGapMicros / 1000;  // no edge for longer: absent
constexpr uint16_t kRepeatDivisor = 5;   // absent: reported again at every fifth check

constexpr uint32_t kPrescale256 = 7;
constexpr uint32_t kEveryRisingEdge = 3;       // ICM
constexpr uint32_t kInterruptEveryCapture = 0; // ICI
constexpr uint32_t kIC3FromRPB5 = 1;           // IC3R code of RPB5
static_assert(board::PinOf(board::Signal::kBeaconSensor).port == board::Port::kB &&
                  board::PinOf(board::Signal::kBeaconSensor).bit == 5,
              "IC3R selects RPB5");
constexpr PortSetup_Pin_t kBeaconPin = static_cast<PortSetup_Pin_t>(board::MaskOf(board::Signal::kBeaconSensor));

// A 32-bit time stamp in Timer 3 counts: the captured count below, the overflows of
// Timer 3 above.
struct FeatureWidthTime {
  uint16_t IC;
  uint16_t Rollover;
  uint32_t Time() const { return (static_cast<uint32_t>(Rollover) << 16) | IC; }
};

uint8_t MyPriority;

// Shared by the two handlers (each changes Rollover with the other kept out).
FeatureWidthTime RiseTime;

// The capture handler's alone after start-up.
uint32_t lastRiseTime;
uint32_t beaconTime;
uint32_t beaconTimes[beacon::kWindowSize];
uint32_t beaconTimeIndex;

// Written by the capture handler, read by the service; and the reverse.
volatile uint16_t lastBeaconAlignTime;
volatile bool wasAligned;
// An HW_ALIGNED is queued and not yet handled: medians that come faster than the
// service takes them are not posted, so they cannot fill its queue (the median queued
// already says the same about the beacon, a few milliseconds earlier).
volatile bool medianQueued;
// Set by the service when asked to measure afresh: the capture handler then drops the
// periods it holds and starts the window again at the next edge (as after a gap).
volatile bool restartWindow;

// The service's alone.
uint16_t beaconMisalignIndex;
float beaconFreq;
bool firstAlignmentDone;
bool isRed;
bool isBlue;

void ClearBeaconTimes(void) {
  for (uint32_t& period : beaconTimes) period = 0;
}

uint32_t MedianBeaconTimes(void) {
  beacon::SortWindow(beaconTimes);
  return beacon::MiddleMean(beaconTimes);
}

void InitTmr3AndIC3(void) {
  T3CONbits.ON = 0;
  T3CONbits.TCS = 0;
  T3CONbits.TCKPS = kPrescale256;
  PR3 = 0xFFFF;
  IFS0CLR = IFS0bits.T3IF.mask();
  IPC3bits.T3IP = kTimer3Priority;
  IEC0SET = IEC0bits.T3IE.mask();
  TMR3 = 0;
  T3CONbits.ON = 1;

  IC3CONbits.ON = 0;
  IC3CONbits.SIDL = 0;
  IC3CONbits.FEDGE = 0;
  IC3CONbits.C32 = 0;
  IC3CONbits.ICTMR = 0;  // Timer 3 is the time base
  IC3CONbits.ICI = kInterruptEveryCapture;
  IC3CONbits.ICM = kEveryRisingEdge;
  IPC3bits.IC3IP = kIC3Priority;
  IFS0CLR = IFS0bits.IC3IF.mask();
  IEC0SET = IEC0bits.IC3IE.mask();
  // The input is chosen before capture starts: switching it to a beacon pin that is
  // high already would be captured as a rising edge, a period of no length in the
  // first window.
  PortSetup_ConfigureDigitalInputs(_Port_B, kBeaconPin);
  IC3R = kIC3FromRPB5;
  IC3CONbits.ON = 1;
}

// Not aligned any more, and the window measured afresh from the next edge; in one
// critical section, so that the capture handler sees both or neither.
void DropAlignment(void) {
  ES_CriticalSection_t critical;
  restartWindow = true;
  wasAligned = false;
}

// The absence check, every 100 ms.
void CheckForBeacon(void) {
  const uint16_t gap = static_cast<uint16_t>(ES_Timer_GetTime() - lastBeaconAlignTime);
  if (gap > kAbsenceGapMs) {
    if (beaconMisalignIndex % kRepeatDivisor == 0 || wasAligned) {
      wasAligned = false;
      beaconFreq = 0;
      printf("misaligned! beacon freq: %f\r\n", static_cast<double>(beaconFreq));
      PostLeaderService(ES_Event_t{HW_MISALIGNED, 0});
    }
    beaconMisalignIndex = static_cast<uint16_t>(beaconMisalignIndex + 1);
  }
  ES_Timer_InitTimer(kCheckTimer, kCheckPeriodMs);
}

// A new median period: the first one in a band fixes the team colour; one in the band
// of that colour aligns. The leader hears of each change to aligned once.
void OnMedian(uint16_t period_us) {
  beaconFreq = beacon::FrequencyOf(period_us);
  if (!firstAlignmentDone) {
    isRed = beacon::IsRed(beaconFreq);
    isBlue = beacon::IsBlue(beaconFreq);
    if (isRed || isBlue) {
      firstAlignmentDone = true;
      ChangeEyeColor(isBlue ? BLUE : RED);
      puts(isRed ? "RED\r" : "BLUE\r");
    }
    puts("first alignment\r");
  }
  printf("aligned! beacon freq: %f\r\n", static_cast<double>(beaconFreq));
  const bool isCurrentlyRed = beacon::IsRed(beaconFreq);
  const bool isCurrentlyBlue = beacon::IsBlue(beaconFreq);
  if ((isRed && isCurrentlyRed) || (isBlue && isCurrentlyBlue)) {
    beaconMisalignIndex = 0;
    if (!wasAligned) {
      wasAligned = true;
      PostLeaderService(ES_Event_t{HW_BEACON, 0});
    }
  }
}

}  // namespace

bool InitBeaconService(uint8_t Priority) {
  MyPriority = Priority;
  wasAligned = false;
  lastBeaconAlignTime = 0;
  beaconTimeIndex = 0;
  beaconMisalignIndex = 0;
  medianQueued = false;
  restartWindow = false;
  ClearBeaconTimes();
  isRed = false;
  isBlue = false;
  firstAlignmentDone = false;
  puts("Initializing Beacon Service...\r");
  InitTmr3AndIC3();
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostBeaconService(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

ES_Event_t RunBeaconService(ES_Event_t ThisEvent) {
  switch (ThisEvent.EventType) {
    case ES_INIT:
      puts("beacon starts out misaligned\r");
      CheckForBeacon();  // the first check at once, and the check clock started
      break;
    case ES_TIMEOUT:  // only timer 14 posts here
      CheckForBeacon();
      break;
    case HW_ALIGNED:
      medianQueued = false;  // the capture handler may post the next one
      OnMedian(ThisEvent.EventParam);
      break;
    case HW_REMEASURE_BEACON:
      DropAlignment();
      break;
    default:
      break;
  }
  return ES_Event_t{ES_NO_EVENT, 0};
}

void Timer3Handler(void) {
  const cpu::InterruptState saved = cpu::DisableInterrupts();
  if (IFS0bits.T3IF != 0) {
    RiseTime.Rollover = static_cast<uint16_t>(RiseTime.Rollover + 1);
    IFS0CLR = IFS0bits.T3IF.mask();
  }
  cpu::RestoreInterrupts(saved);
}

void IC3Handler(void) {
  while (IC3CONbits.ICBNE != 0) {
    RiseTime.IC = static_cast<uint16_t>(IC3BUF.Read());
    // An overflow still pending here is this capture's when its count is low; clearing
    // the flag keeps the overflow handler from counting it again.
    if (beacon::CaptureFollowsOverflow(IFS0bits.T3IF != 0, RiseTime.IC)) {
      RiseTime.Rollover = static_cast<uint16_t>(RiseTime.Rollover + 1);
      IFS0CLR = IFS0bits.T3IF.mask();
    }
    lastBeaconAlignTime = ES_Timer_GetTime();
    beaconTime = beacon::CountsToMicros(RiseTime.Time() - lastRiseTime);
    if (restartWindow || beaconTime > beacon::kGapMicros) {
      // After a gap in the signal (or when asked to measure afresh) the window starts
      // again with this period: periods from before must not complete a window with
      // periods after, where a mixture of two sources could fall in a band and align on
      // the wrong beacon. A gap's own period is the longest of its window, which the
      // median never takes, as at start-up.
      restartWindow = false;
      ClearBeaconTimes();
      beaconTimeIndex = 0;
    }
    beaconTimeIndex = beaconTimeIndex % beacon::kWindowSize;
    beaconTimes[beaconTimeIndex] = beaconTime;
    const uint32_t slot = beaconTimeIndex;
    beaconTimeIndex = beaconTimeIndex + 1;
    if (slot == beacon::kWindowSize - 1 && !wasAligned) {
      const uint32_t median = MedianBeaconTimes();
      ClearBeaconTimes();
      if (!medianQueued) medianQueued = PostBeaconService(ES_Event_t{HW_ALIGNED, beacon::MedianParam(median)});
    }
    lastRiseTime = RiseTime.Time();
  }
  IFS0CLR = IFS0bits.IC3IF.mask();
}
