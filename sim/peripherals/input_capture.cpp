/*
 * Edges from the pin select pass through a mode filter, and those that count as events push the
 * time base's value into a ring buffer, which reads of the buffer register drain. The control
 * register is shared state: enable, mode and time base are read from it at each edge, and the
 * status bits are written back into it. A push, a successful read or a control write ends in
 * UpdateStatus, which renews the not-empty bit and raises the requests that hold.
 */
#include "sim/peripherals/input_capture.h"

namespace sim {
namespace {

constexpr uint32_t kOn = pic32::fields::ICxCON::ON::kMask;
constexpr uint32_t kFedge = pic32::fields::ICxCON::FEDGE::kMask;
constexpr uint32_t kC32 = pic32::fields::ICxCON::C32::kMask;
constexpr uint32_t kIctmr = pic32::fields::ICxCON::ICTMR::kMask;
constexpr unsigned kIciLsb = pic32::fields::ICxCON::ICI::kLsb;
constexpr uint32_t kIcov = pic32::fields::ICxCON::ICOV::kMask;
constexpr uint32_t kIcbne = pic32::fields::ICxCON::ICBNE::kMask;
constexpr uint32_t kIcmMask = pic32::fields::ICxCON::ICM::kMask;
constexpr uint32_t kConBits = pic32::fields::ICxCON::kImplemented;                    // ON, SIDL, FEDGE, C32, ICTMR, ICI, ICOV, ICBNE, ICM
constexpr uint32_t kConWritable = kConBits & ~(kIcov | kIcbne);  // status bits are read-only
// A change in one of these bits while capturing restarts the edge counting. ICI is left out, so a
// new interrupt rate does not disturb a running prescale.
constexpr uint32_t kEdgeSetup = kIcmMask | kFedge | kIctmr | kC32;

enum Mode : uint32_t {
  kOff = 0,
  kEveryEdge = 1,
  kEveryFalling = 2,
  kEveryRising = 3,
  kEvery4thRising = 4,
  kEvery16thRising = 5,
  kEdgeAfterFirst = 6,
  kInterruptOnly = 7,
};

}  // namespace

InputCapture::InputCapture(ChipContext context, Pps& pps, const Timer& timer2, const Timer& timer3,
                           const InputCaptureInstance& instance)
    : context_(context),
      timer2_(timer2),
      timer3_(timer3),
      instance_(instance),
      unmodelled_(context.log, context.scheduler, kC32) {
  Bus& bus = context_.bus;
  con_ = &bus.Define(instance.con, {.write_mask = kConWritable,
                                    .reset_mask = kConBits,
                                    .written = [this](uint32_t o, uint32_t n) { OnControlWritten(o, n); }});
  bus.Define(instance.buf, {.write_mask = 0, .read = [this](uint32_t) { return OnBufferRead(); }});
  pps.WatchInput(instance.input, [this](bool level, Cycles) { OnInput(level); });
  context_.interrupts.SetCondition(instance.irq, [this] { return Request(); });
  context_.interrupts.SetCondition(instance.error_irq, [this] { return ErrorRequest(); });
}

void InputCapture::Reset() {
  unmodelled_.Reset();
  sleep_mode_noted_ = false;
  Clear();
}

bool InputCapture::overflowed() const { return con_->Test(kIcov); }

// Mode 111 counts as capturing although no edge passes the filter, so a switch to it keeps the
// FIFO.
bool InputCapture::capturing() const {
  const uint32_t con = con_->value();
  return (con & kOn) != 0 && (con & kIcmMask) != kOff;
}

// -- register accesses ------------------------------------------------------------------

void InputCapture::OnControlWritten(uint32_t old_value, uint32_t new_value) {
  unmodelled_.Note(*con_, new_value);
  if ((new_value & kOn) != 0 && (new_value & kIcmMask) == kInterruptOnly && !sleep_mode_noted_) {
    sleep_mode_noted_ = true;
    context_.log.Add(context_.scheduler.now(), trace::Unmodelled{con_->name(), {"ICM"}, ""});
  }
  // capturing() reads the register, so the state before the write has to come from old_value.
  const bool was_capturing = (old_value & kOn) != 0 && (old_value & kIcmMask) != kOff;
  if (!capturing()) {
    Clear();
  } else if (!was_capturing || ((old_value ^ new_value) & kEdgeSetup) != 0) {
    // Without this, a change from mode 100 to 101 after 3 edges would capture after 13 more
    // instead of 16.
    edges_ = 0;
    first_edge_seen_ = false;
  }
  // A smaller ICI can make the request hold at once: with 2 captures waiting, going from ICI = 3
  // to 1 raises it here.
  UpdateStatus();
}

uint32_t InputCapture::OnBufferRead() {
  if (count_ == 0) return 0;
  const uint32_t value = fifo_[head_];
  head_ = (head_ + 1) % kDepth;
  --count_;
  // This comes before UpdateStatus, which would otherwise still see ICOV and raise the error
  // request again.
  if (count_ == 0) con_->ClearBits(kIcov);
  UpdateStatus();
  return value;
}

// -- capture ------------------------------------------------------------------------------

void InputCapture::OnInput(bool level) {
  const uint32_t con = con_->value();
  if ((con & kOn) != 0 && IsCaptureEvent(con & kIcmMask, level)) Capture();
}

// Advances the edge state as it decides, so it must run once per edge.
bool InputCapture::IsCaptureEvent(uint32_t mode, bool rising) {
  switch (mode) {
    case kEveryEdge:
      return true;
    case kEveryFalling:
      return !rising;
    case kEveryRising:
      return rising;
    case kEvery4thRising:
    case kEvery16thRising: {
      if (!rising) return false;
      const int prescale = mode == kEvery4thRising ? 4 : 16;
      // With a prescale of 4, edges 1 to 3 are refused and the fourth is accepted.
      if (++edges_ < prescale) return false;
      edges_ = 0;
      return true;
    }
    case kEdgeAfterFirst:
      if (!first_edge_seen_ && rising != con_->Test(kFedge)) return false;
      first_edge_seen_ = true;
      return true;
    default:  // off, or the wake-only mode
      return false;
  }
}

void InputCapture::Capture() {
  if (overflowed()) return;  // lost until the FIFO has been read empty
  if (count_ == kDepth) {
    con_->SetBits(kIcov);
  } else {
    // The oldest entry is at head_. With head_ = 3 and count_ = 2, slots 3 and 0 are in use and
    // the new value goes to (3 + 2) % 4 = 1.
    fifo_[(head_ + count_) % kDepth] = CountNow();
    ++count_;
  }
  UpdateStatus();
}

inline uint32_t InputCapture::CountNow() const {
  const uint32_t con = con_->value();
  // C32 overrides ICTMR. Counts of 1 in Timer 3 and 2 in Timer 2 give 0x00010002.
  if ((con & kC32) != 0) return (timer3_.Count() & 0xFFFFu) << 16 | (timer2_.Count() & 0xFFFFu);
  return ((con & kIctmr) != 0 ? timer2_ : timer3_).Count() & 0xFFFFu;
}

void InputCapture::Clear() {
  head_ = 0;
  count_ = 0;
  edges_ = 0;
  first_edge_seen_ = false;
  con_->ClearBits(kIcov | kIcbne);
}

// -- status and interrupt requests --------------------------------------------------------

inline void InputCapture::UpdateStatus() {
  con_->AssignBits(kIcbne, count_ > 0);
  if (Request()) context_.interrupts.Raise(instance_.irq);
  if (ErrorRequest()) context_.interrupts.Raise(instance_.error_irq);
}

inline bool InputCapture::Request() const {
  // ICI values 0 to 3 ask for 1 to 4 captures, so a full FIFO meets every setting.
  const int every = static_cast<int>((con_->value() >> kIciLsb) & 3u) + 1;
  return count_ >= every;
}

bool InputCapture::ErrorRequest() const { return overflowed(); }

}  // namespace sim
