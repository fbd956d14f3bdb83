// Instantiates the register layer and CPU operations with the target's flags: every
// accessor must compile to plain loads and stores for the M4K.
#include "pic32/cpu.h"
#include "pic32/registers.h"

using namespace pic32;

uint32_t TargetCheckRegisterLayer() {
  T3CON = 0;
  T3CONbits.TCKPS = 7;
  IFS0CLR = IFS0bits.T3IF.mask();
  IEC0SET = IEC0bits.CTIE.mask();
  IPC0bits.CTIP = 3;
  const Sfr selected = SPI2CON;
  SPI1CONbits.MSTEN = 1;
  const cpu::InterruptState state = cpu::DisableInterrupts();
  cpu::WriteCompare(cpu::ReadCount() + 20000u);
  cpu::WriteDebug(cpu::ReadDebug() | cpu::kDebugCountDM);
  cpu::RestoreInterrupts(state);
  cpu::Nop();
  return selected.Read() + PORTBbits.RB9;
}

// Single accesses whose instructions the codegen test checks one by one: a field write
// must be one load, an insert and one store; an alias write one store and no load.
void TargetCheckFieldWrite(uint32_t prescale) { T3CONbits.TCKPS = prescale; }
void TargetCheckAliasWrite() { IFS0CLR = IFS0bits.T3IF.mask(); }
