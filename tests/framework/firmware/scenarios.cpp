// Test main of the framework firmwares: brings the board up as the product does, then
// plays the scenario the test selected through fw_scenario (and fw_arg).
#include "ES_Framework.h"
#include "ES_Port.h"
#include "ES_Timers.h"
#include "pic32/cpu.h"
#include "pic32/registers.h"
#include "pic32/vectors.h"
#include "probe.h"
#include "test_services.h"

using namespace fwtest;
using namespace pic32;

extern "C" {
FW_PROBE volatile uint32_t fw_scenario = kPlain;
FW_PROBE volatile uint32_t fw_arg = 0;
FW_PROBE volatile uint32_t fw_init_result = 0xFF;
FW_PROBE volatile uint32_t fw_run_result = 0xFF;
FW_PROBE volatile int32_t fw_results[kResultCapacity];
FW_PROBE TickRecord fw_ticks[kTickRecordCapacity];
FW_PROBE volatile uint32_t fw_tick_records = 0;
FW_PROBE TickCase fw_tick_cases[kTickCaseCapacity];
FW_PROBE volatile uint32_t fw_tick_case_count = 0;
}

namespace {

constexpr uint8_t kWitnessTimer = kFirstWitnessTimer;

ES_Event_t Ev(ES_EventType_t type, uint16_t param) { return ES_Event_t{type, param}; }
bool Is(ES_Event_t event, ES_EventType_t type, uint16_t param) {
  return event.EventType == type && event.EventParam == param;
}
bool IsInit(ES_Event_t event) { return event.EventType == ES_INIT; }
void Result(uint32_t i, int32_t value) { fw_results[i] = value; }

// Keeps the run function busy while the tick handler counts `ticks` ticks.
void BusyForTicks(uint16_t ticks) {
  const uint16_t start = ES_Timer_GetTime();
  while (static_cast<uint16_t>(ES_Timer_GetTime() - start) < ticks) cpu::Nop();
}

// The tick handler, watched: records what it did to Compare and the counts.
void WatchedTickHandler() {
  const uint32_t count = cpu::ReadCount();
  const uint32_t compare = cpu::ReadCompare();
  _HW_SysTickIntHandler();
  const uint32_t n = fw_tick_records;
  if (n < kTickRecordCapacity) {
    fw_ticks[n] = TickRecord{count, compare, cpu::ReadCompare(), ES_Timer_GetTime(), _HW_GetPendingTicks()};
    fw_tick_records = n + 1;
  }
  if (fw_scenario == kHandlerPosts && n < 3) {
    ES_PostToService(1, Ev(HW_ALIGNED, static_cast<uint16_t>(n + 1)));
  }
}

// A handler above the tick's level that keeps the processor for fw_arg core-timer
// counts; the test raises its request (core software interrupt 0) from outside.
constexpr uint8_t kSlowVector = pic32::vectors::kCoreSoftware0;
constexpr uint8_t kSlowLevel = 5;
void SlowHandler() {
  const uint32_t start = cpu::ReadCount();
  while (cpu::ReadCount() - start < fw_arg) {
  }
  IFS0CLR = IFS0bits.CS0IF.mask();
}

constexpr InterruptBinding kInterruptMap[] = {{pic32::vectors::kCoreTimer, 3, WatchedTickHandler}, {kSlowVector, kSlowLevel, SlowHandler}};

// -- scenarios that run the whole framework ---------------------------------------------

void SetUpDispatchOrder() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    // Each dispatch leaves two ticks pending and a witness timer due at the first.
    ES_Timer_InitTimer(kWitnessTimer, 1);
    BusyForTicks(2);
    if (service == 2 && IsInit(event)) ES_PostToService(2, Ev(EV_NEW_KEY, 0x21));
    if (service == 1 && event.EventParam == 0x11) ES_PostToService(5, Ev(EV_NEW_KEY, 0x51));
    return ES_NO_EVENT;
  };
}

void BeforeRunDispatchOrder() {
  ES_PostToService(1, Ev(EV_NEW_KEY, 0x11));
  ES_PostToService(1, Ev(EV_NEW_KEY, 0x12));
  ES_PostToService(4, Ev(EV_NEW_KEY, 0x41));
  ES_PostToService(4, Ev(EV_NEW_KEY, 0x42));
}

void BeforeRunPosting() {
  Result(0, ES_PostToService(3, Ev(EV_NEW_KEY, 0x31)));
  Result(1, ES_PostToService(3, Ev(EV_NEW_KEY, 0x32)));  // service 3 now full
  Result(2, ES_PostAll(Ev(HW_BEACON, 0xA0)));
  Result(3, ES_PostToService(0, Ev(EV_NEW_KEY, 0x01)));  // ES_INIT and the broadcast fill it
  Result(4, ES_PostToService(7, Ev(EV_NEW_KEY, 0x07)));
  Result(5, ES_PostToServiceLIFO(7, Ev(EV_NEW_KEY, 0x07)));
  Result(6, ES_PostToService(255, Ev(EV_NEW_KEY, 0x07)));
  Result(7, ES_PostToServiceLIFO(4, Ev(EV_NEW_KEY, 0x4F)));
  Result(8, ES_PostToServiceLIFO(3, Ev(EV_NEW_KEY, 0x3F)));
}

void SetUpInitPostsHigher() {
  hooks.init = [](uint8_t service) {
    if (service == 1) {
      Result(0, ES_PostToService(4, Ev(EV_NEW_KEY, 0x14)));
      Result(1, ES_PostToService(0, Ev(EV_NEW_KEY, 0x10)));
    }
    return true;
  };
}

void SetUpFailedRun() {
  hooks.run = [](uint8_t service, ES_Event_t) {
    return service == 5 ? static_cast<ES_EventType_t>(fw_arg) : ES_NO_EVENT;
  };
}

void SetUpCheckers() {
  hooks.log_checks = true;
  hooks.check = [](uint8_t checker) {
    static uint32_t calls[3];
    ++calls[checker];
    if (checker == 0 && calls[0] == 2) return ES_PostToService(3, Ev(EV_NEW_KEY, 'k'));
    return checker == 1 && calls[1] == 3;  // reports without posting
  };
}

// -- software timers ----------------------------------------------------------------------

void SetUpTimerRefusals() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service != 2) return ES_NO_EVENT;
    if (IsInit(event)) {
      Result(0, ES_Timer_InitTimer(16, 10));
      Result(1, ES_Timer_InitTimer(1, 10));  // no owner
      Result(2, ES_Timer_InitTimer(15, 0));
      Result(3, ES_Timer_SetTimer(16, 5));
      Result(4, ES_Timer_SetTimer(1, 5));
      Result(5, ES_Timer_SetTimer(15, 0));
      Result(6, ES_Timer_StartTimer(16));
      Result(7, ES_Timer_StartTimer(15));  // idle: no count to resume
      Result(8, ES_Timer_StopTimer(16));
      Result(9, ES_Timer_StopTimer(15));  // idle
      Result(10, ES_Timer_InitTimer(15, 100));
    } else if (Is(event, ES_TIMEOUT, 15)) {
      Result(11, ES_Timer_StartTimer(15));  // expired
    }
    return ES_NO_EVENT;
  };
}

void SetUpTimerRestart() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 1 && IsInit(event)) {
      ES_Timer_InitTimer(14, 100);
      ES_Timer_InitTimer(0, 60);
    } else if (service == 3 && Is(event, ES_TIMEOUT, 0)) {
      ES_Timer_InitTimer(14, 100);
    }
    return ES_NO_EVENT;
  };
}

// Service 4 fills service 0's queue (ES_INIT and one event: full), starts timer 12 with
// 3 ticks and stays busy for 6; the loop then works off the ticks and the timeout finds
// the queue full. Service 3, next, sees it waiting and with fw_arg 1 restarts timer 12
// with 20 ticks.
void SetUpTimerFullQueue() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 4 && IsInit(event)) {
      Result(0, ES_PostToService(0, Ev(EV_NEW_KEY, 0x01)));
      Result(1, ES_PostToService(0, Ev(EV_NEW_KEY, 0x02)));  // refused: full
      ES_Timer_InitTimer(12, 3);
      BusyForTicks(6);
    } else if (service == 3 && IsInit(event)) {
      Result(2, ES_Timer_GetUndelivered());
      if (fw_arg == 1) ES_Timer_InitTimer(12, 20);
      Result(3, ES_Timer_GetUndelivered());
    }
    return ES_NO_EVENT;
  };
}

void SetUpTimerSameTick() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 0 && IsInit(event)) {
      ES_Timer_InitTimer(12, 50);
      ES_Timer_InitTimer(13, 50);
    }
    return ES_NO_EVENT;
  };
}

void SetUpTimerStopStart() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    static int helper_timeouts;
    if (service == 5 && IsInit(event)) {
      ES_Timer_InitTimer(11, 100);
      ES_Timer_InitTimer(10, 60);
    } else if (service == 6 && Is(event, ES_TIMEOUT, 10)) {
      if (++helper_timeouts == 1) {
        Result(0, ES_Timer_StopTimer(11));  // 40 ticks left
        ES_Timer_InitTimer(10, 30);
      } else {
        Result(1, ES_Timer_StartTimer(11));
      }
    } else if (service == 5 && Is(event, ES_TIMEOUT, 11)) {
      Result(2, ES_Timer_StartTimer(11));  // expired
    }
    return ES_NO_EVENT;
  };
}

// The nearest of three running timers stops, and later resumes to fall due in the tick
// of another: the timers kept by due time must still find each expiry.
void SetUpTimerNearestMoved() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    static int helper_timeouts;
    if (service == 0 && IsInit(event)) {
      ES_Timer_InitTimer(12, 20);
      ES_Timer_InitTimer(13, 50);
      ES_Timer_InitTimer(15, 10);
    } else if (service == 2 && Is(event, ES_TIMEOUT, 15)) {
      if (++helper_timeouts == 1) {
        Result(0, ES_Timer_StopTimer(12));  // the nearest, 10 ticks left
        ES_Timer_InitTimer(15, 30);
      } else {
        Result(1, ES_Timer_StartTimer(12));  // due with timer 13
      }
    }
    return ES_NO_EVENT;
  };
}

void SetUpTimerSetTimer() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 0 && IsInit(event)) {
      ES_Timer_InitTimer(12, 100);
      ES_Timer_InitTimer(13, 20);
      Result(0, ES_Timer_SetTimer(15, 10));  // idle becomes stopped
    } else if (service == 0 && Is(event, ES_TIMEOUT, 13)) {
      Result(1, ES_Timer_SetTimer(12, 30));  // running: keeps running with 30 left
    } else if (service == 0 && Is(event, ES_TIMEOUT, 12)) {
      Result(2, ES_Timer_StartTimer(15));
    }
    return ES_NO_EVENT;
  };
}

void SetUpTimer1000() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 0 && IsInit(event)) ES_Timer_InitTimer(12, 1000);
    return ES_NO_EVENT;
  };
}

void SetUpTimeWrap() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 3 && (IsInit(event) || Is(event, ES_TIMEOUT, 0))) ES_Timer_InitTimer(0, 1000);
    return ES_NO_EVENT;
  };
  // The first checker watches every step of the free-running count.
  hooks.check = [](uint8_t checker) {
    static uint16_t previous;
    if (checker != 0) return false;
    const uint16_t now = ES_Timer_GetTime();
    if (now != previous) {
      if (previous == 0xFFFF && now == 0) Result(0, fw_results[0] + 1);
      if (now != static_cast<uint16_t>(previous + 1)) Result(1, fw_results[1] + 1);
      previous = now;
    }
    return false;
  };
}

// -- system tick --------------------------------------------------------------------------

void SetUpRateOff() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 2 && IsInit(event)) Result(2, ES_Timer_InitTimer(15, 5));
    return ES_NO_EVENT;
  };
  hooks.check = [](uint8_t checker) {
    if (checker == 0) {
      Result(3, fw_results[3] | ES_Timer_GetTime());
      Result(4, fw_results[4] + 1);
    }
    return false;
  };
}

void SetUpBacklog() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 4 && IsInit(event)) {
      // Witness timers due at the 1st to 5th tick from now.
      for (uint8_t k = 0; k < 5; ++k) ES_Timer_InitTimer(static_cast<uint8_t>(kFirstWitnessTimer + k), k + 1u);
      const uint32_t processed = ES_Timer_GetProcessedTime();
      BusyForTicks(5);
      Result(0, static_cast<int32_t>(_HW_GetPendingTicks()));
      Result(2, static_cast<uint16_t>(ES_Timer_GetTime() - ES_Timer_GetProcessedTime()));
      Result(3, static_cast<int32_t>(ES_Timer_GetProcessedTime() - processed));
    } else if (service == 3 && IsInit(event)) {
      Result(1, static_cast<int32_t>(_HW_GetPendingTicks()));
      Result(4, static_cast<uint16_t>(ES_Timer_GetTime() - ES_Timer_GetProcessedTime()));
    }
    return ES_NO_EVENT;
  };
}

void SetUpLongStall() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 4 && IsInit(event)) {
      const uint16_t start = ES_Timer_GetTime();
      const uint32_t processed = ES_Timer_GetProcessedTime();
      ES_Timer_InitTimer(kFirstWitnessTimer, 255);
      ES_Timer_InitTimer(kFirstWitnessTimer + 1, 2999);
      ES_Timer_InitTimer(kFirstWitnessTimer + 2, 3001);
      BusyForTicks(3000);
      Result(0, static_cast<int32_t>(_HW_GetPendingTicks()));
      Result(2, static_cast<uint16_t>(ES_Timer_GetTime() - start));
      Result(5, static_cast<int32_t>(ES_Timer_GetProcessedTime() - processed));
    } else if (service == 3 && IsInit(event)) {
      Result(3, static_cast<int32_t>(_HW_GetPendingTicks()));
    }
    return ES_NO_EVENT;
  };
}

void SetUpKeptPosts() {
  hooks.run = [](uint8_t service, ES_Event_t event) {
    if (service == 4 && IsInit(event)) {
      // Service 0's queue (two) holds its ES_INIT, service 1's (three) its own.
      Result(0, ES_PostToServiceKept(0, Ev(EV_NEW_KEY, 1)));  // fits
      Result(1, ES_PostToServiceKept(0, Ev(EV_NEW_KEY, 2)));  // kept
      Result(2, ES_PostToService(0, Ev(EV_NEW_KEY, 3)));      // refused, lost
      Result(3, ES_PostToServiceKept(0, Ev(EV_NEW_KEY, 4)));  // kept behind 2
      bool all = true;
      for (uint16_t n = 5; n <= 12; ++n) all = ES_PostToServiceKept(1, Ev(EV_NEW_KEY, n)) && all;  // 2 fit, 6 kept
      Result(4, all);
      Result(5, ES_PostToServiceKept(1, Ev(EV_NEW_KEY, 13)));  // the keep is full
      Result(6, ES_GetPostsWaiting());
      Result(7, static_cast<int32_t>(ES_GetKeptPosts()));
      Result(8, static_cast<int32_t>(ES_GetLostPosts()));
      Result(9, ES_PostToServiceKept(7, Ev(EV_NEW_KEY, 14)));
    } else if (service == 0 && event.EventType == EV_NEW_KEY && event.EventParam == 4) {
      Result(10, ES_GetPostsWaiting());
    }
    return ES_NO_EVENT;
  };
}

// Whole-framework scenarios: hooks first, then the product's start-up sequence.
void RunFramework(TimerRate_t rate, void (*before_run)()) {
  fw_init_result = ES_Initialize(rate);
  if (fw_init_result != Success) return;
  if (before_run != nullptr) before_run();
  fw_run_result = ES_Run();
}

// -- port-level scenarios -----------------------------------------------------------------

// Enters the tick handler fw_arg core-timer counts after its compare value by keeping
// interrupts masked until then.
void LateTick() {
  _HW_Timer_Init(ES_Timer_RATE_1mS);
  const cpu::InterruptState state = cpu::DisableInterrupts();
  const uint32_t compare = cpu::ReadCompare();
  while (static_cast<int32_t>(cpu::ReadCount() - compare) < static_cast<int32_t>(fw_arg)) {
  }
  cpu::RestoreInterrupts(state);
}

// The tick runs with the slow handler enabled above it; fw_results[0] follows the tick
// count.
void PreemptedTick() {
  _HW_Timer_Init(ES_Timer_RATE_1mS);
  IPC0bits.CS0IP = kSlowLevel;
  IFS0CLR = IFS0bits.CS0IF.mask();
  IEC0SET = IEC0bits.CS0IE.mask();
  for (;;) {
    Result(0, ES_Timer_GetTime());
    cpu::Nop();
  }
}

// Calls the handler directly with Count exactly fw_tick_cases[i].delta past Compare.
// The handler reads Count after one bus write (IFS0CLR) and a Compare read; the same
// accesses after a Count write measure how far Count moves meanwhile.
void TickArithmetic() {
  _HW_Timer_Init(ES_Timer_RATE_1mS);
  cpu::DisableInterrupts();
  cpu::WriteCount(0);
  IFS0CLR = IFS0bits.CTIF.mask();
  (void)cpu::ReadCompare();
  const uint32_t lag = cpu::ReadCount();
  for (uint32_t i = 0; i < fw_tick_case_count && i < kTickCaseCapacity; ++i) {
    TickCase& c = fw_tick_cases[i];
    const uint16_t before = ES_Timer_GetTime();
    c.compare_before = cpu::ReadCount() + 0x01000000u;
    cpu::WriteCompare(c.compare_before);
    cpu::WriteCount(c.compare_before + c.delta - lag);
    _HW_SysTickIntHandler();
    c.count_after = cpu::ReadCount();
    c.compare_after = cpu::ReadCompare();
    c.ticks = static_cast<uint16_t>(ES_Timer_GetTime() - before);
  }
}

// Critical sections made by the queue and posting operations leave interrupts as they
// found them; fw_results[2k] after a call with interrupts enabled, [2k+1] masked.
void CriticalNesting() {
  static ES_Event_t block[4];
  ES_InitQueue(block, 4);
  ES_EnQueueFIFO(block, Ev(EV_NEW_KEY, 1));
  using Operation = void (*)();
  static constexpr Operation kOperations[] = {
      [] { ES_EnQueueFIFO(block, Ev(EV_NEW_KEY, 2)); },
      [] { ES_EnQueueLIFO(block, Ev(EV_NEW_KEY, 3)); },
      [] {
        ES_Event_t out;
        ES_DeQueue(block, &out);
      },
      [] { ES_PostToService(0, Ev(EV_NEW_KEY, 4)); },
      [] { ES_PostAll(Ev(EV_NEW_KEY, 5)); },
      [] { ES_CriticalSection_t inner; },
  };
  constexpr bool kEnabledFirst[] = {true, false};
  uint32_t k = 0;
  for (const Operation operation : kOperations) {
    for (const bool enabled : kEnabledFirst) {
      if (enabled) {
        cpu::EnableInterrupts();
      } else {
        cpu::DisableInterrupts();
      }
      operation();
      Result(k++, static_cast<int32_t>(cpu::DisableInterrupts() & cpu::kStatusIE));
    }
  }
}

}  // namespace

PIC32_INTERRUPT_MAP(kInterruptMap);

int main() {
  _HW_PIC32Init();
  switch (fw_scenario) {
    case kDispatchOrder: SetUpDispatchOrder(); RunFramework(ES_Timer_RATE_1mS, BeforeRunDispatchOrder); break;
    case kPosting: RunFramework(ES_Timer_RATE_1mS, BeforeRunPosting); break;
    case kInitPostsHigher: SetUpInitPostsHigher(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kFailedRun: SetUpFailedRun(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kFailedInit:
      hooks.init = [](uint8_t service) { return service != 2; };
      RunFramework(ES_Timer_RATE_1mS, nullptr);
      Result(0, ES_PostToService(4, Ev(EV_NEW_KEY, 0x44)));  // never initialised
      Result(1, ES_PostToService(1, Ev(EV_NEW_KEY, 0x11)));
      break;
    case kCheckers: SetUpCheckers(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimerRefusals: SetUpTimerRefusals(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimerRestart: SetUpTimerRestart(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimerSameTick: SetUpTimerSameTick(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimerFullQueue: SetUpTimerFullQueue(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimerStopStart: SetUpTimerStopStart(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimerSetTimer: SetUpTimerSetTimer(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimerNearestMoved: SetUpTimerNearestMoved(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimer1000: SetUpTimer1000(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kTimeWrap: SetUpTimeWrap(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kRateOff:
      Result(0, static_cast<int32_t>(cpu::ReadCompare()));
      SetUpRateOff();
      fw_init_result = ES_Initialize(ES_Timer_RATE_OFF);
      Result(1, static_cast<int32_t>(cpu::ReadCompare()));
      fw_run_result = ES_Run();
      break;
    case kLateTick: LateTick(); break;
    case kTickArithmetic: TickArithmetic(); break;
    case kBacklog: SetUpBacklog(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kKeptPosts: SetUpKeptPosts(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kLongStall: SetUpLongStall(); RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kHandlerPosts: RunFramework(ES_Timer_RATE_1mS, nullptr); break;
    case kCriticalNesting: CriticalNesting(); break;
    case kPreemptedTick: PreemptedTick(); break;
    default: RunFramework(ES_Timer_RATE_1mS, nullptr); break;
  }
  for (;;) cpu::Nop();
}
