/*
 * Turns level changes on the board's pins into a VCD waveform. The constructor writes the header
 * and the present levels, then subscribes to the pins, so OnChange appends to a file that already
 * has a starting value for each signal. OnChange, Flush and Finish share last_ns_, the last time
 * stamp written, and add a new one when time has moved on. Once finished_ is set, by a failed
 * open, Finish or Discard, none of the three writes again.
 */
#include "sim/board/vcd_writer.h"

#include "board/pin_map.h"
#include "sim/peripherals/peripherals.h"

namespace sim {
namespace {

struct Dumped {
  board::Signal signal;
  const char* name;
};

// The order gives the identifiers: spi_sck is '!', and uart_rx, the fourteenth, is '.'. With one
// character each, the table can grow to 94 entries before it runs past '~'.
constexpr Dumped kDumped[] = {
    {board::Signal::kFollowerClock, "spi_sck"},
    {board::Signal::kFollowerDataOut, "spi_sdo"},
    {board::Signal::kFollowerDataIn, "spi_sdi"},
    {board::Signal::kFollowerSelect, "spi_ss"},
    {board::Signal::kLeftBrowServo, "servo_left_brow"},
    {board::Signal::kRightBrowServo, "servo_right_brow"},
    {board::Signal::kDunkServo, "servo_dunk"},
    {board::Signal::kRedEyes, "led_red"},
    {board::Signal::kBlueEyes, "led_blue"},
    {board::Signal::kBeaconSensor, "beacon"},
    {board::Signal::kDunkButton, "button_dunk"},
    {board::Signal::kLoadButton, "button_load"},
    {board::Signal::kConsoleTx, "uart_tx"},
    {board::Signal::kConsoleRx, "uart_rx"},
};

}  // namespace

VcdWriter::VcdWriter(Chip& chip, const std::string& path, const OutputOptions& options)
    : chip_(chip), out_(path, options), signal_of_pin_(kPinSlots, -1) {
  // With the file not open, watching_ stays false, so the destructor has no watch to remove and
  // its Finish returns at once.
  if (!out_.ok()) {
    finished_ = true;
    return;
  }
  out_ << "$version leader-sim $end\n$timescale 1 ns $end\n$scope module board $end\n";
  for (const Dumped& dumped : kDumped) {
    const board::PinAssignment& assignment = board::PinOf(dumped.signal);
    const Pin pin{assignment.port == board::Port::kA ? Port::kA : Port::kB, assignment.bit};
    // Identifiers are printable characters from '!' on.
    const std::string id(1, static_cast<char>('!' + signals_.size()));
    // Taken before the push_back below, so the size is the index the new entry will get.
    signal_of_pin_[pin.index()] = static_cast<int>(signals_.size());
    signals_.push_back({pin, std::string(dumped.name) + "_" + pin.Name(), id});
    out_ << "$var wire 1 " << id << " " << signals_.back().name << " $end\n";
  }
  out_ << "$upscope $end\n$enddefinitions $end\n";
  last_ns_ = chip_.clocks().Nanoseconds(chip_.now());
  out_ << "#" << last_ns_ << "\n$dumpvars\n";
  Pins& pins = chip_.peripherals().pins();
  for (const Signal& signal : signals_) out_ << (pins.Level(signal.pin) ? '1' : '0') << signal.id << "\n";
  out_ << "$end\n";
  watch_ = pins.WatchAll([this](Pin pin, bool level, Cycles time) { OnChange(pin, level, time); });
  watching_ = true;
}

VcdWriter::~VcdWriter() {
  // The watch's callback holds `this`, so it must go before the object does.
  if (watching_) chip_.peripherals().pins().Unwatch(watch_);
  Finish();
}

void VcdWriter::OnChange(Pin pin, bool level, Cycles time) {
  const int index = signal_of_pin_[pin.index()];
  if (index < 0 || finished_) return;
  const uint64_t ns = chip_.clocks().Nanoseconds(time);
  // Changes within one nanosecond share a stamp, even when they come from different clock cycles.
  if (ns != last_ns_) {
    out_ << "#" << ns << "\n";
    last_ns_ = ns;
  }
  out_ << (level ? '1' : '0') << signals_[static_cast<size_t>(index)].id << "\n";
}

void VcdWriter::Flush() {
  if (finished_) return;
  const uint64_t ns = chip_.clocks().Nanoseconds(chip_.now());
  if (ns > last_ns_) {
    out_ << "#" << ns << "\n";
    last_ns_ = ns;
  }
  out_.Flush();
}

void VcdWriter::Finish() {
  if (finished_) return;
  finished_ = true;
  const uint64_t ns = chip_.clocks().Nanoseconds(chip_.now());
  if (ns > last_ns_) out_ << "#" << ns << "\n";
  out_.Close();
}

void VcdWriter::Discard() {
  // Keeps the destructor's Finish from stamping and closing the dropped file.
  finished_ = true;
  out_.Discard();
}

}  // namespace sim
