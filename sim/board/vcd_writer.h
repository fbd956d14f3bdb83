// Writes the board's pins as a VCD waveform (GTKWave opens it): the SPI link (SCK, SDO,
// SDI, SS), the three servo outputs, both eye LEDs, the beacon input, both buttons and
// the console's TX and RX, named after the board's signals, in nanoseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/chip/chip.h"
#include "sim/core/output_file.h"
#include "sim/peripherals/pins.h"

namespace sim {

class VcdWriter {
 public:
  // Opens the file and writes the header and the pins' present levels; check ok().
  VcdWriter(Chip& chip, const std::string& path, const OutputOptions& options = {});
  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // False once the file cannot be written (a full disk, say): error() says why.
  bool ok() const { return out_.ok(); }
  const std::string& error() const { return out_.error(); }
  // Writes out what is buffered, with the present time stamp: the file then holds the
  // waveform up to now (for a look at it while the run goes on).
  void Flush();
  // Writes the final time stamp and closes the file; then ok() tells whether all of it was written.
  void Finish();
  // Drops the waveform: the file at the path stays as it was.
  void Discard();

 private:
  struct Signal {
    Pin pin;
    std::string name;
    std::string id;
  };
  void OnChange(Pin pin, bool level, Cycles time);

  Chip& chip_;
  OutputFile out_;
  std::vector<Signal> signals_;
  std::vector<int> signal_of_pin_;  // by Pin::index(), -1 when not dumped
  Pins::WatchId watch_;
  bool watching_ = false;
  uint64_t last_ns_ = 0;
  bool finished_ = false;
};

}  // namespace sim
