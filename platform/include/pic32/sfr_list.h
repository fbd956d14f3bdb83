// The PIC32MX170F256B special function registers, as one list read by every build.
//
// Each LAYOUT macro lists the fields of one register layout as F(X, name, lsb, width);
// X is passed through untouched. PIC32_SFR_LIST lists the registers as
// R(name, KSEG1 address, aliases, reset value, layout). Names are the data sheet's.
// registers.h turns these lists into accessors, sfr_info.h into tables.
//
// Reset values: where the data sheet leaves a register undefined (PORTx, LATx, OCxR,
// ICxBUF) the list holds 0. TRISA holds only the five bits the 28-pin package has.
#pragma once

// clang-format off

// ---- helpers for per-pin and per-source fields -------------------------------------
#define PIC32_PIN_FIELDS_A(F, X, P) F(X, P##0, 0, 1) F(X, P##1, 1, 1) F(X, P##2, 2, 1) F(X, P##3, 3, 1) F(X, P##4, 4, 1)
// Each name is the prefix pasted to the pin number, and the bit equals that number: prefix RB
// gives RB9 at bit 9, mask 0x200. All sixteen bits are listed, so a port B layout's kImplemented
// is 0xFFFF, against 0x1F for port A.
#define PIC32_PIN_FIELDS_B(F, X, P) \
  F(X, P##0, 0, 1) F(X, P##1, 1, 1) F(X, P##2, 2, 1) F(X, P##3, 3, 1) F(X, P##4, 4, 1) F(X, P##5, 5, 1) \
  F(X, P##6, 6, 1) F(X, P##7, 7, 1) F(X, P##8, 8, 1) F(X, P##9, 9, 1) F(X, P##10, 10, 1) F(X, P##11, 11, 1) \
  F(X, P##12, 12, 1) F(X, P##13, 13, 1) F(X, P##14, 14, 1) F(X, P##15, 15, 1)

// Interrupt sources by flag/enable bit; S is the suffix (IF for IFSx, IE for IECx).
#define PIC32_IRQ_WORD0(F, X, S) \
  F(X, CT##S, 0, 1) F(X, CS0##S, 1, 1) F(X, CS1##S, 2, 1) F(X, INT0##S, 3, 1) F(X, T1##S, 4, 1) \
  F(X, IC1E##S, 5, 1) F(X, IC1##S, 6, 1) F(X, OC1##S, 7, 1) F(X, INT1##S, 8, 1) F(X, T2##S, 9, 1) \
  F(X, IC2E##S, 10, 1) F(X, IC2##S, 11, 1) F(X, OC2##S, 12, 1) F(X, INT2##S, 13, 1) F(X, T3##S, 14, 1) \
  F(X, IC3E##S, 15, 1) F(X, IC3##S, 16, 1) F(X, OC3##S, 17, 1) F(X, INT3##S, 18, 1) F(X, T4##S, 19, 1) \
  F(X, IC4E##S, 20, 1) F(X, IC4##S, 21, 1) F(X, OC4##S, 22, 1) F(X, INT4##S, 23, 1) F(X, T5##S, 24, 1) \
  F(X, IC5E##S, 25, 1) F(X, IC5##S, 26, 1) F(X, OC5##S, 27, 1) F(X, AD1##S, 28, 1) F(X, FSCM##S, 29, 1) \
  F(X, RTCC##S, 30, 1) F(X, FCE##S, 31, 1)
// Bit 3 (USB) is not implemented on this device, nor bit 15 (no port C on 28 pins).
#define PIC32_IRQ_WORD1(F, X, S) \
  F(X, CMP1##S, 0, 1) F(X, CMP2##S, 1, 1) F(X, CMP3##S, 2, 1) F(X, SPI1E##S, 4, 1) F(X, SPI1RX##S, 5, 1) \
  F(X, SPI1TX##S, 6, 1) F(X, U1E##S, 7, 1) F(X, U1RX##S, 8, 1) F(X, U1TX##S, 9, 1) F(X, I2C1B##S, 10, 1) \
  F(X, I2C1S##S, 11, 1) F(X, I2C1M##S, 12, 1) F(X, CNA##S, 13, 1) F(X, CNB##S, 14, 1) F(X, PMP##S, 16, 1) \
  F(X, PMPE##S, 17, 1) F(X, SPI2E##S, 18, 1) F(X, SPI2RX##S, 19, 1) F(X, SPI2TX##S, 20, 1) F(X, U2E##S, 21, 1) \
  F(X, U2RX##S, 22, 1) F(X, U2TX##S, 23, 1) F(X, I2C2B##S, 24, 1) F(X, I2C2S##S, 25, 1) F(X, I2C2M##S, 26, 1) \
  F(X, CTMU##S, 27, 1) F(X, DMA0##S, 28, 1) F(X, DMA1##S, 29, 1) F(X, DMA2##S, 30, 1) F(X, DMA3##S, 31, 1)

// Priority (IP, 3 bits) and sub-priority (IS, 2 bits) of one vector slot of an IPCx word.
#define PIC32_IPC_SLOT(F, X, V, LSB) F(X, V##IP, LSB + 2, 3) F(X, V##IS, LSB, 2)
// A takes the low byte and D the high byte. Each slot uses the low five bits of its byte, so a
// full word's kImplemented is 0x1F1F1F1F. The order matters: slot n of IPCw belongs to vector 4*w
// + n. For slot C with priority 5 and sub-priority 1, the bits are (5 << 18) | (1 << 16) =
// 0x150000.
#define PIC32_IPC_WORD(F, X, A, B, C, D) \
  PIC32_IPC_SLOT(F, X, A, 0) PIC32_IPC_SLOT(F, X, B, 8) PIC32_IPC_SLOT(F, X, C, 16) PIC32_IPC_SLOT(F, X, D, 24)

// ---- layouts -------------------------------------------------------------------------
#define PIC32_LAYOUT_Word(F, X)
// MVEC selects multi-vector mode, which the vector numbers of InterruptBinding presuppose; it
// resets to 0. For the INTnEP edge-polarity bits, the bit number equals n.
#define PIC32_LAYOUT_INTCON(F, X) \
  F(X, MVEC, 12, 1) F(X, TPC, 8, 3) F(X, INT4EP, 4, 1) F(X, INT3EP, 3, 1) F(X, INT2EP, 2, 1) \
  F(X, INT1EP, 1, 1) F(X, INT0EP, 0, 1)
// VEC's six bits hold 0 to 63, enough for vectors 0 to 43. The register is listed with kNone, so
// no INTSTATCLR, INTSTATSET or INTSTATINV exists.
#define PIC32_LAYOUT_INTSTAT(F, X) F(X, SRIPL, 8, 3) F(X, VEC, 0, 6)
// Clear a flag through IFS0CLR with the field's mask (T3IF: 0x4000). Assigning 0 to the field
// reads and rewrites the whole word, so another flag that the hardware sets between the two
// accesses would be lost.
#define PIC32_LAYOUT_IFS0(F, X) PIC32_IRQ_WORD0(F, X, IF)
// Irq adds 32 to these bit positions: U1TX at bit 9 becomes request 41. The two gaps in the list
// leave kImplemented at 0xFFFF7FF7.
#define PIC32_LAYOUT_IFS1(F, X) PIC32_IRQ_WORD1(F, X, IF)
// Expanding the same source list as IFS0 keeps each enable at its flag's bit, so one mask serves
// both registers. An interrupt handler that changes enables can race with a field assignment here;
// IEC0SET and IEC0CLR touch only the bits written.
#define PIC32_LAYOUT_IEC0(F, X) PIC32_IRQ_WORD0(F, X, IE)
// U1TXIE, at bit 9 (0x200), gates the UART 1 transmit interrupt separately from U1RXIE and U1EIE,
// although all three share one vector.
#define PIC32_LAYOUT_IEC1(F, X) PIC32_IRQ_WORD1(F, X, IE)
// Vectors 0 to 3, from the low byte up.
#define PIC32_LAYOUT_IPC0(F, X) PIC32_IPC_WORD(F, X, CT, CS0, CS1, INT0)
// Vectors 4 to 7. The IC1 slot also serves the capture error source IC1E, which has its own flag
// and enable but no priority of its own; the other capture units follow the same pattern.
#define PIC32_LAYOUT_IPC1(F, X) PIC32_IPC_WORD(F, X, T1, IC1, OC1, INT1)
#define PIC32_LAYOUT_IPC2(F, X) PIC32_IPC_WORD(F, X, T2, IC2, OC2, INT2)
// Vectors 12 to 15. IC3IP lies at bits 10 to 12, so priority 4 for capture unit 3 is 4 << 10 =
// 0x1000.
#define PIC32_LAYOUT_IPC3(F, X) PIC32_IPC_WORD(F, X, T3, IC3, OC3, INT3)
#define PIC32_LAYOUT_IPC4(F, X) PIC32_IPC_WORD(F, X, T4, IC4, OC4, INT4)
// Vectors 20 to 23. The timer, capture, compare, external-interrupt pattern of the preceding words
// ends here: external interrupts stop at INT4, so the top slot belongs to AD1.
#define PIC32_LAYOUT_IPC5(F, X) PIC32_IPC_WORD(F, X, T5, IC5, OC5, AD1)
// Vectors 24 to 27. The sources straddle the flag words: FSCM, RTCC and FCE have their flags in
// IFS0, while CMP1 is bit 0 of IFS1.
#define PIC32_LAYOUT_IPC6(F, X) PIC32_IPC_WORD(F, X, FSCM, RTCC, FCE, CMP1)
// Written slot by slot because bits 16 to 23, the place of vector 30, have no fields, matching the
// missing USB bit in IFS1. SPI1 must stay at 24 to remain vector 31; kImplemented is 0x1F001F1F.
#define PIC32_LAYOUT_IPC7(F, X) PIC32_IPC_SLOT(F, X, CMP2, 0) PIC32_IPC_SLOT(F, X, CMP3, 8) PIC32_IPC_SLOT(F, X, SPI1, 24)
// Vectors 32 to 35. A slot can cover several flags: U1 serves U1E, U1RX and U1TX, CN serves CNA
// and CNB, and PMP serves PMP and PMPE. Such sources share one priority, and a handler has to look
// at the flags to tell them apart.
#define PIC32_LAYOUT_IPC8(F, X) PIC32_IPC_WORD(F, X, U1, I2C1, CN, PMP)
#define PIC32_LAYOUT_IPC9(F, X) PIC32_IPC_WORD(F, X, SPI2, U2, I2C2, CTMU)
// Vectors 40 to 43, one for each DMA channel. Eleven IPC words of four slots give the 44 of
// kVectorCount.
#define PIC32_LAYOUT_IPC10(F, X) PIC32_IPC_WORD(F, X, DMA0, DMA1, DMA2, DMA3)

// Type B timers: Timer 2 and 4 can pair with the next timer (T32); Timer 3 and 5 cannot.
#define PIC32_LAYOUT_TxCON(F, X) \
  F(X, ON, 15, 1) F(X, SIDL, 13, 1) F(X, TGATE, 7, 1) F(X, TCKPS, 4, 3) F(X, T32, 3, 1) F(X, TCS, 1, 1)
// Leaving out T32 makes T3CONbits.T32 a compile error instead of a write to an unimplemented bit.
// TCKPS = 7 puts 0x70 into the register and selects the 1:256 prescaler.
#define PIC32_LAYOUT_TyCON(F, X) \
  F(X, ON, 15, 1) F(X, SIDL, 13, 1) F(X, TGATE, 7, 1) F(X, TCKPS, 4, 3) F(X, TCS, 1, 1)

// ICTMR picks the time base with the opposite sense to OCTSEL in OCxCON: 0 is Timer 3 and 1 is
// Timer 2. ICOV and ICBNE are status bits set by the hardware; ICBNE tells whether a capture is
// still waiting in ICxBUF.
#define PIC32_LAYOUT_ICxCON(F, X) \
  F(X, ON, 15, 1) F(X, SIDL, 13, 1) F(X, FEDGE, 9, 1) F(X, C32, 8, 1) F(X, ICTMR, 7, 1) F(X, ICI, 5, 2) \
  F(X, ICOV, 4, 1) F(X, ICBNE, 3, 1) F(X, ICM, 0, 3)
// OCTSEL = 0 runs the channel from Timer 2 and 1 from Timer 3. OCM = 0 switches the channel off
// even when ON is set; OCM = 6 is PWM without the fault pin.
#define PIC32_LAYOUT_OCxCON(F, X) \
  F(X, ON, 15, 1) F(X, SIDL, 13, 1) F(X, OC32, 5, 1) F(X, OCFLT, 4, 1) F(X, OCTSEL, 3, 1) F(X, OCM, 0, 3)

// The transfer width comes from two separate bits: MODE32 and MODE16 both 0 means 8-bit transfers.
// Configure the module while ON is 0, since each field assignment here is its own bus read and
// write and the settings arrive one at a time.
#define PIC32_LAYOUT_SPIxCON(F, X) \
  F(X, FRMEN, 31, 1) F(X, FRMSYNC, 30, 1) F(X, FRMPOL, 29, 1) F(X, MSSEN, 28, 1) F(X, FRMSYPW, 27, 1) \
  F(X, FRMCNT, 24, 3) F(X, MCLKSEL, 23, 1) F(X, SPIFE, 17, 1) F(X, ENHBUF, 16, 1) F(X, ON, 15, 1) \
  F(X, SIDL, 13, 1) F(X, DISSDO, 12, 1) F(X, MODE32, 11, 1) F(X, MODE16, 10, 1) F(X, SMP, 9, 1) \
  F(X, CKE, 8, 1) F(X, SSEN, 7, 1) F(X, CKP, 6, 1) F(X, MSTEN, 5, 1) F(X, DISSDI, 4, 1) \
  F(X, STXISEL, 2, 2) F(X, SRXISEL, 0, 2)
// Masks are not interchangeable with SPIxCON: bit 15 is SPISGNEXT here but ON there.
#define PIC32_LAYOUT_SPIxCON2(F, X) \
  F(X, SPISGNEXT, 15, 1) F(X, FRMERREN, 12, 1) F(X, SPIROVEN, 11, 1) F(X, SPITUREN, 10, 1) \
  F(X, IGNROV, 9, 1) F(X, IGNTUR, 8, 1) F(X, AUDEN, 7, 1) F(X, AUDMONO, 3, 1) F(X, AUDMOD, 0, 2)
// The reset value 0x08 is SPITBE, an empty transmit buffer. SPIROV stays set after a receive
// overflow until software clears it, which SPI1STATCLR can do without rewriting the other bits.
#define PIC32_LAYOUT_SPIxSTAT(F, X) \
  F(X, RXBUFELM, 24, 5) F(X, TXBUFELM, 16, 5) F(X, FRMERR, 12, 1) F(X, SPIBUSY, 11, 1) F(X, SPITUR, 8, 1) \
  F(X, SRMT, 7, 1) F(X, SPIROV, 6, 1) F(X, SPIRBE, 5, 1) F(X, SPITBE, 3, 1) F(X, SPITBF, 1, 1) \
  F(X, SPIRBF, 0, 1)

// PDSEL and STSEL both 0 give eight data bits, no parity and one stop bit. BRGH changes the
// baud-rate divisor from 16 to 4, so it has to agree with the value put in UxBRG.
#define PIC32_LAYOUT_UxMODE(F, X) \
  F(X, ON, 15, 1) F(X, SIDL, 13, 1) F(X, IREN, 12, 1) F(X, RTSMD, 11, 1) F(X, UEN, 8, 2) F(X, WAKE, 7, 1) \
  F(X, LPBACK, 6, 1) F(X, ABAUD, 5, 1) F(X, RXINV, 4, 1) F(X, BRGH, 3, 1) F(X, PDSEL, 1, 2) F(X, STSEL, 0, 1)
// The reset value 0x110 is TRMT plus RIDLE: transmitter and receiver both idle. TRMT is 1 only
// when the buffer and the shift register are empty, whereas UTXBF reports just a full buffer.
// UTXISEL = 2 (0x8000 in place) requests the interrupt while the buffer is empty. OERR blocks
// further reception until cleared, and clearing it discards the received bytes still buffered.
#define PIC32_LAYOUT_UxSTA(F, X) \
  F(X, ADM_EN, 24, 1) F(X, ADDR, 16, 8) F(X, UTXISEL, 14, 2) F(X, UTXINV, 13, 1) F(X, URXEN, 12, 1) \
  F(X, UTXBRK, 11, 1) F(X, UTXEN, 10, 1) F(X, UTXBF, 9, 1) F(X, TRMT, 8, 1) F(X, URXISEL, 6, 2) \
  F(X, ADDEN, 5, 1) F(X, RIDLE, 4, 1) F(X, PERR, 3, 1) F(X, FERR, 2, 1) F(X, OERR, 1, 1) F(X, URXDA, 0, 1)

// Ports: the analog-capable pins of each port have ANSEL bits.
#define PIC32_LAYOUT_ANSELA(F, X) F(X, ANSA0, 0, 1) F(X, ANSA1, 1, 1)
// The reset value 0xE00F has ANSB2, ANSB3 and ANSB14 set, so those pins start as analog and their
// digital input reads 0 until the bit is cleared. Pins without an analog function have no field,
// so ANSELBbits.ANSB5 does not compile.
#define PIC32_LAYOUT_ANSELB(F, X) \
  F(X, ANSB0, 0, 1) F(X, ANSB1, 1, 1) F(X, ANSB2, 2, 1) F(X, ANSB3, 3, 1) \
  F(X, ANSB12, 12, 1) F(X, ANSB13, 13, 1) F(X, ANSB14, 14, 1) F(X, ANSB15, 15, 1)
// A 1 makes the pin an input. The reset value 0x1F therefore starts all five pins as inputs, and a
// pin drives its latch only once its bit is cleared.
#define PIC32_LAYOUT_TRISA(F, X) PIC32_PIN_FIELDS_A(F, X, TRISA)
#define PIC32_LAYOUT_TRISB(F, X) PIC32_PIN_FIELDS_B(F, X, TRISB)
#define PIC32_LAYOUT_PORTA(F, X) PIC32_PIN_FIELDS_A(F, X, RA)
// The prefix is RB rather than PORTB, so the field names match the pin names in the board's pin
// map. Reads return the levels on the pins, not the values last written to the latch.
#define PIC32_LAYOUT_PORTB(F, X) PIC32_PIN_FIELDS_B(F, X, RB)
// Change outputs here rather than through PORTA: a read-modify-write on the port would copy the
// present pin levels into the latch, altering other outputs whose pins are loaded or still inputs.
#define PIC32_LAYOUT_LATA(F, X) PIC32_PIN_FIELDS_A(F, X, LATA)
// Where interrupt code shares the port, LATBSET and LATBCLR change single pins in one write, with
// no read that could go stale.
#define PIC32_LAYOUT_LATB(F, X) PIC32_PIN_FIELDS_B(F, X, LATB)
#define PIC32_LAYOUT_ODCA(F, X) PIC32_PIN_FIELDS_A(F, X, ODCA)
#define PIC32_LAYOUT_ODCB(F, X) PIC32_PIN_FIELDS_B(F, X, ODCB)
#define PIC32_LAYOUT_CNPUA(F, X) PIC32_PIN_FIELDS_A(F, X, CNPUA)
#define PIC32_LAYOUT_CNPUB(F, X) PIC32_PIN_FIELDS_B(F, X, CNPUB)
#define PIC32_LAYOUT_CNPDA(F, X) PIC32_PIN_FIELDS_A(F, X, CNPDA)
#define PIC32_LAYOUT_CNPDB(F, X) PIC32_PIN_FIELDS_B(F, X, CNPDB)
// The field prefix differs from the register name: the enable for pin 0 is CNENAbits.CNIEA0.
#define PIC32_LAYOUT_CNENA(F, X) PIC32_PIN_FIELDS_A(F, X, CNIEA)
#define PIC32_LAYOUT_CNENB(F, X) PIC32_PIN_FIELDS_B(F, X, CNIEB)
// A bit tells which pin changed, which the single CNA flag in IFS1 cannot. Reading PORTA ends the
// mismatch, so take the status before reading the port.
#define PIC32_LAYOUT_CNSTATA(F, X) PIC32_PIN_FIELDS_A(F, X, CNSTATA)
#define PIC32_LAYOUT_CNSTATB(F, X) PIC32_PIN_FIELDS_B(F, X, CNSTATB)
// Both ports share this layout, so the type is CNCONxbits_t for CNCONA and CNCONB alike. ON
// enables change notification for the whole port, on top of the per-pin enables.
#define PIC32_LAYOUT_CNCONx(F, X) F(X, ON, 15, 1) F(X, SIDL, 13, 1)

// IOLOCK blocks writes to the pin-select registers, and changing it needs the SYSKEY unlock
// sequence first. The reset value 0x0B sets JTAGEN, TDOEN and bit 1, which has no field here; a
// field assignment writes bit 1 back as read, while a whole-register write must supply it.
#define PIC32_LAYOUT_CFGCON(F, X) F(X, IOLOCK, 13, 1) F(X, PMDLOCK, 12, 1) F(X, JTAGEN, 3, 1) F(X, TDOEN, 0, 1)
// These reset-cause bits stay set across later resets until software clears them, so a stale one
// can hide the latest cause.
#define PIC32_LAYOUT_RCON(F, X) F(X, EXTR, 7, 1) F(X, SWR, 6, 1)
// Setting SWRST only arms the reset; the following read of RSWRST triggers it. The write takes
// effect only after the SYSKEY unlock sequence.
#define PIC32_LAYOUT_RSWRST(F, X) F(X, SWRST, 0, 1)
// Writing 1 to WDTCLR restarts the watchdog count. SWDTPS only reports the postscaler chosen in
// the configuration words.
#define PIC32_LAYOUT_WDTCON(F, X) F(X, ON, 15, 1) F(X, SWDTPS, 2, 5) F(X, WDTWINEN, 1, 1) F(X, WDTCLR, 0, 1)
// NOSC names the oscillator wanted and COSC the one running; setting OSWEN starts the switch, and
// the hardware clears it when done. Writes need the SYSKEY unlock sequence. PBDIV is a power of
// two: 0 divides by 1 and 3 by 8.
#define PIC32_LAYOUT_OSCCON(F, X) \
  F(X, PLLODIV, 27, 3) F(X, FRCDIV, 24, 3) F(X, SOSCRDY, 22, 1) F(X, PBDIVRDY, 21, 1) F(X, PBDIV, 19, 2) \
  F(X, PLLMULT, 16, 3) F(X, COSC, 12, 3) F(X, NOSC, 8, 3) F(X, CLKLOCK, 7, 1) F(X, ULOCK, 6, 1) \
  F(X, SLOCK, 5, 1) F(X, SLPEN, 4, 1) F(X, CF, 3, 1) F(X, UFRCEN, 2, 1) F(X, SOSCEN, 1, 1) F(X, OSWEN, 0, 1)

// A layout must be listed here as well as defined: the register rows name it, and without its
// entry NAMEbits_t is never declared and registers.h stops compiling. Word has no fields, so its
// struct holds just the address and its kImplemented is 0; that 0 means no named fields, not a
// register without usable bits.
#define PIC32_LAYOUTS(L) \
  L(Word) L(INTCON) L(INTSTAT) L(IFS0) L(IFS1) L(IEC0) L(IEC1) L(IPC0) L(IPC1) L(IPC2) L(IPC3) L(IPC4) \
  L(IPC5) L(IPC6) L(IPC7) L(IPC8) L(IPC9) L(IPC10) L(TxCON) L(TyCON) L(ICxCON) L(OCxCON) L(SPIxCON) \
  L(SPIxCON2) L(SPIxSTAT) L(UxMODE) L(UxSTA) L(ANSELA) L(ANSELB) L(TRISA) L(TRISB) L(PORTA) L(PORTB) \
  L(LATA) L(LATB) L(ODCA) L(ODCB) L(CNPUA) L(CNPUB) L(CNPDA) L(CNPDB) L(CNENA) L(CNENB) L(CNSTATA) \
  L(CNSTATB) L(CNCONx) L(CFGCON) L(RCON) L(RSWRST) L(WDTCON) L(OSCCON)

// ---- registers -----------------------------------------------------------------------
#define PIC32_SFR_LIST(R) \
  /* interrupt controller */ \
  R(INTCON,  0xBF881000u, kClrSetInv, 0x00000000u, INTCON) \
  R(INTSTAT, 0xBF881010u, kNone,      0x00000000u, INTSTAT) \
  R(IPTMR,   0xBF881020u, kClrSetInv, 0x00000000u, Word) \
  R(IFS0,    0xBF881030u, kClrSetInv, 0x00000000u, IFS0) \
  R(IFS1,    0xBF881040u, kClrSetInv, 0x00000000u, IFS1) \
  R(IEC0,    0xBF881060u, kClrSetInv, 0x00000000u, IEC0) \
  R(IEC1,    0xBF881070u, kClrSetInv, 0x00000000u, IEC1) \
  R(IPC0,    0xBF881090u, kClrSetInv, 0x00000000u, IPC0) \
  R(IPC1,    0xBF8810A0u, kClrSetInv, 0x00000000u, IPC1) \
  R(IPC2,    0xBF8810B0u, kClrSetInv, 0x00000000u, IPC2) \
  R(IPC3,    0xBF8810C0u, kClrSetInv, 0x00000000u, IPC3) \
  R(IPC4,    0xBF8810D0u, kClrSetInv, 0x00000000u, IPC4) \
  R(IPC5,    0xBF8810E0u, kClrSetInv, 0x00000000u, IPC5) \
  R(IPC6,    0xBF8810F0u, kClrSetInv, 0x00000000u, IPC6) \
  R(IPC7,    0xBF881100u, kClrSetInv, 0x00000000u, IPC7) \
  R(IPC8,    0xBF881110u, kClrSetInv, 0x00000000u, IPC8) \
  R(IPC9,    0xBF881120u, kClrSetInv, 0x00000000u, IPC9) \
  R(IPC10,   0xBF881130u, kClrSetInv, 0x00000000u, IPC10) \
  /* timers 2 and 3 */ \
  R(T2CON,   0xBF800800u, kClrSetInv, 0x00000000u, TxCON) \
  R(TMR2,    0xBF800810u, kClrSetInv, 0x00000000u, Word) \
  R(PR2,     0xBF800820u, kClrSetInv, 0x0000FFFFu, Word) \
  R(T3CON,   0xBF800A00u, kClrSetInv, 0x00000000u, TyCON) \
  R(TMR3,    0xBF800A10u, kClrSetInv, 0x00000000u, Word) \
  R(PR3,     0xBF800A20u, kClrSetInv, 0x0000FFFFu, Word) \
  /* input capture */ \
  R(IC1CON,  0xBF802000u, kClrSetInv, 0x00000000u, ICxCON) \
  R(IC1BUF,  0xBF802010u, kNone,      0x00000000u, Word) \
  R(IC2CON,  0xBF802200u, kClrSetInv, 0x00000000u, ICxCON) \
  R(IC2BUF,  0xBF802210u, kNone,      0x00000000u, Word) \
  R(IC3CON,  0xBF802400u, kClrSetInv, 0x00000000u, ICxCON) \
  R(IC3BUF,  0xBF802410u, kNone,      0x00000000u, Word) \
  R(IC4CON,  0xBF802600u, kClrSetInv, 0x00000000u, ICxCON) \
  R(IC4BUF,  0xBF802610u, kNone,      0x00000000u, Word) \
  R(IC5CON,  0xBF802800u, kClrSetInv, 0x00000000u, ICxCON) \
  R(IC5BUF,  0xBF802810u, kNone,      0x00000000u, Word) \
  /* output compare */ \
  R(OC1CON,  0xBF803000u, kClrSetInv, 0x00000000u, OCxCON) \
  R(OC1R,    0xBF803010u, kClrSetInv, 0x00000000u, Word) \
  R(OC1RS,   0xBF803020u, kClrSetInv, 0x00000000u, Word) \
  R(OC2CON,  0xBF803200u, kClrSetInv, 0x00000000u, OCxCON) \
  R(OC2R,    0xBF803210u, kClrSetInv, 0x00000000u, Word) \
  R(OC2RS,   0xBF803220u, kClrSetInv, 0x00000000u, Word) \
  R(OC3CON,  0xBF803400u, kClrSetInv, 0x00000000u, OCxCON) \
  R(OC3R,    0xBF803410u, kClrSetInv, 0x00000000u, Word) \
  R(OC3RS,   0xBF803420u, kClrSetInv, 0x00000000u, Word) \
  R(OC4CON,  0xBF803600u, kClrSetInv, 0x00000000u, OCxCON) \
  R(OC4R,    0xBF803610u, kClrSetInv, 0x00000000u, Word) \
  R(OC4RS,   0xBF803620u, kClrSetInv, 0x00000000u, Word) \
  R(OC5CON,  0xBF803800u, kClrSetInv, 0x00000000u, OCxCON) \
  R(OC5R,    0xBF803810u, kClrSetInv, 0x00000000u, Word) \
  R(OC5RS,   0xBF803820u, kClrSetInv, 0x00000000u, Word) \
  /* SPI */ \
  R(SPI1CON,  0xBF805800u, kClrSetInv, 0x00000000u, SPIxCON) \
  R(SPI1STAT, 0xBF805810u, kClrSetInv, 0x00000008u, SPIxSTAT) \
  R(SPI1BUF,  0xBF805820u, kNone,      0x00000000u, Word) \
  R(SPI1BRG,  0xBF805830u, kClrSetInv, 0x00000000u, Word) \
  R(SPI1CON2, 0xBF805840u, kClrSetInv, 0x00000000u, SPIxCON2) \
  R(SPI2CON,  0xBF805A00u, kClrSetInv, 0x00000000u, SPIxCON) \
  R(SPI2STAT, 0xBF805A10u, kClrSetInv, 0x00000008u, SPIxSTAT) \
  R(SPI2BUF,  0xBF805A20u, kNone,      0x00000000u, Word) \
  R(SPI2BRG,  0xBF805A30u, kClrSetInv, 0x00000000u, Word) \
  R(SPI2CON2, 0xBF805A40u, kClrSetInv, 0x00000000u, SPIxCON2) \
  /* UART */ \
  R(U1MODE,  0xBF806000u, kClrSetInv, 0x00000000u, UxMODE) \
  R(U1STA,   0xBF806010u, kClrSetInv, 0x00000110u, UxSTA) \
  R(U1TXREG, 0xBF806020u, kNone,      0x00000000u, Word) \
  R(U1RXREG, 0xBF806030u, kNone,      0x00000000u, Word) \
  R(U1BRG,   0xBF806040u, kClrSetInv, 0x00000000u, Word) \
  R(U2MODE,  0xBF806200u, kClrSetInv, 0x00000000u, UxMODE) \
  R(U2STA,   0xBF806210u, kClrSetInv, 0x00000110u, UxSTA) \
  R(U2TXREG, 0xBF806220u, kNone,      0x00000000u, Word) \
  R(U2RXREG, 0xBF806230u, kNone,      0x00000000u, Word) \
  R(U2BRG,   0xBF806240u, kClrSetInv, 0x00000000u, Word) \
  /* port A */ \
  R(ANSELA,  0xBF886000u, kClrSetInv, 0x00000003u, ANSELA) \
  R(TRISA,   0xBF886010u, kClrSetInv, 0x0000001Fu, TRISA) \
  R(PORTA,   0xBF886020u, kClrSetInv, 0x00000000u, PORTA) \
  R(LATA,    0xBF886030u, kClrSetInv, 0x00000000u, LATA) \
  R(ODCA,    0xBF886040u, kClrSetInv, 0x00000000u, ODCA) \
  R(CNPUA,   0xBF886050u, kClrSetInv, 0x00000000u, CNPUA) \
  R(CNPDA,   0xBF886060u, kClrSetInv, 0x00000000u, CNPDA) \
  R(CNCONA,  0xBF886070u, kClrSetInv, 0x00000000u, CNCONx) \
  R(CNENA,   0xBF886080u, kClrSetInv, 0x00000000u, CNENA) \
  R(CNSTATA, 0xBF886090u, kClrSetInv, 0x00000000u, CNSTATA) \
  /* port B */ \
  R(ANSELB,  0xBF886100u, kClrSetInv, 0x0000E00Fu, ANSELB) \
  R(TRISB,   0xBF886110u, kClrSetInv, 0x0000FFFFu, TRISB) \
  R(PORTB,   0xBF886120u, kClrSetInv, 0x00000000u, PORTB) \
  R(LATB,    0xBF886130u, kClrSetInv, 0x00000000u, LATB) \
  R(ODCB,    0xBF886140u, kClrSetInv, 0x00000000u, ODCB) \
  R(CNPUB,   0xBF886150u, kClrSetInv, 0x00000000u, CNPUB) \
  R(CNPDB,   0xBF886160u, kClrSetInv, 0x00000000u, CNPDB) \
  R(CNCONB,  0xBF886170u, kClrSetInv, 0x00000000u, CNCONx) \
  R(CNENB,   0xBF886180u, kClrSetInv, 0x00000000u, CNENB) \
  R(CNSTATB, 0xBF886190u, kClrSetInv, 0x00000000u, CNSTATB) \
  /* peripheral pin select: inputs */ \
  R(INT1R,    0xBF80FA04u, kNone, 0u, Word) \
  R(INT2R,    0xBF80FA08u, kNone, 0u, Word) \
  R(INT3R,    0xBF80FA0Cu, kNone, 0u, Word) \
  R(INT4R,    0xBF80FA10u, kNone, 0u, Word) \
  R(T2CKR,    0xBF80FA18u, kNone, 0u, Word) \
  R(T3CKR,    0xBF80FA1Cu, kNone, 0u, Word) \
  R(T4CKR,    0xBF80FA20u, kNone, 0u, Word) \
  R(T5CKR,    0xBF80FA24u, kNone, 0u, Word) \
  R(IC1R,     0xBF80FA28u, kNone, 0u, Word) \
  R(IC2R,     0xBF80FA2Cu, kNone, 0u, Word) \
  R(IC3R,     0xBF80FA30u, kNone, 0u, Word) \
  R(IC4R,     0xBF80FA34u, kNone, 0u, Word) \
  R(IC5R,     0xBF80FA38u, kNone, 0u, Word) \
  R(OCFAR,    0xBF80FA48u, kNone, 0u, Word) \
  R(OCFBR,    0xBF80FA4Cu, kNone, 0u, Word) \
  R(U1RXR,    0xBF80FA50u, kNone, 0u, Word) \
  R(U1CTSR,   0xBF80FA54u, kNone, 0u, Word) \
  R(U2RXR,    0xBF80FA58u, kNone, 0u, Word) \
  R(U2CTSR,   0xBF80FA5Cu, kNone, 0u, Word) \
  R(SDI1R,    0xBF80FA84u, kNone, 0u, Word) \
  R(SS1R,     0xBF80FA88u, kNone, 0u, Word) \
  R(SDI2R,    0xBF80FA90u, kNone, 0u, Word) \
  R(SS2R,     0xBF80FA94u, kNone, 0u, Word) \
  R(REFCLKIR, 0xBF80FAB8u, kNone, 0u, Word) \
  /* peripheral pin select: outputs (RB12 is not remappable) */ \
  R(RPA0R,  0xBF80FB00u, kNone, 0u, Word) \
  R(RPA1R,  0xBF80FB04u, kNone, 0u, Word) \
  R(RPA2R,  0xBF80FB08u, kNone, 0u, Word) \
  R(RPA3R,  0xBF80FB0Cu, kNone, 0u, Word) \
  R(RPA4R,  0xBF80FB10u, kNone, 0u, Word) \
  R(RPB0R,  0xBF80FB2Cu, kNone, 0u, Word) \
  R(RPB1R,  0xBF80FB30u, kNone, 0u, Word) \
  R(RPB2R,  0xBF80FB34u, kNone, 0u, Word) \
  R(RPB3R,  0xBF80FB38u, kNone, 0u, Word) \
  R(RPB4R,  0xBF80FB3Cu, kNone, 0u, Word) \
  R(RPB5R,  0xBF80FB40u, kNone, 0u, Word) \
  R(RPB6R,  0xBF80FB44u, kNone, 0u, Word) \
  R(RPB7R,  0xBF80FB48u, kNone, 0u, Word) \
  R(RPB8R,  0xBF80FB4Cu, kNone, 0u, Word) \
  R(RPB9R,  0xBF80FB50u, kNone, 0u, Word) \
  R(RPB10R, 0xBF80FB54u, kNone, 0u, Word) \
  R(RPB11R, 0xBF80FB58u, kNone, 0u, Word) \
  R(RPB13R, 0xBF80FB60u, kNone, 0u, Word) \
  R(RPB14R, 0xBF80FB64u, kNone, 0u, Word) \
  R(RPB15R, 0xBF80FB68u, kNone, 0u, Word) \
  /* system control */ \
  R(WDTCON,  0xBF800000u, kClrSetInv, 0x00000000u, WDTCON) \
  R(OSCCON,  0xBF80F000u, kClrSetInv, 0x00000000u, OSCCON) \
  R(CFGCON,  0xBF80F200u, kNone,      0x0000000Bu, CFGCON) \
  R(DEVID,   0xBF80F220u, kNone,      0x26610053u, Word) \
  R(SYSKEY,  0xBF80F230u, kClrSetInv, 0x00000000u, Word) \
  R(RCON,    0xBF80F600u, kClrSetInv, 0x00000000u, RCON) \
  R(RSWRST,  0xBF80F610u, kClrSetInv, 0x00000000u, RSWRST)

// clang-format on
