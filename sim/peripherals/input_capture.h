// Input Capture 1 to 5: ICxCON, ICxBUF.
//
// With ON = 1 the unit watches its input function (IC1-IC5, routed from a pin by PPS)
// and, at each capture event, stores the count of its time base in a 4-deep FIFO read
// through ICxBUF: Timer 3 (ICTMR = 0) or Timer 2 (ICTMR = 1), 16 bits; with C32 = 1 the
// pair TMR3:TMR2 as 32 bits. The count is the timer's at the instant of the edge (the
// input synchroniser's few PBCLK cycles of delay are not modelled).
//
// Capture events by ICM: 001 every edge; 010 every falling edge; 011 every rising edge;
// 100 every 4th and 101 every 16th rising edge (the edge counter starts at the mode's
// set-up); 110 every edge, from the first edge of the FEDGE polarity on (1 = rising);
// 000 off. ICBNE = 1 while the FIFO holds a capture. Reading ICxBUF takes the oldest;
// with the FIFO empty it gives 0.
//
// Overflow: a capture event with the FIFO full is lost and sets ICOV; while ICOV = 1
// every capture is lost, and ICOV clears once the firmware has read the FIFO empty.
//
// The interrupt request ICxIF (persistent) is the condition "the FIFO holds at least
// ICI + 1 captures": a capture after which it holds sets the flag, and a clear of the
// flag while it holds sets it again. A handler that reads the FIFO empty before it
// clears the flag so gets one interrupt per ICI + 1 captures, and an edge that lands
// between its last read and the clear is not missed. The error request ICxEIF
// (persistent) is set at an overflow and holds while ICOV = 1.
//
// ON = 0 or ICM = 000 empties the FIFO and clears ICOV and the edge counters; another
// change of ICM, FEDGE or ICTMR restarts the edge counters and keeps the FIFO.
//
// Not modelled (a trace record names them when used): mode 111 (interrupt-only wake
// from Sleep or Idle; the chip never sleeps, so the unit does nothing), and the pairing
// of Timers 2 and 3 behind C32 (the two still count on their own). SIDL has no effect.
#pragma once

#include <array>
#include <cstdint>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pps.h"
#include "sim/peripherals/timer.h"
#include "sim/peripherals/unmodelled_bits.h"

namespace sim {

struct InputCaptureInstance {
  const char* con;
  const char* buf;
  InputFunction input;
  pic32::Irq irq;
  pic32::Irq error_irq;
};

inline constexpr InputCaptureInstance kInputCaptures[5] = {
    {"IC1CON", "IC1BUF", InputFunction::kIC1, pic32::Irq::IC1, pic32::Irq::IC1E},
    {"IC2CON", "IC2BUF", InputFunction::kIC2, pic32::Irq::IC2, pic32::Irq::IC2E},
    {"IC3CON", "IC3BUF", InputFunction::kIC3, pic32::Irq::IC3, pic32::Irq::IC3E},
    {"IC4CON", "IC4BUF", InputFunction::kIC4, pic32::Irq::IC4, pic32::Irq::IC4E},
    {"IC5CON", "IC5BUF", InputFunction::kIC5, pic32::Irq::IC5, pic32::Irq::IC5E},
};

class InputCapture {
 public:
  static constexpr int kDepth = 4;

  InputCapture(ChipContext context, Pps& pps, const Timer& timer2, const Timer& timer3,
               const InputCaptureInstance& instance);
  InputCapture(const InputCapture&) = delete;
  InputCapture& operator=(const InputCapture&) = delete;
  void Reset();

  // Captures waiting in the FIFO.
  int buffered() const { return count_; }
  bool overflowed() const;

 private:
  bool capturing() const;
  void OnControlWritten(uint32_t old_value, uint32_t new_value);
  void OnInput(bool level);
  bool IsCaptureEvent(uint32_t mode, bool rising);
  void Capture();
  uint32_t CountNow() const;
  uint32_t OnBufferRead();
  void Clear();
  void UpdateStatus();
  bool Request() const;
  bool ErrorRequest() const;

  ChipContext context_;
  const Timer& timer2_;
  const Timer& timer3_;
  const InputCaptureInstance& instance_;
  Register* con_;
  UnmodelledBits unmodelled_;
  bool sleep_mode_noted_ = false;

  std::array<uint32_t, kDepth> fifo_{};
  int head_ = 0;
  int count_ = 0;
  int edges_ = 0;            // rising edges since the last capture, modes 100 and 101
  bool first_edge_seen_ = false;  // mode 110
};

}  // namespace sim
