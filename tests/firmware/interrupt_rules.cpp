// Exercises the CPU's interrupt rules from the firmware's side. The test picks a
// scenario by writing `scenario` before the first run; handlers and main append codes
// to `event_log` so the test can check the order in which things happened.
#include "pic32/cpu.h"
#include "pic32/registers.h"
#include "probe.h"

using namespace pic32;

enum Code : uint32_t {
  kEnter3 = 30, kExit3 = 31,  // handler of INT2, level 3
  kEnter5 = 50, kExit5 = 51,  // handler of INT1, level 5
  kInnerRestored = 1, kOuterRestored = 2, kMainDone = 9,
};

enum Scenario : uint32_t {
  kIdle = 0,
  kLevel5PreemptsLevel3 = 1,
  kLevel3WaitsForLevel5 = 2,
  kNestedCriticalSections = 3,
  kUnboundVector = 4,
  kBusError = 5,
  kSoftwareReset = 6,
};

extern "C" {
FW_PROBE volatile uint32_t scenario = kIdle;
FW_PROBE volatile uint32_t event_log[32] = {};
FW_PROBE volatile uint32_t event_count = 0;
FW_PROBE volatile uint32_t boots_seen = 0;  // zero at every power-on: counts to 1 only
}

namespace {

void Log(uint32_t code) {
  if (event_count < 32) event_log[event_count] = code;
  event_count = event_count + 1;
}

void Int1Level5Handler() {
  Log(kEnter5);
  IFS0CLR = IFS0bits.INT1IF.mask();
  if (scenario == kLevel3WaitsForLevel5) {
    IFS0SET = IFS0bits.INT2IF.mask();  // lower level: must wait until this handler returns
    for (int i = 0; i < 10; ++i) (void)PORTB.Read();
  }
  Log(kExit5);
}

void Int2Level3Handler() {
  Log(kEnter3);
  IFS0CLR = IFS0bits.INT2IF.mask();
  if (scenario == kLevel5PreemptsLevel3) {
    IFS0SET = IFS0bits.INT1IF.mask();  // higher level: taken at the next access
    for (int i = 0; i < 10; ++i) (void)PORTB.Read();
  }
  Log(kExit3);
}

constexpr InterruptBinding kInterruptMap[] = {
    {7, 5, Int1Level5Handler},   // INT1
    {11, 3, Int2Level3Handler},  // INT2
};

}  // namespace

PIC32_INTERRUPT_MAP(kInterruptMap);

int main() {
  boots_seen = boots_seen + 1;
  INTCONbits.MVEC = 1;
  IPC1bits.INT1IP = 5;
  IPC2bits.INT2IP = 3;
  IEC0SET = IEC0bits.INT1IE.mask() | IEC0bits.INT2IE.mask();
  cpu::EnableInterrupts();

  switch (scenario) {
    case kLevel5PreemptsLevel3:
      IFS0SET = IFS0bits.INT2IF.mask();
      break;
    case kLevel3WaitsForLevel5:
      IFS0SET = IFS0bits.INT1IF.mask();
      break;
    case kNestedCriticalSections: {
      const cpu::InterruptState outer = cpu::DisableInterrupts();
      const cpu::InterruptState inner = cpu::DisableInterrupts();
      IFS0SET = IFS0bits.INT1IF.mask();
      for (int i = 0; i < 10; ++i) (void)PORTB.Read();  // masked: nothing is taken
      cpu::RestoreInterrupts(inner);
      Log(kInnerRestored);
      for (int i = 0; i < 10; ++i) (void)PORTB.Read();  // still masked
      cpu::RestoreInterrupts(outer);                    // taken right here
      Log(kOuterRestored);
      break;
    }
    case kUnboundVector:
      IPC3bits.INT3IP = 2;  // vector 15 has no handler
      IEC0SET = IEC0bits.INT3IE.mask();
      IFS0SET = IFS0bits.INT3IF.mask();
      break;
    case kBusError:
      (void)Sfr{0x00001000u}.Read();  // user segment: no memory there in kernel mode
      break;
    case kSoftwareReset:
      SYSKEY = 0xAA996655u;
      SYSKEY = 0x556699AAu;
      RSWRSTbits.SWRST = 1;
      (void)RSWRST.Read();
      break;
    default:
      break;
  }
  for (int i = 0; i < 4; ++i) (void)PORTB.Read();
  Log(kMainDone);
  scenario = kIdle;  // a reset restores it anyway; idle from here
  for (;;) cpu::Nop();
}
