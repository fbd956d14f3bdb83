// SPI 1 and SPI 2: SPIxCON, SPIxSTAT, SPIxBUF, SPIxBRG, SPIxCON2.
//
// Words of 8, 16 or 32 bits (MODE16/MODE32), most significant bit first, move bit by
// bit on the pins: SCK on its fixed pin (SCK1 RB14, SCK2 RB15), SDO, SDI and SS
// through PPS. Events happen only at the clock edges of a transfer.
//
// Buffers: with ENHBUF = 1 a transmit and a receive FIFO of 128 bits each (16, 8 or 4
// words at 8, 16 or 32 bits), else one word each way; the shift register sits behind
// them. TXBUFELM/RXBUFELM, SPIRBE and SRMT are kept with ENHBUF = 1 only (they read 0
// otherwise). A write to SPIxBUF while SPITBF = 1, or while ON = 0, is lost. Reading
// SPIxBUF with nothing received gives 0; what the chip gives is not known, so such a
// read while ON = 1 adds an `unmodelled` trace record naming the register and the
// access (each time: it is a fault of the firmware that does it). A word completed while the receive buffer is
// full is lost and sets SPIROV (cleared by writing 0 or by ON = 0); later words are
// kept as room allows. ON = 0 aborts the transfer, empties both buffers and lets go of
// the pins. ENHBUF and MCLKSEL keep their value if written while ON = 1.
//
// Master (MSTEN = 1): a word starts as soon as the shift register is free; the bit
// time is 2 x (SPIxBRG + 1) PBCLK cycles. Each bit k of a word starting at t0 spans
// [t0 + kT, t0 + (k+1)T): SDO takes the bit at its start; the clock leaves its idle
// level (CKP) at the start with CKE = 0, at the middle with CKE = 1, and is back at
// the end or the middle respectively; SDI is sampled at the middle (SMP = 0) or at
// the end (SMP = 1). At one instant the module samples first, then moves the clock,
// then the data. A word of N bits takes N x T. SDO keeps the last bit between words.
// With MSSEN = 1 the module drives SS active (low, or high with FRMPOL = 1) from the
// start of each word to its end, and leaves it inactive for one bit time before the
// next word of a back-to-back run, so every word is framed; with MSSEN = 0 the words
// follow each other without a gap and SS is left to the port.
//
// Slave (MSTEN = 0): the module follows the SCK input: it samples SDI on the
// active-to-idle edge with CKE = 0 (idle-to-active with CKE = 1) and moves SDO on the
// other edge; with CKE = 1 the first bit is on SDO before the first edge (when the
// word is loaded or SS falls). With SSEN = 1 the clock counts only while the SS input
// is low, SDO is driven only then, and SS rising mid-word drops the partial word.
// Without a word to send the shift register sends what it received last.
//
// Interrupt requests (persistent, only while ON = 1): receive by SRXISEL (00 buffer
// empty, 01 not empty, 10 half full or more, 11 full), transmit by STXISEL (00 buffer
// and shift register empty, 01 buffer empty, 10 half empty or more, 11 not full),
// fault while SPIROV = 1 and SPIROVEN = 1.
//
// Not modelled (a trace record names them when set): framed mode (FRMEN and its
// fields), the audio protocols (AUDEN and its fields), the reference clock (MCLKSEL;
// the bit clock stays on PBCLK), sign extension and the other error enables of
// SPIxCON2. SPITUR and FRMERR stay 0.
#pragma once

#include <array>
#include <cstdint>

#include "sim/peripherals/chip_context.h"
#include "sim/peripherals/pps.h"
#include "sim/peripherals/unmodelled_bits.h"

namespace sim {

struct SpiInstance {
  const char* con;
  const char* stat;
  const char* buf;
  const char* brg;
  const char* con2;
  pic32::Irq error_irq;
  pic32::Irq rx_irq;
  pic32::Irq tx_irq;
  OutputFunction sck_out;
  OutputFunction sdo;
  OutputFunction ss_out;
  InputFunction sck_in;
  InputFunction sdi;
  InputFunction ss_in;
};

inline constexpr SpiInstance kSpi1{"SPI1CON", "SPI1STAT", "SPI1BUF", "SPI1BRG", "SPI1CON2",
                                   pic32::Irq::SPI1E, pic32::Irq::SPI1RX, pic32::Irq::SPI1TX,
                                   OutputFunction::kSCK1, OutputFunction::kSDO1, OutputFunction::kSS1,
                                   InputFunction::kSCK1, InputFunction::kSDI1, InputFunction::kSS1};
inline constexpr SpiInstance kSpi2{"SPI2CON", "SPI2STAT", "SPI2BUF", "SPI2BRG", "SPI2CON2",
                                   pic32::Irq::SPI2E, pic32::Irq::SPI2RX, pic32::Irq::SPI2TX,
                                   OutputFunction::kSCK2, OutputFunction::kSDO2, OutputFunction::kSS2,
                                   InputFunction::kSCK2, InputFunction::kSDI2, InputFunction::kSS2};

class Spi {
 public:
  static constexpr int kFifoBits = 128;
  static constexpr int kMaxDepth = kFifoBits / 8;

  Spi(ChipContext context, Pps& pps, const SpiInstance& instance);
  Spi(const Spi&) = delete;
  Spi& operator=(const Spi&) = delete;
  void Reset();

  // SYSCLK cycles of one bit in master mode at the present SPIxBRG.
  Cycles BitCycles() const;
  int width() const;  // bits per word now
  int depth() const;  // words per buffer now

 private:
  class Fifo {
   public:
    bool empty() const { return count_ == 0; }
    int count() const { return count_; }
    void Push(uint32_t word) { words_[(head_ + count_++) % kMaxDepth] = word; }
    uint32_t Pop() {
      const uint32_t word = words_[head_];
      head_ = (head_ + 1) % kMaxDepth;
      --count_;
      return word;
    }
    void Clear() { head_ = count_ = 0; }

   private:
    std::array<uint32_t, kMaxDepth> words_{};
    int head_ = 0;
    int count_ = 0;
  };

  bool on() const;
  bool master() const;
  bool enhanced() const;
  uint32_t WordMask() const;

  void OnControlWritten(uint32_t old_value, uint32_t new_value);
  void OnBufferWritten(uint32_t value);
  uint32_t OnBufferRead();

  void Start();
  void Stop();
  void Receive(uint32_t word);
  void Sample();
  void PresentBit();
  void SetClock(bool active);

  // Master
  void StartWord();
  void OnMasterEdge();
  void FinishMasterWord();

  // Slave
  void LoadSlaveWord();
  void OnSlaveClock(bool level);
  void OnSlaveSelect(bool level);
  bool slave_selected() const;

  void UpdatePins();
  void UpdateStatus();
  bool RxRequest() const;
  bool TxRequest() const;
  bool ErrorRequest() const;

  ChipContext context_;
  Pps& pps_;
  const SpiInstance& instance_;
  Register* con_;
  Register* stat_;
  Register* brg_;
  Register* con2_;
  UnmodelledBits unmodelled_con_;
  UnmodelledBits unmodelled_con2_;

  Fifo tx_;
  Fifo rx_;
  uint32_t shift_ = 0;    // the shift register: out at the top bit, in at bit 0
  int bits_ = 8;          // word width of the word in the shift register
  bool shifting_ = false; // a word is under way
  bool clock_active_ = false;
  bool sdo_level_ = false;

  // Master: half-bit steps of the word under way, which started at word_start_.
  int step_ = 0;
  Cycles word_start_ = 0;
  Cycles half_bit_ = 1;
  bool ss_active_ = false;
  TimedEvent edge_event_;
  TimedEvent next_word_;

  // Slave
  int bits_in_ = 0;
  bool word_loaded_ = false;
};

}  // namespace sim
