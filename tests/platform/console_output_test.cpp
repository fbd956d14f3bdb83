// The console C library of a host image on a fake UART 1: nothing goes out before the
// console is selected; then every character is written only with the UART and its
// transmitter on and the transmitter idle (TRMT), in order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "sim/board/board_wiring.h"
#include "fixtures.h"
#include "pic32/host_bus.h"
#include "sim/core/firmware_image.h"
#include "sim/devices/terminal.h"

namespace {

constexpr uint32_t kU1Mode = 0xBF806000, kU1Sta = 0xBF806010, kU1TxReg = 0xBF806020;
constexpr uint32_t kOn = 1u << 15, kUtxEn = 1u << 10, kTrmt = 1u << 8;
constexpr int kShiftReads = 3;  // U1STA reads until a written character has left

// UART 1 as far as the console uses it: U1MODE and U1STA with their CLR/SET/INV
// aliases, and a transmitter that stays busy for a few status reads per character.
class FakeUart final : public pic32::host::Bus {
 public:
  uint32_t Read(uint32_t address) override {
    if (address == kU1Mode) return mode_;
    if (address == kU1Sta) {
      if (busy_reads_ > 0) --busy_reads_;
      return (status_ & ~kTrmt) | (busy_reads_ == 0 ? kTrmt : 0u);
    }
    ADD_FAILURE() << "read of " << std::hex << address;
    return 0;
  }
  void Write(uint32_t address, uint32_t value) override {
    if ((address & ~0xFu) == kU1Mode) return Update(mode_, address & 0xFu, value);
    if ((address & ~0xFu) == kU1Sta) return Update(status_, address & 0xFu, value & ~kTrmt);
    if (address == kU1TxReg) {
      if ((mode_ & kOn) == 0 || (status_ & kUtxEn) == 0 || busy_reads_ != 0) ++violations;
      sent += static_cast<char>(value);
      busy_reads_ = kShiftReads;
      return;
    }
    ADD_FAILURE() << "write of " << std::hex << address;
  }
  uint32_t DisableInterrupts() override { return 0; }
  void RestoreInterrupts(uint32_t) override {}
  void EnableInterrupts() override {}
  uint32_t ReadCp0(pic32::host::Cp0) override { return 0; }
  void WriteCp0(pic32::host::Cp0, uint32_t) override {}
  void Nop() override {}

  uint32_t mode() const { return mode_; }
  uint32_t status() const { return status_; }
  std::string sent;
  int violations = 0;

 private:
  static void Update(uint32_t& reg, uint32_t alias, uint32_t value) {
    switch (alias) {
      case 0x0: reg = value; break;
      case 0x4: reg &= ~value; break;
      case 0x8: reg |= value; break;
      default: reg ^= value; break;
    }
  }
  uint32_t mode_ = 0;    // module off, as after reset
  uint32_t status_ = 0;  // transmitter off
  int busy_reads_ = 0;
};

TEST(ConsoleOutput, SelectedUartGetsEveryCharacterWhenTheTransmitterIsIdle) {
  std::string error;
  auto image = sim::FirmwareImage::Load(std::string(LEADER_FIRMWARE_DIR) + "/fw_console_output.so", error);
  ASSERT_NE(image, nullptr) << error;
  FakeUart uart;
  image->Bind(&uart);
  EXPECT_EQ(0, image->RunMain());

  char line[128];
  volatile float zero = 0.0f;
  std::snprintf(line, sizeof line, "%s %d %u %x %c %% %f|%f|%f\r\n", "beacon", -42, 42u, 0xbeefu, 'k',
                static_cast<double>(1000000.0f / 300), 0.0, static_cast<double>(1000000.0f / zero));
  EXPECT_EQ("\rStarting\r\n" + std::string(line), uart.sent);
  EXPECT_EQ(0, uart.violations);
  EXPECT_NE(0u, uart.mode() & kOn);
  EXPECT_NE(0u, uart.status() & kUtxEn);
}

// UART 1 and the interrupt controller as the buffered console uses them, with
// interrupts enabled (so every line goes into the buffer) and a FIFO that never fills.
class BufferedConsoleBus final : public pic32::host::Bus {
 public:
  uint32_t Read(uint32_t address) override { return address == kU1Sta ? status_ : 0u; }
  void Write(uint32_t address, uint32_t value) override {
    if (address == kU1TxReg) sent += static_cast<char>(value);
    if ((address & ~0xFu) == kU1Sta && (address & 0xFu) == 0) status_ = value;
  }
  uint32_t DisableInterrupts() override { return 1; }  // IE was set
  void RestoreInterrupts(uint32_t) override {}
  void EnableInterrupts() override {}
  uint32_t ReadCp0(pic32::host::Cp0) override { return 0; }
  void WriteCp0(pic32::host::Cp0, uint32_t) override {}
  void Nop() override {}
  std::string sent;

 private:
  uint32_t status_ = 0;
};

// Two lines of the game with a repeat shed between them, the buffer left with room for a
// line but not for a line and the report of that repeat: the second line is taken, and
// the report waits for the next line that has room for it.
TEST(ConsoleShedding, ALineOfTheGameIsNotDroppedForTheRoomOfAReportOwed) {
  std::string error;
  auto image = sim::FirmwareImage::Load(std::string(LEADER_FIRMWARE_DIR) + "/fw_console_shed.so", error);
  ASSERT_NE(image, nullptr) << error;
  BufferedConsoleBus bus;
  image->Bind(&bus);
  EXPECT_EQ(0, image->RunMain());
  const auto drain = reinterpret_cast<void (*)()>(image->Symbol("fw_console_drain"));
  const auto last_line = reinterpret_cast<void (*)()>(image->Symbol("fw_console_last_line"));
  ASSERT_TRUE(drain && last_line);
  drain();
  last_line();
  drain();
  const std::string repeat = "repeat line of thirty-four bytes\r\n";
  const std::string report = "[console: 1 lines (34 bytes) shed: repeat]\r\n";
  const std::string fill_line =
      "line of the game that fills the buffer, the transmit interrupt never running to empty it: 98 bytes\r\n";
  std::string fill;
  for (int i = 0; i < 18; ++i) fill += fill_line;
  EXPECT_EQ(bus.sent, repeat + repeat + report + fill + "second line of the game\r\n" + report +
                          "third line of the game\r\n");
}

// The same library through the chip model: the bytes a terminal on RB7 decodes.
TEST(ConsoleOutput, TerminalOnTheChipModelReceivesPutsAndPrintf) {
  test::Board board("fw_console_hello");
  sim::Terminal terminal(board.chip.board_side(), sim::ConsoleTerminal());
  board.RunFor(0.05);
  terminal.Flush();

  std::string expected = "\rconsole hello\r\n";
  char line[96];
  volatile float zero = 0.0f;
  for (unsigned period : {300u, 333u, 625u, 0u}) {
    const float frequency = period == 0 ? 1000000.0f / zero : 1000000.0f / static_cast<float>(period);
    std::snprintf(line, sizeof line, "period %u us: %f Hz%s\r\n", period, static_cast<double>(frequency),
                  frequency > 1000.0f && frequency < 3000.0f ? " (in band)" : "");
    expected += line;
  }
  std::snprintf(line, sizeof line, "interval %u ticks, %d%% done, %x %c\r\n", static_cast<unsigned>(333 * 12.8), 50,
                0xbeefu, 'k');
  expected += line;
  EXPECT_EQ(expected, terminal.received());
  EXPECT_EQ(0u, terminal.framing_errors());
}

}  // namespace
