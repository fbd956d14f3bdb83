// UART 1 and UART 2: UxMODE, UxSTA, UxTXREG, UxRXREG, UxBRG.
//
// Bit time: 4 x (UxBRG + 1) PBCLK cycles with BRGH = 1, 16 x (UxBRG + 1) with BRGH = 0,
// latched at the start of each character. Frames: 8 data bits with no, even or odd
// parity, or 9 data bits (PDSEL); one or two stop bits (STSEL); LSB first; UTXINV and
// RXINV invert the line. Not modelled (a trace record names them when set): IrDA,
// flow-control pins (UEN), wake-up, loopback, auto-baud, break, address detection.
//
// Transmit: an 8-deep FIFO in front of the shift register. A byte written while the
// shift register is empty (and UTXEN = 1) goes straight into it, its start bit begins at
// once, and the next character follows the stop bit back to back. The model acts only
// where the line changes level and at the end of each character. So 9 bytes written in
// a row fill it: one shifting, eight waiting (UTXBF = 1); a write while UTXBF = 1 is
// lost. TRMT = 1 once the FIFO and the shift register are empty, at the end of the last
// stop bit. The UART drives its TX output while ON = 1 and UTXEN = 1 (idle 1, the
// character's bits while shifting); otherwise the pin belongs to the port. Bytes written
// while ON = 1 and UTXEN = 0 wait in the FIFO; writes while ON = 0 are ignored.
// Clearing UTXEN aborts the character and empties the FIFO.
//
// Receive: a change of the RX input from idle to the start level begins a character;
// the line is sampled once in the middle of each bit (a start bit gone by mid-bit was a
// glitch). The first stop bit read as 0 is a framing error, a parity mismatch a parity
// error; both are kept with the character and FERR/PERR show those of the character at
// the top of the FIFO. A character completed with the 8-deep FIFO full is lost and sets
// OERR; while OERR = 1 every character is lost; clearing OERR empties the FIFO. Reading
// UxRXREG with the FIFO empty gives 0. Clearing URXEN abandons a character in progress.
//
// Clearing ON empties both FIFOs, stops both shifters and clears UTXEN, UTXBRK, OERR,
// URXDA, FERR, PERR and UTXBF; TRMT and RIDLE read 1.
//
// Interrupt requests (persistent, only while ON = 1): TX by UTXISEL (00 FIFO not full,
// 01 FIFO and shift register empty, 10 FIFO empty), RX by URXISEL (at least 1, 4 or 6
// characters waiting), error while OERR, FERR or PERR is 1.
#pragma once

#include <array>
#include <cstdint>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pps.h"
#include "sim/peripherals/unmodelled_bits.h"

namespace sim {

struct UartInstance {
  const char* mode;
  const char* sta;
  const char* txreg;
  const char* rxreg;
  const char* brg;
  pic32::Irq error_irq;
  pic32::Irq rx_irq;
  pic32::Irq tx_irq;
  OutputFunction tx;
  InputFunction rx;
};

inline constexpr UartInstance kUart1{"U1MODE",           "U1STA",          "U1TXREG",        "U1RXREG", "U1BRG",
                                     pic32::Irq::U1E, pic32::Irq::U1RX, pic32::Irq::U1TX,
                                     OutputFunction::kU1TX, InputFunction::kU1RX};
inline constexpr UartInstance kUart2{"U2MODE",           "U2STA",          "U2TXREG",        "U2RXREG", "U2BRG",
                                     pic32::Irq::U2E, pic32::Irq::U2RX, pic32::Irq::U2TX,
                                     OutputFunction::kU2TX, InputFunction::kU2RX};

class Uart {
 public:
  static constexpr int kFifoDepth = 8;

  Uart(ChipContext context, Pps& pps, const UartInstance& instance);
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;
  void Reset();

  // SYSCLK cycles of one bit at the present UxBRG and BRGH.
  Cycles BitCycles() const;
  // The receiver samples its pin (module and receiver on).
  bool rx_enabled() const;

 private:
  struct Frame {
    uint32_t data_bits = 8;
    uint32_t parity = 0;  // PDSEL: 0 none, 1 even, 2 odd, 3 none (9 data bits)
    uint32_t stop_bits = 1;
  };
  struct RxCharacter {
    uint16_t data;
    bool framing_error;
    bool parity_error;
  };

  bool on() const;
  bool tx_enabled() const;
  Frame CurrentFrame() const;

  void OnModeWritten(uint32_t old_value, uint32_t new_value);
  void OnStatusWritten(uint32_t old_value, uint32_t new_value);
  void OnTransmitWritten(uint32_t value);
  uint32_t OnReceiveRead();

  void TurnOff();
  void AbortTransmit();
  void StartCharacter();
  void ScheduleNextEdge();
  void OnTransmitBit();
  void UpdateTxLine();

  void OnRxInput(bool level);
  void OnReceiveSample();
  void CompleteCharacter(RxCharacter character);

  void UpdateStatus();
  bool TxRequest() const;
  bool RxRequest() const;
  bool ErrorRequest() const;
  void UpdateInterrupts();

  ChipContext context_;
  Pps& pps_;
  const UartInstance& instance_;
  Register* mode_;
  Register* sta_;
  Register* brg_;
  UnmodelledBits unmodelled_mode_;
  UnmodelledBits unmodelled_sta_;

  // Transmitter
  std::array<uint16_t, kFifoDepth> tx_fifo_{};
  int tx_head_ = 0;
  int tx_count_ = 0;
  bool shifting_ = false;
  uint32_t tx_bits_ = 0;  // line levels of the character, bit 0 first
  uint32_t tx_length_ = 0;
  uint32_t tx_index_ = 0;       // the bit on the line
  uint32_t tx_next_index_ = 0;  // where the line changes next (tx_length_: the character's end)
  Cycles tx_start_ = 0;
  Cycles tx_bit_cycles_ = 0;
  TimedEvent tx_event_;

  // Receiver
  std::array<RxCharacter, kFifoDepth> rx_fifo_{};
  int rx_head_ = 0;
  int rx_count_ = 0;
  bool receiving_ = false;
  Frame rx_frame_;
  uint32_t rx_index_ = 0;
  uint32_t rx_shift_ = 0;
  bool rx_parity_error_ = false;
  Cycles rx_start_ = 0;
  Cycles rx_bit_cycles_ = 0;
  TimedEvent rx_event_;
};

}  // namespace sim
