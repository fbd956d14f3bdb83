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
#include "pic32/console.h"
#include "pic32/cpu.h"
#include "pic32/registers.h"

using namespace pic32;

namespace {

constexpr uint8_t kCheckTimer = 14;
constexpr uint16_t kCheckPeriodMs = 100;
constexpr uint16_t kAbsenceGapMs = beacon::kGapMicros / 1000;  // no edge for longer: absent
constexpr uint16_t kRepeatDivisor = 5;   // absent: reported again at every fifth check

// Edges faster than any beacon (a remote control, a lamp ballast, a chattering
// comparator) must not take the CPU: more than this many rising edges in one system
// tick pause capture until the next tick. No beacon comes near it: the fastest, 3433
// Hz with a few per cent of jitter, has periods of 250 us or more, at most 5 edges in
// a tick.
constexpr uint8_t kEdgeBudget = 8;
constexpr uint8_t kResumeTimer = 9;
constexpr uint16_t kResumeAfterTicks = 1;  // the next tick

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

// A full window and its recent fundamental (the shortest period of it and of the
// windows before it), handed from the capture handler to the service.
struct BeaconWindow {
  uint32_t periods[beacon::kWindowSize];  // Timer 3 counts: the service converts them
  uint32_t fundamental;                   // us
  bool alone;  // no window before it since the last restart
};

uint8_t MyPriority;

// Shared by the two handlers (each changes Rollover with the other kept out).
FeatureWidthTime RiseTime;

// The capture handler's alone after start-up. The periods of the window being filled
// are kept in Timer 3 counts, the one conversion to microseconds (a multiplication and
// shifts) made when a window is full; the conversion rises with the counts, so the
// shortest period in counts is the shortest in microseconds.
uint32_t lastRiseTime;
uint32_t beaconTimes[beacon::kWindowSize];  // counts
uint32_t beaconTimeIndex;
uint32_t windowShortest;  // counts: the shortest period of the window being filled
// The shortest periods (us) of the two windows before it, since the last restart (a
// gap, a pause, a request to measure afresh): windowsBefore of them are valid.
uint32_t shortestBefore[2];
uint32_t windowsBefore;
uint16_t budgetTick;  // the tick whose edges edgesInTick counts
uint8_t edgesInTick;

// The window handed over: written by the capture handler only while windowQueued is
// false, read by the service only while it is true.
BeaconWindow handedOver;
// The first periods (counts) after a restart, handed over on their own while the window fills
// (a buffer of its own, so that the window is handed over however soon it follows):
// written by the capture handler only while earlyQueued is false, read by the service
// only while it is true.
uint32_t earlyLook[beacon::kEarlyLookSize];
volatile bool earlyQueued;
// HW_BEACON_WINDOW's parameter: which of the two is handed over.
constexpr uint16_t kFullWindow = 0;
constexpr uint16_t kEarlyLook = 1;

// Written by the capture handler, read by the service; and the reverse.
volatile uint16_t lastBeaconAlignTime;
volatile bool wasAligned;
// A window is handed over and not yet taken: windows that come faster than the service
// takes them are not posted, so they cannot fill its queue (the one queued already says
// the same about the beacon, a few milliseconds earlier).
volatile bool windowQueued;
// Set by the service when asked to measure afresh, and when capture resumes: the
// capture handler then drops the periods it holds and starts the window again at the
// next edge (as after a gap).
volatile bool restartWindow;
// Capture is off for the rest of a tick that had more edges than the budget, since the
// tick pausedAt.
volatile bool capturePaused;
volatile uint16_t pausedAt;
// What the capture handler posts on its way out, once its captures are taken: the
// window handed over, the pause, and the early look.
constexpr uint8_t kPostWindow = 1u << 0;
constexpr uint8_t kPostPause = 1u << 1;
constexpr uint8_t kPostEarlyLook = 1u << 2;
uint8_t postsPending;

// The service's alone.
uint16_t beaconMisalignIndex;
float beaconFreq;
bool firstAlignmentDone;
bool isRed;
bool isBlue;

void ClearBeaconTimes(void) {
  beaconTimeIndex = 0;
  windowsBefore = 0;
}

// The median of the handed-over window, read against its own shortest period, which
// must be a whole period of the recent fundamental; false when it is not or the
// periods disagree (no measurement).
bool MedianBeaconTimes(uint32_t& median) {
  uint32_t periods[beacon::kWindowSize];
  for (uint32_t i = 0; i < beacon::kWindowSize; ++i) periods[i] = beacon::CountsToMicros(handedOver.periods[i]);
  return beacon::MeasureWindow(periods, handedOver.fundamental, median);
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

// Over budget: capture off (the well-defined stop) until the service resumes it; the
// capture handler posts HW_CAPTURE_PAUSED on its way out.
void PauseCapture(void) {
  IC3CONbits.ON = 0;
  capturePaused = true;
  pausedAt = budgetTick;
}

// Capture on again, the window measured afresh from the next edge: the interval that
// spans the pause is no period. Whatever the buffer still holds is drained first.
void ResumeCapture(void) {
  ES_CriticalSection_t critical;
  while (IC3CONbits.ICBNE != 0) (void)IC3BUF.Read();
  IFS0CLR = IFS0bits.IC3IF.mask();
  restartWindow = true;
  capturePaused = false;
  IC3CONbits.ON = 1;
}

// Not aligned any more, and the window measured afresh from the next edge; in one
// critical section, so that the capture handler sees both or neither.
void DropAlignment(void) {
  ES_CriticalSection_t critical;
  restartWindow = true;
  wasAligned = false;
}

// The absence check, every 100 ms. It also resumes a capture left paused for longer
// than a pause lasts (a tick or two), should the pause's event have been lost.
void CheckForBeacon(void) {
  if (capturePaused && static_cast<uint16_t>(ES_Timer_GetTime() - pausedAt) > kAbsenceGapMs) {
    ES_Timer_StopTimer(kResumeTimer);
    ResumeCapture();
  }
  const uint16_t gap = static_cast<uint16_t>(ES_Timer_GetTime() - lastBeaconAlignTime);
  if (gap > kAbsenceGapMs) {
    if (beaconMisalignIndex % kRepeatDivisor == 0 || wasAligned) {
      wasAligned = false;
      beaconFreq = 0;
      printf("misaligned! beacon freq: %f\r\n", static_cast<double>(beaconFreq));
      PostLeaderServiceKept(ES_Event_t{HW_MISALIGNED, 0});
    }
    beaconMisalignIndex = static_cast<uint16_t>(beaconMisalignIndex + 1);
  }
  ES_Timer_InitTimer(kCheckTimer, kCheckPeriodMs);
}

// A new median period: the first one in a band fixes the team colour; one in the band
// of that colour aligns. The leader hears of each change to aligned once. The lines
// repeat with every median, so the console may shed them under a flood.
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
    console::ShedNextLine("first alignment");
    puts("first alignment\r");
  }
  console::ShedNextLine("aligned! beacon freq");
  printf("aligned! beacon freq: %f\r\n", static_cast<double>(beaconFreq));
  const bool isCurrentlyRed = beacon::IsRed(beaconFreq);
  const bool isCurrentlyBlue = beacon::IsBlue(beaconFreq);
  if ((isRed && isCurrentlyRed) || (isBlue && isCurrentlyBlue)) {
    beaconMisalignIndex = 0;
    if (!wasAligned) {
      wasAligned = true;
      PostLeaderServiceKept(ES_Event_t{HW_BEACON, 0});
    }
  }
}

// A window handed over by the capture handler: a median if its periods agree (and, for
// a window read alone, if the median is no possible multiple of a beacon in a band).
void OnWindow(void) {
  uint32_t median = 0;
  bool measured = MedianBeaconTimes(median);
  if (measured && handedOver.alone && beacon::MayBeAMultipleOfABand(median)) measured = false;
  windowQueued = false;  // the handler may hand over the next one
  if (measured) OnMedian(beacon::MedianParam(median));
}

// The early look handed over by the capture handler (in counts): a median if it is one
// beyond doubt.
void OnEarlyLook(void) {
  uint32_t periods[beacon::kEarlyLookSize];
  for (uint32_t i = 0; i < beacon::kEarlyLookSize; ++i) periods[i] = beacon::CountsToMicros(earlyLook[i]);
  uint32_t median = 0;
  const bool measured = beacon::MeasureEarlyLook(periods, median);
  earlyQueued = false;
  if (measured) OnMedian(beacon::MedianParam(median));
}

// The first periods since a restart, handed over while the robot is not aligned (the
// capture handler posts them on its way out). Out of line: once a restart.
[[gnu::noinline]] void HandOverEarlyLook(void) {
  if (wasAligned || earlyQueued) return;
  for (uint32_t i = 0; i < beacon::kEarlyLookSize; ++i) earlyLook[i] = beaconTimes[i];
  earlyQueued = true;  // until the post, should it be refused
  postsPending = static_cast<uint8_t>(postsPending | kPostEarlyLook);
}

// A full window: its shortest period into the history of the next windows'
// fundamental, and the window handed over while the robot is not aligned and none is
// waiting (the capture handler posts it on its way out). Out of line: at most one
// edge in four gets here.
[[gnu::noinline]] void CompleteWindow(void) {
  beaconTimeIndex = 0;
  const uint32_t shortest = beacon::CountsToMicros(windowShortest);
  uint32_t fundamental = shortest;
  for (uint32_t i = 0; i < windowsBefore; ++i) {
    if (shortestBefore[i] < fundamental) fundamental = shortestBefore[i];
  }
  if (beacon::OutgrowsFundamental(shortest, fundamental)) {
    // No period of this window is a multiple of the history's: the source changed (a
    // faster one has gone), so the window is read on its own.
    fundamental = shortest;
    windowsBefore = 0;
  }
  if (!wasAligned && !windowQueued) {
    for (uint32_t i = 0; i < beacon::kWindowSize; ++i) handedOver.periods[i] = beaconTimes[i];
    handedOver.fundamental = fundamental;
    handedOver.alone = windowsBefore == 0;
    windowQueued = true;  // until the post, should it be refused
    postsPending = static_cast<uint8_t>(postsPending | kPostWindow);
  }
  shortestBefore[1] = shortestBefore[0];
  shortestBefore[0] = shortest;
  if (windowsBefore < 2) windowsBefore = windowsBefore + 1;
}

// One period (counts) of the signal into the window.
void AddPeriod(uint32_t period) {
  beaconTimes[beaconTimeIndex] = period;
  if (beaconTimeIndex == 0 || period < windowShortest) windowShortest = period;
  beaconTimeIndex = beaconTimeIndex + 1;
  if (beaconTimeIndex == beacon::kEarlyLookSize && windowsBefore == 0) HandOverEarlyLook();
  if (beaconTimeIndex == beacon::kWindowSize) CompleteWindow();
}

// One capture of the buffer: its period into the window, or capture paused when the
// tick's edges are over budget (false then: the buffer is left to the resume).
[[gnu::always_inline]] inline bool TakeCapture(void) {
  RiseTime.IC = static_cast<uint16_t>(IC3BUF.Read());
  // An overflow still pending here is this capture's when its count is low; clearing
  // the flag keeps the overflow handler from counting it again.
  if (beacon::CaptureFollowsOverflow(IFS0bits.T3IF != 0, RiseTime.IC)) {
    RiseTime.Rollover = static_cast<uint16_t>(RiseTime.Rollover + 1);
    IFS0CLR = IFS0bits.T3IF.mask();
  }
  edgesInTick = static_cast<uint8_t>(edgesInTick + 1);
  if (edgesInTick > kEdgeBudget) {
    PauseCapture();
    postsPending = static_cast<uint8_t>(postsPending | kPostPause);
    return false;
  }
  const uint32_t counts = RiseTime.Time() - lastRiseTime;
  lastRiseTime = RiseTime.Time();
  if (restartWindow || counts > beacon::kGapCounts) {
    // After a gap in the signal, a pause, or when asked to measure afresh, the window
    // starts again from this edge: periods from before must not complete a window
    // with periods after, where a mixture of two sources could fall in a band and
    // align on the wrong beacon; and the interval across the gap is no period.
    restartWindow = false;
    ClearBeaconTimes();
    return true;
  }
  AddPeriod(counts);
  return true;
}

// Captures after the first of one entry (edges that came while it ran): out of line,
// so that the first is straight-line code.
[[gnu::noinline]] bool TakeFurtherCapture(void) { return TakeCapture(); }

[[gnu::noinline]] void PostCaptureEvents(void) {
  if ((postsPending & kPostEarlyLook) != 0) earlyQueued = PostBeaconService(ES_Event_t{HW_BEACON_WINDOW, kEarlyLook});
  if ((postsPending & kPostWindow) != 0) windowQueued = PostBeaconService(ES_Event_t{HW_BEACON_WINDOW, kFullWindow});
  if ((postsPending & kPostPause) != 0) PostBeaconService(ES_Event_t{HW_CAPTURE_PAUSED, 0});
  postsPending = 0;
}

}  // namespace

bool InitBeaconService(uint8_t Priority) {
  MyPriority = Priority;
  wasAligned = false;
  lastBeaconAlignTime = 0;
  beaconTimeIndex = 0;
  beaconMisalignIndex = 0;
  windowQueued = false;
  earlyQueued = false;
  restartWindow = true;  // the first edge starts the first window: no period before it
  capturePaused = false;
  postsPending = 0;
  edgesInTick = 0;
  ClearBeaconTimes();
  isRed = false;
  isBlue = false;
  firstAlignmentDone = false;
  puts("Initializing Beacon Service...\r");
  InitTmr3AndIC3();
  return ES_PostToService(MyPriority, ES_Event_t{ES_INIT, 0});
}

bool PostBeaconService(ES_Event_t ThisEvent) { return ES_PostToService(MyPriority, ThisEvent); }

bool PostBeaconServiceKept(ES_Event_t ThisEvent) { return ES_PostToServiceKept(MyPriority, ThisEvent); }

ES_Event_t RunBeaconService(ES_Event_t ThisEvent) {
  switch (ThisEvent.EventType) {
    case ES_INIT:
      puts("beacon starts out misaligned\r");
      CheckForBeacon();  // the first check at once, and the check clock started
      break;
    case ES_TIMEOUT:
      if (ThisEvent.EventParam == kResumeTimer) {
        if (capturePaused) ResumeCapture();
      } else {
        CheckForBeacon();
      }
      break;
    case HW_BEACON_WINDOW:
      if (ThisEvent.EventParam == kEarlyLook) {
        OnEarlyLook();
      } else {
        OnWindow();
      }
      break;
    case HW_ALIGNED:  // a median measured elsewhere
      OnMedian(ThisEvent.EventParam);
      break;
    case HW_CAPTURE_PAUSED:
      ES_Timer_InitTimer(kResumeTimer, kResumeAfterTicks);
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

// A short handler on the chip (HandlerFrame::kLeaf, BoardConfig.cpp): its calls are
// direct, and the code it runs changes few registers.
void IC3Handler(void) {
  if (IC3CONbits.ICBNE != 0) {
    // Level 7: no other handler runs before this one returns, so the tick count is
    // the same for every capture it takes.
    const uint16_t now = ES_Timer_GetTime();
    lastBeaconAlignTime = now;
    if (now != budgetTick) {
      budgetTick = now;
      edgesInTick = 0;
    }
    if (TakeCapture()) {
      while (IC3CONbits.ICBNE != 0 && TakeFurtherCapture()) {
      }
    }
    if (postsPending != 0) PostCaptureEvents();
  }
  IFS0CLR = IFS0bits.IC3IF.mask();
}
