/*
 * Models a UART at the level of pin edges and bit samples. Written characters queue in a FIFO;
 * each is packed with its start, parity and stop bits into one word, and events play that word out
 * on the TX pin. On the receive side a pin change away from idle starts a series of mid-bit
 * samples, which ends in a character pushed to the receive FIFO. Handlers change the state first,
 * then refresh the TX line where it may have moved, then call UpdateStatus(), which rebuilds the
 * status bits and raises interrupts from that state.
 */
#include "sim/peripherals/uart.h"

namespace sim {
namespace {

// UxMODE
constexpr uint32_t kOn = pic32::fields::UxMODE::ON::kMask;
constexpr uint32_t kIren = pic32::fields::UxMODE::IREN::kMask;
constexpr uint32_t kUen = pic32::fields::UxMODE::UEN::kMask;
constexpr uint32_t kWake = pic32::fields::UxMODE::WAKE::kMask;
constexpr uint32_t kLpback = pic32::fields::UxMODE::LPBACK::kMask;
constexpr uint32_t kAbaud = pic32::fields::UxMODE::ABAUD::kMask;
constexpr uint32_t kRxinv = pic32::fields::UxMODE::RXINV::kMask;
constexpr uint32_t kBrgh = pic32::fields::UxMODE::BRGH::kMask;
constexpr unsigned kPdselLsb = pic32::fields::UxMODE::PDSEL::kLsb;
constexpr uint32_t kStsel = pic32::fields::UxMODE::STSEL::kMask;
constexpr uint32_t kModeBits = pic32::fields::UxMODE::kImplemented;  // bits 14 and 10 are unimplemented

// UxSTA
constexpr uint32_t kAdmEn = pic32::fields::UxSTA::ADM_EN::kMask;
constexpr unsigned kUtxiselLsb = pic32::fields::UxSTA::UTXISEL::kLsb;
constexpr uint32_t kUtxinv = pic32::fields::UxSTA::UTXINV::kMask;
constexpr uint32_t kUrxen = pic32::fields::UxSTA::URXEN::kMask;
constexpr uint32_t kUtxbrk = pic32::fields::UxSTA::UTXBRK::kMask;
constexpr uint32_t kUtxen = pic32::fields::UxSTA::UTXEN::kMask;
constexpr uint32_t kUtxbf = pic32::fields::UxSTA::UTXBF::kMask;
constexpr uint32_t kTrmt = pic32::fields::UxSTA::TRMT::kMask;
constexpr unsigned kUrxiselLsb = pic32::fields::UxSTA::URXISEL::kLsb;
constexpr uint32_t kAdden = pic32::fields::UxSTA::ADDEN::kMask;
constexpr uint32_t kRidle = pic32::fields::UxSTA::RIDLE::kMask;
constexpr uint32_t kPerr = pic32::fields::UxSTA::PERR::kMask;
constexpr uint32_t kFerr = pic32::fields::UxSTA::FERR::kMask;
constexpr uint32_t kOerr = pic32::fields::UxSTA::OERR::kMask;
constexpr uint32_t kUrxda = pic32::fields::UxSTA::URXDA::kMask;
constexpr uint32_t kStaBits = pic32::fields::UxSTA::kImplemented;
// These bits are rebuilt from the FIFOs and shift state by UpdateStatus(). OERR is left out
// because it is latched: nothing in the state could recreate it.
constexpr uint32_t kStaStatus = kUtxbf | kTrmt | kRidle | kPerr | kFerr | kUrxda;
constexpr uint32_t kStaWritable = kStaBits & ~kStaStatus;  // OERR only to clear it

constexpr uint32_t kDataMask = 0x1FFu;
constexpr int kRxThreshold[4] = {1, 4, 6, 0};  // URXISEL; 11 is reserved: no request

}  // namespace

Uart::Uart(ChipContext context, Pps& pps, const UartInstance& instance)
    : context_(context),
      pps_(pps),
      instance_(instance),
      unmodelled_mode_(context.log, context.scheduler, kIren | kUen | kWake | kLpback | kAbaud),
      unmodelled_sta_(context.log, context.scheduler, kAdmEn | kUtxbrk | kAdden),
      tx_event_(context.scheduler, [this] { OnTransmitBit(); }, EventKind::kUartTransmit),
      rx_event_(context.scheduler, [this] { OnReceiveSample(); }, EventKind::kUartReceive) {
  Bus& bus = context_.bus;
  mode_ = &bus.Define(instance.mode, {.write_mask = kModeBits,
                                      .reset_mask = kModeBits,
                                      .written = [this](uint32_t o, uint32_t n) { OnModeWritten(o, n); }});
  sta_ = &bus.Define(instance.sta, {.write_mask = kStaWritable,
                                    .reset_mask = kStaBits,
                                    .clear_only = kOerr,
                                    .written = [this](uint32_t o, uint32_t n) { OnStatusWritten(o, n); }});
  // UxTXREG is write-only; its reads give 0.
  bus.Define(instance.txreg, {.write_mask = kDataMask,
                              .reset_mask = kDataMask,
                              .read = [](uint32_t) { return 0u; },
                              .peek = [](uint32_t, uint32_t& value) { return value = 0, true; },
                              .written = [this](uint32_t, uint32_t n) { OnTransmitWritten(n); }});
  // A read has a side effect: it removes the oldest character from the FIFO.
  bus.Define(instance.rxreg, {.write_mask = 0, .reset_mask = kDataMask, .read = [this](uint32_t) { return OnReceiveRead(); }});
  brg_ = &bus.Define(instance.brg, {.write_mask = 0xFFFFu, .reset_mask = 0xFFFFu});

  pps_.WatchInput(instance.rx, [this](bool level, Cycles) { OnRxInput(level); });
  context_.interrupts.SetCondition(instance.tx_irq, [this] { return TxRequest(); });
  context_.interrupts.SetCondition(instance.rx_irq, [this] { return RxRequest(); });
  context_.interrupts.SetCondition(instance.error_irq, [this] { return ErrorRequest(); });
}

// Both events are cancelled so that no edge or sample of an old character arrives later. With
// everything idle and empty, UpdateStatus() then sets TRMT and RIDLE.
void Uart::Reset() {
  tx_event_.Cancel();
  rx_event_.Cancel();
  tx_head_ = tx_count_ = 0;
  rx_head_ = rx_count_ = 0;
  shifting_ = receiving_ = false;
  unmodelled_mode_.Reset();
  unmodelled_sta_.Reset();
  UpdateTxLine();
  UpdateStatus();
}

// With UxBRG = 25, a bit takes 16 x 26 = 416 PBCLK cycles, or 4 x 26 = 104 with BRGH = 1.
Cycles Uart::BitCycles() const {
  const uint64_t per_count = mode_->Test(kBrgh) ? 4 : 16;
  return context_.clocks.FromPbclk(per_count * (brg_->value() + 1));
}

bool Uart::on() const { return mode_->Test(kOn); }
bool Uart::tx_enabled() const { return on() && sta_->Test(kUtxen); }
bool Uart::rx_enabled() const { return on() && sta_->Test(kUrxen); }

// PDSEL 0 is 8 bits without parity, 1 even, 2 odd, and 3 is 9 bits without parity. The parity
// field keeps the PDSEL code, so later tests for 2 mean odd.
Uart::Frame Uart::CurrentFrame() const {
  const uint32_t pdsel = (mode_->value() >> kPdselLsb) & 3u;
  return Frame{.data_bits = pdsel == 3 ? 9u : 8u, .parity = pdsel == 3 ? 0u : pdsel, .stop_bits = mode_->Test(kStsel) ? 2u : 1u};
}

// -- register accesses ----------------------------------------------------------------

void Uart::OnModeWritten(uint32_t old_value, uint32_t new_value) {
  unmodelled_mode_.Note(*mode_, new_value);
  if ((old_value & kOn) != 0 && (new_value & kOn) == 0) TurnOff();
  if ((old_value & kOn) == 0 && (new_value & kOn) != 0 && tx_enabled() && !shifting_ && tx_count_ > 0) StartCharacter();
  UpdateTxLine();
  UpdateStatus();
}

void Uart::OnStatusWritten(uint32_t old_value, uint32_t new_value) {
  unmodelled_sta_.Note(*sta_, new_value);
  // Clearing OERR also empties the receive FIFO, so firmware that wants the characters received
  // before the overrun must read them first.
  if ((old_value & kOerr) != 0 && (new_value & kOerr) == 0) rx_head_ = rx_count_ = 0;
  if ((old_value & kUtxen) != 0 && (new_value & kUtxen) == 0) AbortTransmit();
  // Characters written while ON = 1 but UTXEN = 0 wait in the FIFO; setting UTXEN sends them.
  if ((old_value & kUtxen) == 0 && (new_value & kUtxen) != 0 && tx_enabled() && !shifting_ && tx_count_ > 0) {
    StartCharacter();
  }
  // Disabling the receiver drops the character under way but keeps those already in the FIFO.
  if ((old_value & kUrxen) != 0 && (new_value & kUrxen) == 0) {
    rx_event_.Cancel();
    receiving_ = false;
  }
  UpdateTxLine();
  UpdateStatus();
}

void Uart::OnTransmitWritten(uint32_t value) {
  // The write is lost when the module is off or the FIFO is full. An idle, enabled transmitter
  // takes its first character out of the FIFO at once, so it accepts kFifoDepth + 1 characters in
  // a row.
  if (!on() || tx_count_ == kFifoDepth) return;
  tx_fifo_[(tx_head_ + tx_count_) % kFifoDepth] = static_cast<uint16_t>(value & kDataMask);
  ++tx_count_;
  if (tx_enabled() && !shifting_) StartCharacter();
  UpdateStatus();
}

uint32_t Uart::OnReceiveRead() {
  if (rx_count_ == 0) return 0;
  const RxCharacter character = rx_fifo_[rx_head_];
  rx_head_ = (rx_head_ + 1) % kFifoDepth;
  --rx_count_;
  // PERR and FERR belong to the character at the head, so after the pop they must be refreshed to
  // describe the next one. Firmware has to read them before the data.
  UpdateStatus();
  return character.data;
}

void Uart::TurnOff() {
  AbortTransmit();
  rx_event_.Cancel();
  receiving_ = false;
  rx_head_ = rx_count_ = 0;
  // URXEN is not cleared, so the receiver works again as soon as ON is set, while the transmitter
  // needs UTXEN set anew.
  sta_->ClearBits(kUtxen | kUtxbrk | kOerr);
}

// -- transmitter ------------------------------------------------------------------------

void Uart::AbortTransmit() {
  tx_event_.Cancel();
  shifting_ = false;
  tx_head_ = tx_count_ = 0;
}

// Needs at least one queued character. The frame and bit time are fixed here, so writes to UxMODE
// or UxBRG during a character act from the next one. For example, 0x41 with 8 data bits, no parity
// and one stop bit becomes 0x282 with length 10: start bit 0, data in bits 1 to 8, stop bit in bit
// 9.
void Uart::StartCharacter() {
  const uint32_t data = tx_fifo_[tx_head_];
  tx_head_ = (tx_head_ + 1) % kFifoDepth;
  --tx_count_;
  const Frame frame = CurrentFrame();
  uint32_t bits = 0;
  uint32_t n = 1;  // bit 0: the start bit, 0
  for (uint32_t k = 0; k < frame.data_bits; ++k) bits |= ((data >> k) & 1u) << n++;
  if (frame.parity != 0) {
    // The FIFO entry holds 9 bits but parity goes with 8 data bits, so bit 8, which is not sent,
    // must not be counted.
    const uint32_t ones = static_cast<uint32_t>(__builtin_popcount(data & 0xFFu));
    bits |= ((ones & 1u) ^ (frame.parity == 2 ? 1u : 0u)) << n++;  // even: ones + parity even
  }
  for (uint32_t k = 0; k < frame.stop_bits; ++k) bits |= 1u << n++;
  tx_bits_ = bits;
  tx_length_ = n;
  tx_index_ = 0;
  tx_start_ = context_.scheduler.now();
  tx_bit_cycles_ = BitCycles();
  shifting_ = true;
  UpdateTxLine();
  ScheduleNextEdge();
}

// The line changes only where a bit differs from the one before it: the next event is at
// that bit, or at the end of the character (its last stop bit), whichever comes first.
void Uart::ScheduleNextEdge() {
  // For 0x282 the events fall at bits 1, 2, 7, 8, 9 and the end at 10: six instead of ten.
  const uint32_t current = (tx_bits_ >> tx_index_) & 1u;
  uint32_t next = tx_index_ + 1;
  while (next < tx_length_ && ((tx_bits_ >> next) & 1u) == current) ++next;
  // Times are multiples counted from the start of the character, so no error builds up from edge
  // to edge.
  tx_event_.ScheduleAt(tx_start_ + next * tx_bit_cycles_, tx_start_ + (next - 1) * tx_bit_cycles_);
  tx_next_index_ = next;
}

void Uart::OnTransmitBit() {
  tx_index_ = tx_next_index_;
  if (tx_index_ < tx_length_) {
    UpdateTxLine();
    ScheduleNextEdge();
    return;
  }
  // Must be cleared before UpdateTxLine(), which otherwise would read a bit past the end of the
  // frame instead of the idle level.
  shifting_ = false;
  if (tx_count_ > 0) {
    // The next character starts at the instant the last stop bit ends, so queued characters follow
    // without a gap.
    StartCharacter();
  } else {
    UpdateTxLine();
  }
  UpdateStatus();
}

void Uart::UpdateTxLine() {
  if (!tx_enabled()) {
    pps_.ReleaseOutput(instance_.tx);
    return;
  }
  const bool bit = shifting_ ? ((tx_bits_ >> tx_index_) & 1u) != 0 : true;
  // Comparing with UTXINV inverts the level when it is set: the idle 1 then puts the pin low.
  pps_.SetOutput(instance_.tx, bit != sta_->Test(kUtxinv));
}

// -- receiver ---------------------------------------------------------------------------

void Uart::OnRxInput(bool level) {
  // While a character is under way, pin changes are only data; the sample events read the levels.
  if (!rx_enabled() || receiving_) return;
  const bool idle_level = !mode_->Test(kRxinv);
  if (level == idle_level) return;
  receiving_ = true;
  rx_frame_ = CurrentFrame();
  rx_index_ = 0;
  rx_shift_ = 0;
  rx_parity_error_ = false;
  rx_start_ = context_.scheduler.now();
  rx_bit_cycles_ = BitCycles();
  // The first sample falls in the middle of the start bit, to check that it is still there.
  rx_event_.ScheduleAt(rx_start_ + rx_bit_cycles_ / 2);
  UpdateStatus();
}

void Uart::OnReceiveSample() {
  // RXINV is undone here, so the rest works with 1 as the idle level.
  const bool bit = pps_.Input(instance_.rx) != mode_->Test(kRxinv);
  const uint32_t parity_index = rx_frame_.data_bits + 1;
  // Index 0 is the start bit. With 8 data bits and parity, data is 1 to 8, parity 9 and stop 10;
  // without parity both indices are 9, which is why the parity branch also tests the frame.
  const uint32_t stop_index = parity_index + (rx_frame_.parity != 0 ? 1 : 0);
  if (rx_index_ == 0 && bit) {  // the start bit did not last: a glitch
    receiving_ = false;
    UpdateStatus();
    return;
  }
  if (rx_index_ >= 1 && rx_index_ <= rx_frame_.data_bits) {
    rx_shift_ |= (bit ? 1u : 0u) << (rx_index_ - 1);
  } else if (rx_index_ == parity_index && rx_frame_.parity != 0) {
    const uint32_t ones = static_cast<uint32_t>(__builtin_popcount(rx_shift_)) + (bit ? 1u : 0u);
    // The count includes the parity bit. For 0x41 with parity bit 1 there are three ones: an error
    // with even parity, correct with odd.
    rx_parity_error_ = ((ones & 1u) != 0) != (rx_frame_.parity == 2);
  } else if (rx_index_ == stop_index) {
    // Reception ends in the middle of the first stop bit, so the next start edge is caught even if
    // it comes right after that bit. A second stop bit is not checked.
    receiving_ = false;
    // A character with a framing or parity error is still stored, with its flags beside it.
    CompleteCharacter({static_cast<uint16_t>(rx_shift_), !bit, rx_parity_error_});
    UpdateStatus();
    return;
  }
  ++rx_index_;
  // With a bit time of 416 cycles the samples fall at 208, 624, 1040 and so on, all counted from
  // the start edge.
  rx_event_.ScheduleAt(rx_start_ + rx_index_ * rx_bit_cycles_ + rx_bit_cycles_ / 2);
}

void Uart::CompleteCharacter(RxCharacter character) {
  // After an overrun new characters are dropped even if reads have made room, until OERR is
  // cleared.
  if (sta_->Test(kOerr)) return;
  if (rx_count_ == kFifoDepth) {
    sta_->SetBits(kOerr);
    return;
  }
  rx_fifo_[(rx_head_ + rx_count_) % kFifoDepth] = character;
  ++rx_count_;
}

// -- status and interrupt requests ------------------------------------------------------

void Uart::UpdateStatus() {
  uint32_t sta = sta_->value() & ~kStaStatus;
  if (tx_count_ == kFifoDepth) sta |= kUtxbf;
  if (!shifting_ && tx_count_ == 0) sta |= kTrmt;
  if (!receiving_) sta |= kRidle;
  if (rx_count_ > 0) {
    const RxCharacter& top = rx_fifo_[rx_head_];
    sta |= kUrxda | (top.framing_error ? kFerr : 0u) | (top.parity_error ? kPerr : 0u);
  }
  // Must come before UpdateInterrupts(), since ErrorRequest() reads the flags back from the
  // register.
  sta_->set_value(sta);
  UpdateInterrupts();
}

// With one character in the shift register and an empty FIFO, settings 0 and 2 request but 1 does
// not: it waits until the last stop bit has ended.
bool Uart::TxRequest() const {
  if (!on()) return false;
  switch ((sta_->value() >> kUtxiselLsb) & 3u) {
    case 0: return tx_count_ < kFifoDepth;
    case 1: return !shifting_ && tx_count_ == 0;
    case 2: return tx_count_ == 0;
    default: return false;  // reserved
  }
}

bool Uart::RxRequest() const {
  // A threshold of 0 stands for the reserved setting and must be tested apart, as any count would
  // reach it.
  const int threshold = kRxThreshold[(sta_->value() >> kUrxiselLsb) & 3u];
  return on() && threshold > 0 && rx_count_ >= threshold;
}

// FERR and PERR follow the character at the head and can go away with a read; OERR holds the
// request until it is cleared.
bool Uart::ErrorRequest() const { return on() && (sta_->value() & (kOerr | kFerr | kPerr)) != 0; }

// This only raises requests. The same three tests are registered with the interrupt controller as
// conditions in the constructor, so both uses must agree.
void Uart::UpdateInterrupts() {
  if (TxRequest()) context_.interrupts.Raise(instance_.tx_irq);
  if (RxRequest()) context_.interrupts.Raise(instance_.rx_irq);
  if (ErrorRequest()) context_.interrupts.Raise(instance_.error_irq);
}

}  // namespace sim
