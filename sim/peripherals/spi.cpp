/*
 * Models an SPI module as master, with clock edges timed by the scheduler, or as slave, moved by
 * edges on its SCK input. Buffer writes queue words in tx_; StartWord (master) or LoadSlaveWord
 * (slave) moves one into shift_, the single shift register for both directions. PresentBit puts
 * its top bit on SDO and Sample shifts an input bit in at the bottom, so after a full word shift_
 * holds the received word, which Receive queues in rx_. Code that changes the FIFOs or the
 * shifting state must then call UpdateStatus, which rebuilds SPIxSTAT and raises the requests.
 */
#include "sim/peripherals/spi.h"

#include <algorithm>

namespace sim {
namespace {

// SPIxCON
constexpr uint32_t kFrmen = pic32::fields::SPIxCON::FRMEN::kMask;
constexpr uint32_t kFrmsync = pic32::fields::SPIxCON::FRMSYNC::kMask;
constexpr uint32_t kFrmpol = pic32::fields::SPIxCON::FRMPOL::kMask;
constexpr uint32_t kMssen = pic32::fields::SPIxCON::MSSEN::kMask;
constexpr uint32_t kFrmsypw = pic32::fields::SPIxCON::FRMSYPW::kMask;
constexpr uint32_t kFrmcnt = pic32::fields::SPIxCON::FRMCNT::kMask;
constexpr uint32_t kMclksel = pic32::fields::SPIxCON::MCLKSEL::kMask;
constexpr uint32_t kSpife = pic32::fields::SPIxCON::SPIFE::kMask;
constexpr uint32_t kEnhbuf = pic32::fields::SPIxCON::ENHBUF::kMask;
constexpr uint32_t kOn = pic32::fields::SPIxCON::ON::kMask;
constexpr uint32_t kDissdo = pic32::fields::SPIxCON::DISSDO::kMask;
constexpr uint32_t kMode32 = pic32::fields::SPIxCON::MODE32::kMask;
constexpr uint32_t kMode16 = pic32::fields::SPIxCON::MODE16::kMask;
constexpr uint32_t kSmp = pic32::fields::SPIxCON::SMP::kMask;
constexpr uint32_t kCke = pic32::fields::SPIxCON::CKE::kMask;
constexpr uint32_t kSsen = pic32::fields::SPIxCON::SSEN::kMask;
constexpr uint32_t kCkp = pic32::fields::SPIxCON::CKP::kMask;
constexpr uint32_t kMsten = pic32::fields::SPIxCON::MSTEN::kMask;
constexpr uint32_t kDissdi = pic32::fields::SPIxCON::DISSDI::kMask;
constexpr unsigned kStxiselLsb = pic32::fields::SPIxCON::STXISEL::kLsb;
constexpr unsigned kSrxiselLsb = pic32::fields::SPIxCON::SRXISEL::kLsb;
constexpr uint32_t kConBits = pic32::fields::SPIxCON::kImplemented;
constexpr uint32_t kOnlyWhileOff = kEnhbuf | kMclksel;

// SPIxSTAT
constexpr unsigned kRxbufelmLsb = pic32::fields::SPIxSTAT::RXBUFELM::kLsb;
constexpr unsigned kTxbufelmLsb = pic32::fields::SPIxSTAT::TXBUFELM::kLsb;
constexpr uint32_t kFrmerr = pic32::fields::SPIxSTAT::FRMERR::kMask;
constexpr uint32_t kSpibusy = pic32::fields::SPIxSTAT::SPIBUSY::kMask;
constexpr uint32_t kSrmt = pic32::fields::SPIxSTAT::SRMT::kMask;
constexpr uint32_t kSpirov = pic32::fields::SPIxSTAT::SPIROV::kMask;
constexpr uint32_t kSpirbe = pic32::fields::SPIxSTAT::SPIRBE::kMask;
constexpr uint32_t kSpitbe = pic32::fields::SPIxSTAT::SPITBE::kMask;
constexpr uint32_t kSpitbf = pic32::fields::SPIxSTAT::SPITBF::kMask;
constexpr uint32_t kSpirbf = pic32::fields::SPIxSTAT::SPIRBF::kMask;
constexpr uint32_t kStatBits = pic32::fields::SPIxSTAT::kImplemented;
constexpr uint32_t kStatClearable = kSpirov | kFrmerr;  // software may only clear these

// SPIxCON2
constexpr uint32_t kSpirovEn = pic32::fields::SPIxCON2::SPIROVEN::kMask;
constexpr uint32_t kCon2Bits = pic32::fields::SPIxCON2::kImplemented;
constexpr uint32_t kCon2Unmodelled = kCon2Bits & ~kSpirovEn;

}  // namespace

Spi::Spi(ChipContext context, Pps& pps, const SpiInstance& instance)
    : context_(context),
      pps_(pps),
      instance_(instance),
      unmodelled_con_(context.log, context.scheduler, kFrmen | kFrmsync | kFrmsypw | kFrmcnt | kMclksel | kSpife),
      unmodelled_con2_(context.log, context.scheduler, kCon2Unmodelled),
      edge_event_(context.scheduler, [this] { OnMasterEdge(); }, EventKind::kSpi),
      next_word_(context.scheduler, [this] { StartWord(); }, EventKind::kSpi) {
  Bus& bus = context_.bus;
  // ENHBUF and MCLKSEL are locked only if ON is 1 both before and after the write, so the write
  // that switches the module on can also set them.
  con_ = &bus.Define(instance.con, {.write_mask = kConBits,
                                    .reset_mask = kConBits,
                                    .lock_bits = kOnlyWhileOff,
                                    .locked = [](uint32_t o, uint32_t n) { return (o & n & kOn) != 0; },
                                    .written = [this](uint32_t o, uint32_t n) { OnControlWritten(o, n); }});
  stat_ = &bus.Define(instance.stat, {.write_mask = kStatClearable,
                                      .reset_mask = kStatBits,
                                      .clear_only = kStatClearable,
                                      .written = [this](uint32_t, uint32_t) { UpdateStatus(); }});
  // One register serves both FIFOs: a read pops rx_, a write pushes to tx_.
  bus.Define(instance.buf, {.read = [this](uint32_t) { return OnBufferRead(); },
                            .written = [this](uint32_t, uint32_t n) { OnBufferWritten(n); }});
  brg_ = &bus.Define(instance.brg, {.write_mask = 0x1FFFu, .reset_mask = 0x1FFFu});
  con2_ = &bus.Define(instance.con2, {.write_mask = kCon2Bits,
                                      .reset_mask = kCon2Bits,
                                      .written = [this](uint32_t, uint32_t n) {
                                        unmodelled_con2_.Note(*con2_, n);
                                        // Setting SPIROVEN while SPIROV is already 1 has to raise
                                        // the error request at once.
                                        UpdateStatus();
                                      }});
  // The watchers stay connected in both roles; their handlers return early while the module is off
  // or is master.
  pps_.WatchInput(instance.sck_in, [this](bool level, Cycles) { OnSlaveClock(level); });
  pps_.WatchInput(instance.ss_in, [this](bool level, Cycles) { OnSlaveSelect(level); });
  context_.interrupts.SetCondition(instance.rx_irq, [this] { return RxRequest(); });
  context_.interrupts.SetCondition(instance.tx_irq, [this] { return TxRequest(); });
  context_.interrupts.SetCondition(instance.error_irq, [this] { return ErrorRequest(); });
}

// Needs SPIxCON to be reset already, because Stop empties the FIFOs only when it finds ON = 0.
void Spi::Reset() {
  unmodelled_con_.Reset();
  unmodelled_con2_.Reset();
  Stop();
  UpdateStatus();
}

// A bit lasts 2 * (BRG + 1) peripheral clocks: SPIxBRG = 3 gives 8.
Cycles Spi::BitCycles() const { return context_.clocks.FromPbclk(2 * (uint64_t{brg_->value()} + 1)); }

// MODE32 wins when both mode bits are set.
int Spi::width() const {
  if (con_->Test(kMode32)) return 32;
  return con_->Test(kMode16) ? 16 : 8;
}

// In enhanced mode the FIFO size is fixed in bits, so narrower words give more places; otherwise
// there is one place per direction.
int Spi::depth() const { return enhanced() ? kFifoBits / width() : 1; }

bool Spi::on() const { return con_->Test(kOn); }
bool Spi::master() const { return con_->Test(kMsten); }
bool Spi::enhanced() const { return con_->Test(kEnhbuf); }
// 32 is a separate case because shifting a 32-bit value by 32 is undefined in C++. The mask
// follows bits_, the width taken for the current word, not the present mode bits.
uint32_t Spi::WordMask() const { return bits_ == 32 ? 0xFFFFFFFFu : (1u << bits_) - 1u; }

// -- register accesses ------------------------------------------------------------------

void Spi::OnControlWritten(uint32_t old_value, uint32_t new_value) {
  unmodelled_con_.Note(*con_, new_value);
  const bool was_on = (old_value & kOn) != 0;
  // A change of MSTEN while on restarts the module in its new role. Other writes while it stays on
  // leave a running word alone, and reach the pins through UpdatePins.
  const bool role_changed = ((old_value ^ new_value) & kMsten) != 0;
  if (was_on && !on()) {
    Stop();
  } else if (on() && (!was_on || role_changed)) {
    Stop();
    Start();
  }
  UpdatePins();
  UpdateStatus();
}

void Spi::OnBufferWritten(uint32_t value) {
  // A write while off or with the buffer full is dropped. In standard mode an idle master takes
  // the first word straight into shift_, so a second write still fits and a third is lost until
  // that word has finished.
  if (!on() || tx_.count() >= depth()) return;
  tx_.Push(value);
  if (master()) {
    // A pending next_word_ means the SS gap after the last word is still running; starting now
    // would cut it short.
    if (!shifting_ && !next_word_.pending()) StartWord();
  } else {
    LoadSlaveWord();
  }
  UpdateStatus();
}

uint32_t Spi::OnBufferRead() {
  if (rx_.empty()) {
    // What the chip returns here is not known: the model gives 0 and says so, since a
    // firmware that reads an empty buffer is acting on a value it cannot trust.
    if (on()) {
      context_.log.Add(context_.scheduler.now(),
                       trace::Unmodelled{instance_.buf, {}, "read with the receive buffer empty"});
    }
    return 0;
  }
  const uint32_t word = rx_.Pop();
  UpdateStatus();
  return word;
}

// -- both roles --------------------------------------------------------------------------

void Spi::Start() {
  // After a role change the FIFO may still hold words, and these go out without a new buffer
  // write.
  if (master()) {
    if (!tx_.empty()) StartWord();
  } else {
    LoadSlaveWord();
  }
}

// Drops the word in progress and both timed events, so no later edge can act on it. On a role
// change ON is still 1, and the queued words and SPIROV are kept.
void Spi::Stop() {
  edge_event_.Cancel();
  next_word_.Cancel();
  shifting_ = false;
  ss_active_ = false;
  clock_active_ = false;
  bits_in_ = 0;
  word_loaded_ = false;
  if (!on()) {
    tx_.Clear();
    rx_.Clear();
    stat_->ClearBits(kSpirov);
  }
  UpdatePins();
}

// On overflow the older words stay. SPIROV does not block reception: once a read makes room, later
// words are stored again even if the flag is still set.
void Spi::Receive(uint32_t word) {
  if (rx_.count() >= depth()) {
    stat_->SetBits(kSpirov);  // the new word is lost
    return;
  }
  rx_.Push(word);
}

// Shifts even with DISSDI set, reading 0, because the same shift brings the next output bit to the
// top. With 8-bit words, 0x81 and an input of 1 give 0x03.
void Spi::Sample() {
  const bool in = !con_->Test(kDissdi) && pps_.Input(instance_.sdi);
  shift_ = ((shift_ << 1) | (in ? 1u : 0u)) & WordMask();
}

// Shows the top bit without shifting, so calling it twice between samples gives the same level.
void Spi::PresentBit() {
  sdo_level_ = ((shift_ >> (bits_ - 1)) & 1u) != 0;
  UpdatePins();
}

// The argument is relative to the idle level; UpdatePins applies CKP to get the pin level.
void Spi::SetClock(bool active) {
  clock_active_ = active;
  UpdatePins();
}

// -- master --------------------------------------------------------------------------------

void Spi::StartWord() {
  // Callers rely on this quiet return: FinishMasterWord calls it after each word without SS, and
  // an empty FIFO ends the transfer here.
  if (!on() || !master() || tx_.empty()) return;
  // Width and bit time are taken once per word, so a change of the mode bits or SPIxBRG in
  // mid-word acts from the next word. CKE and SMP are read at every edge.
  bits_ = width();
  shift_ = tx_.Pop() & WordMask();
  half_bit_ = context_.clocks.FromPbclk(uint64_t{brg_->value()} + 1);
  word_start_ = context_.scheduler.now();
  shifting_ = true;
  // Must be set before the first edge, whose UpdatePins call then drives SS ahead of SCK.
  ss_active_ = con_->Test(kMssen);
  step_ = 0;
  OnMasterEdge();
  UpdateStatus();
}

// Step s of a word: even steps are bit boundaries, odd steps bit middles.
void Spi::OnMasterEdge() {
  const bool cke = con_->Test(kCke);
  const bool smp = con_->Test(kSmp);
  if (step_ % 2 == 0) {
    const int bit = step_ / 2;
    // SMP = 1 samples at the end of a bit, which is the next boundary, and must do so before
    // PresentBit puts out the following bit. At step 0 no bit has ended yet.
    if (smp && bit > 0) Sample();
    // An 8-bit word ends at step 16, the boundary after its last bit.
    if (bit == bits_) {
      SetClock(false);
      FinishMasterWord();
      return;
    }
    // With CKE = 0 the clock turns active at the boundary, as the data changes, and idle in the
    // middle of the bit; with CKE = 1 it is the other way round.
    SetClock(!cke);
    PresentBit();
  } else {
    if (!smp) Sample();
    SetClock(cke);
  }
  ++step_;
  // Counted from the start of the word, not from the previous edge: with a half bit of 4 cycles,
  // step 3 falls 12 cycles after the start.
  edge_event_.ScheduleAt(word_start_ + static_cast<Cycles>(step_) * half_bit_);
}

void Spi::FinishMasterWord() {
  shifting_ = false;
  // The received word must be stored before StartWord loads the next one over it.
  Receive(shift_);
  if (ss_active_) {
    ss_active_ = false;
    UpdatePins();
    if (!tx_.empty()) next_word_.ScheduleAt(context_.scheduler.now() + 2 * half_bit_);  // SS high for a bit time
  } else {
    // Without SS the next word starts at this same instant, with no gap.
    StartWord();
  }
  UpdateStatus();
}

// -- slave ----------------------------------------------------------------------------------

bool Spi::slave_selected() const { return !con_->Test(kSsen) || !pps_.Input(instance_.ss_in); }

// Loads only between words: a waiting or half-shifted word is left alone, and OnSlaveClock calls
// again at the end of a word. If tx_ is empty, the master clocks out whatever shift_ holds, such
// as the word just received.
void Spi::LoadSlaveWord() {
  if (!on() || master() || bits_in_ != 0 || word_loaded_ || tx_.empty()) return;
  bits_ = width();
  shift_ = tx_.Pop() & WordMask();
  word_loaded_ = true;
  if (con_->Test(kCke)) PresentBit();  // the first bit goes out before the first edge
}

void Spi::OnSlaveClock(bool level) {
  if (!on() || master() || !slave_selected()) return;
  // Leading means away from the idle level. With CKP = 0 and CKE = 0 the data changes on the
  // rising edge and is sampled on the falling one; CKE = 1 swaps the two.
  const bool leading = level != con_->Test(kCkp);
  const bool sample_edge = con_->Test(kCke) ? leading : !leading;
  if (!sample_edge) {
    PresentBit();
    return;
  }
  if (bits_in_ == 0) {
    // The width is taken here as well because LoadSlaveWord sets it only when there was a word to
    // send.
    bits_ = width();
    shifting_ = true;
  }
  Sample();
  if (++bits_in_ < bits_) {
    UpdateStatus();
    return;
  }
  // The counters are cleared first because LoadSlaveWord refuses to load while either is set, and
  // Receive comes before it because loading overwrites shift_.
  bits_in_ = 0;
  shifting_ = false;
  word_loaded_ = false;
  Receive(shift_);
  LoadSlaveWord();
  UpdateStatus();
}

void Spi::OnSlaveSelect(bool level) {
  if (!on() || master() || !con_->Test(kSsen)) return;
  if (level) {  // deselected: a partial word is dropped
    bits_in_ = 0;
    shifting_ = false;
  } else if (con_->Test(kCke)) {
    // With CKE = 1 the first clock edge already samples, so the first bit has to be out as soon as
    // SS falls.
    PresentBit();
  }
  UpdatePins();
  UpdateStatus();
}

// -- pins, status and interrupt requests ---------------------------------------------------

void Spi::UpdatePins() {
  // Works out all three outputs from SPIxCON and the current state, so callers change the state
  // first and then call this.
  const uint32_t con = con_->value();
  const bool idle_high = (con & kCkp) != 0;
  const bool is_on = (con & kOn) != 0;
  const bool is_master = is_on && (con & kMsten) != 0;
  // Slave select first: a word's first clock edge comes at the instant SS falls, after it.
  if (is_master && (con & kMssen) != 0) {
    const bool active_high = (con & kFrmpol) != 0;
    // With FRMPOL = 0 an active SS is low and an inactive one high; FRMPOL = 1 inverts both.
    pps_.SetOutput(instance_.ss_out, ss_active_ == active_high);
  } else {
    pps_.ReleaseOutput(instance_.ss_out);
  }
  if (is_master) {
    pps_.SetOutput(instance_.sck_out, clock_active_ != idle_high);
  } else {
    pps_.ReleaseOutput(instance_.sck_out);
  }
  // A slave with SSEN set gives up SDO while its SS input is high.
  const bool drive_sdo = is_on && (con & kDissdo) == 0 && (is_master || slave_selected());
  if (drive_sdo) {
    pps_.SetOutput(instance_.sdo, sdo_level_);
  } else {
    pps_.ReleaseOutput(instance_.sdo);
  }
}

void Spi::UpdateStatus() {
  const int tx = tx_.count();
  const int rx = rx_.count();
  const int words = depth();
  // Only SPIROV and FRMERR are carried over from the old value; the other bits are computed again
  // from the FIFOs and shifting_.
  uint32_t stat = stat_->value() & kStatClearable;
  // A master with words queued stays busy through the SS gap, when shifting_ is false.
  if (shifting_ || (master() && tx > 0)) stat |= kSpibusy;
  if (tx == 0) stat |= kSpitbe;
  if (tx >= words) stat |= kSpitbf;
  if (rx >= words) stat |= kSpirbf;
  // The element counts, SPIRBE and SRMT read 0 in standard mode.
  if (enhanced()) {
    stat |= (static_cast<uint32_t>(rx) << kRxbufelmLsb) | (static_cast<uint32_t>(tx) << kTxbufelmLsb);
    if (rx == 0) stat |= kSpirbe;
    if (!shifting_) stat |= kSrmt;
  }
  stat_->set_value(stat);
  if (RxRequest()) context_.interrupts.Raise(instance_.rx_irq);
  if (TxRequest()) context_.interrupts.Raise(instance_.tx_irq);
  if (ErrorRequest()) context_.interrupts.Raise(instance_.error_irq);
}

bool Spi::RxRequest() const {
  if (!on()) return false;
  const int rx = rx_.count();
  const int words = depth();
  switch ((con_->value() >> kSrxiselLsb) & 3u) {
    case 0: return rx == 0;
    case 1: return rx > 0;
    // In standard mode words / 2 is 0, and without the lower limit of 1 an empty buffer would
    // raise the request. A depth of 16 asks from 8 words on.
    case 2: return rx >= std::max(1, words / 2);
    default: return rx >= words;
  }
}

bool Spi::TxRequest() const {
  if (!on()) return false;
  const int tx = tx_.count();
  const int words = depth();
  switch ((con_->value() >> kStxiselLsb) & 3u) {
    // Code 0 waits until the last word has left the shift register, while code 1 asks as soon as
    // the FIFO is empty, with that word still going out.
    case 0: return tx == 0 && !shifting_;
    case 1: return tx == 0;
    // At least half of the FIFO is free: with a depth of 16, at most 8 words are waiting.
    case 2: return tx <= words - words / 2;
    default: return tx < words;
  }
}

// SPIROV is set on overflow whatever SPIROVEN says; the enable bit only decides whether it leads
// to a request.
bool Spi::ErrorRequest() const { return on() && stat_->Test(kSpirov) && con2_->Test(kSpirovEn); }

}  // namespace sim
