// Three handlers bound to the chip's short interrupt entry that it must refuse: one with
// more values live at once than that entry saves registers for, one that calls through
// a pointer, one that multiplies (hi and lo). The image check fails on each
// (tests/target); the image is never run.
#include "pic32/cpu.h"
#include "pic32/image.h"
#include "pic32/port.h"
#include "pic32/vectors.h"

using namespace pic32;

namespace {

volatile uint32_t sink[16];
void Nothing() {}
void (*volatile hook)() = Nothing;

// Twelve values read before any is used: twelve registers at once.
void ManyRegisters() {
  const uint32_t a = sink[0], b = sink[1], c = sink[2], d = sink[3], e = sink[4], f = sink[5];
  const uint32_t g = sink[6], h = sink[7], i = sink[8], j = sink[9], k = sink[10], l = sink[11];
  sink[12] = a ^ l;
  sink[13] = b ^ k;
  sink[14] = c ^ j ^ d ^ i;
  sink[15] = e ^ h ^ f ^ g;
}

void CallsThroughAPointer() { hook(); }

void Multiplies() { sink[0] = sink[1] * sink[2]; }

constexpr InterruptBinding kInterruptMap[] = {
    {vectors::kCoreSoftware0, 5, ManyRegisters, HandlerFrame::kLeaf},
    {vectors::kCoreSoftware1, 5, CallsThroughAPointer, HandlerFrame::kLeaf},
    {vectors::kExternal0, 5, Multiplies, HandlerFrame::kLeaf},
};

}  // namespace
PIC32_INTERRUPT_MAP(kInterruptMap);

int main() {
  for (;;) cpu::Nop();
}
