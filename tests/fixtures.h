// Test helpers: a chip with the board's clocks running a test firmware image.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/chip/chip.h"
#include "sim/core/clock_tree.h"
#include "sim/core/firmware_image.h"
#include "sim/core/host_runner.h"

namespace test {

// The name carries no directory or extension: "uart_echo" becomes
// LEADER_FIRMWARE_DIR/uart_echo.so.
inline std::string FirmwarePath(const std::string& name) {
  std::string path = LEADER_FIRMWARE_DIR;
  path += '/';
  path += name;
  path += ".so";
  return path;
}

// EXPECT_NE records a failed load, with the loader's error text, but does not stop the test, so
// the caller still receives the null pointer.
inline std::unique_ptr<sim::FirmwareImage> LoadImage(const std::string& name) {
  std::string error;
  auto image = sim::FirmwareImage::Load(FirmwarePath(name), error);
  EXPECT_NE(image, nullptr) << error;
  return image;
}

// If the variant holds something other than a ClockTree, std::get throws after the expectation has
// been recorded.
inline sim::ClockTree ClocksOf(const sim::FirmwareImage& image) {
  auto clocks = sim::DeriveClocks(image.device_config());
  EXPECT_TRUE(std::holds_alternative<sim::ClockTree>(clocks));
  return std::get<sim::ClockTree>(clocks);
}

// A firmware image running on a fresh chip.
struct Board {
  explicit Board(const std::string& firmware)
      : image(LoadImage(firmware)), chip(ClocksOf(*image)), runner(chip, *image) {}

  sim::Cycles Seconds(double s) const { return static_cast<sim::Cycles>(s * chip.clocks().sysclk_hz); }
  // The cast drops any fraction of a cycle: at 1 MHz, 2.5 us gives 2 cycles.
  sim::Cycles Micros(double us) const { return static_cast<sim::Cycles>(us * chip.clocks().sysclk_hz / 1e6); }
  void RunFor(double seconds) { runner.RunFor(Seconds(seconds)); }

  // Declaration order matters: members initialise in this order, and both chip and runner
  // dereference image; destruction runs in reverse, so the image goes last.
  std::unique_ptr<sim::FirmwareImage> image;
  sim::Chip chip;
  sim::HostRunner runner;
};

}  // namespace test
