// A core-timer tick every 20000 counts at level 3; the handler counts ticks.
#include "pic32/cpu.h"
#include "pic32/registers.h"
#include "pic32/vectors.h"
#include "probe.h"

using namespace pic32;

namespace {
constexpr uint32_t kPeriod = 20000;

void CoreTimerHandler() {
  IFS0CLR = IFS0bits.CTIF.mask();
  // Stepping from the old compare value, not the current count, keeps handler latency from adding
  // up: a match at 20500 is followed by one at 40500 even if the handler starts at 20530.
  cpu::WriteCompare(cpu::ReadCompare() + kPeriod);
}
}  // namespace

extern "C" {
FW_PROBE volatile uint32_t tick_count = 0;
FW_PROBE volatile uint32_t boot_count = 0;
}

namespace {
void CountingHandler() {
  CoreTimerHandler();
  tick_count = tick_count + 1;
}
constexpr InterruptBinding kInterruptMap[] = {{vectors::kCoreTimer, 3, CountingHandler}};
}  // namespace
PIC32_INTERRUPT_MAP(kInterruptMap);

int main() {
  boot_count = boot_count + 1;
  cpu::WriteCompare(cpu::ReadCount() + kPeriod);
  INTCONbits.MVEC = 1;
  IPC0bits.CTIP = 3;
  // Drops a request already pending, which would otherwise count a tick before the first period
  // ends.
  IFS0CLR = IFS0bits.CTIF.mask();
  IEC0SET = IEC0bits.CTIE.mask();
  cpu::EnableInterrupts();
  for (;;) cpu::Nop();
}
