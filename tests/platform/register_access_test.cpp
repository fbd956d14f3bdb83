// What the register layer does on the bus: every accessor of registers.h and cpu.h, run
// against a recording bus, must produce exactly the reads and writes the chip would see.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "pic32/cpu.h"
#include "pic32/host_bus.h"
#include "pic32/registers.h"

namespace {

using pic32::host::Cp0;

// One bus transaction or CPU operation, as the chip model would see it.
struct Event {
  enum Kind { kRead, kWrite, kDisableInterrupts, kRestoreInterrupts, kEnableInterrupts, kReadCp0, kWriteCp0, kNop };
  Kind kind;
  uint32_t address = 0;  // register address, or the Cp0 number
  uint32_t value = 0;

  bool operator==(const Event& other) const {
    return kind == other.kind && address == other.address && value == other.value;
  }
};

std::ostream& operator<<(std::ostream& out, const Event& event) {
  static constexpr const char* kNames[] = {"Read", "Write", "DisableInterrupts", "RestoreInterrupts",
                                           "EnableInterrupts", "ReadCp0", "WriteCp0", "Nop"};
  return out << kNames[event.kind] << "(0x" << std::hex << event.address << ", 0x" << event.value << std::dec << ")";
}

uint32_t Cp0Number(Cp0 reg) { return static_cast<uint32_t>(reg); }
Event Read(uint32_t address, uint32_t value) { return {Event::kRead, address, value}; }
Event Write(uint32_t address, uint32_t value) { return {Event::kWrite, address, value}; }
Event Cp0Read(Cp0 reg, uint32_t value) { return {Event::kReadCp0, Cp0Number(reg), value}; }
Event Cp0Write(Cp0 reg, uint32_t value) { return {Event::kWriteCp0, Cp0Number(reg), value}; }

// Plain memory behind every address (no alias semantics: the test looks at what the
// layer asks for, not at what the chip makes of it) plus a log of everything asked.
class RecordingBus final : public pic32::host::Bus {
 public:
  uint32_t Read(uint32_t address) override {
    const uint32_t value = memory[address];
    log.push_back({Event::kRead, address, value});
    return value;
  }
  void Write(uint32_t address, uint32_t value) override {
    memory[address] = value;
    log.push_back({Event::kWrite, address, value});
  }
  uint32_t DisableInterrupts() override {
    log.push_back({Event::kDisableInterrupts, 0, status});
    return status;
  }
  void RestoreInterrupts(uint32_t state) override { log.push_back({Event::kRestoreInterrupts, 0, state}); }
  void EnableInterrupts() override { log.push_back({Event::kEnableInterrupts}); }
  uint32_t ReadCp0(Cp0 reg) override {
    const uint32_t value = cp0[reg];
    log.push_back({Event::kReadCp0, Cp0Number(reg), value});
    return value;
  }
  void WriteCp0(Cp0 reg, uint32_t value) override {
    cp0[reg] = value;
    log.push_back({Event::kWriteCp0, Cp0Number(reg), value});
  }
  void Nop() override { log.push_back({Event::kNop}); }

  std::map<uint32_t, uint32_t> memory;
  std::map<Cp0, uint32_t> cp0;
  uint32_t status = 0;  // what DisableInterrupts reports
  std::vector<Event> log;
};

class RegisterAccess : public ::testing::Test {
 protected:
  void SetUp() override { pic32_host_bus = &bus; }
  void TearDown() override { pic32_host_bus = nullptr; }

  RecordingBus bus;
};

// Register contents that tell a preserved bit from a lost one.
constexpr uint32_t kPatterns[] = {0x00000000u, 0xFFFFFFFFu, 0xA5A5A5A5u, 0x5A5A5A5Au, 0x80000001u};

// A field, its place as the data sheet gives it, and ways to write and read it.
struct FieldCase {
  const char* name;
  uint32_t address;
  unsigned lsb;
  unsigned width;
  void (*write)(uint32_t);
  uint32_t (*read)();
};

#define FIELD_CASE(reg, field, register_address, lsb, width)                                 \
  FieldCase {                                                                                \
    #reg "bits." #field, register_address, lsb, width, [](uint32_t v) { pic32::reg##bits.field = v; }, \
        []() -> uint32_t { return pic32::reg##bits.field; }                                  \
  }

// clang-format off
const FieldCase kFieldCases[] = {
    FIELD_CASE(IFS0, CTIF, 0xBF881030u, 0, 1),            // bit 0
    FIELD_CASE(IFS0, FCEIF, 0xBF881030u, 31, 1),          // bit 31
    FIELD_CASE(T3CON, TCKPS, 0xBF800A00u, 4, 3),
    FIELD_CASE(IPC3, IC3IP, 0xBF8810C0u, 10, 3),
    FIELD_CASE(IPC7, SPI1IS, 0xBF881100u, 24, 2),
    FIELD_CASE(U1MODE, PDSEL, 0xBF806000u, 1, 2),
    FIELD_CASE(U1STA, ADDR, 0xBF806010u, 16, 8),
    FIELD_CASE(SPI1STAT, RXBUFELM, 0xBF805810u, 24, 5),   // top bits 31:29 unimplemented
    FIELD_CASE(OSCCON, PLLODIV, 0xBF80F000u, 27, 3),
    FIELD_CASE(PORTB, RB9, 0xBF886120u, 9, 1),
    FIELD_CASE(LATA, LATA4, 0xBF886030u, 4, 1),
};
// clang-format on

uint32_t ValueMask(unsigned width) { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// A field write is one read and one write of the whole register; only the field's bits
// change, and a value too wide for the field does not spill into its neighbours.
TEST_F(RegisterAccess, FieldWriteIsOneReadModifyWriteOfTheWholeRegister) {
  for (const FieldCase& c : kFieldCases) {
    const uint32_t field_mask = ValueMask(c.width) << c.lsb;
    const uint32_t full = ValueMask(c.width);
    const uint32_t values[] = {0u, 1u, full, full >> 1, full + 1, 0xFFFFFFFFu};
    for (uint32_t before : kPatterns) {
      for (uint32_t value : values) {
        SCOPED_TRACE(::testing::Message() << c.name << " before=0x" << std::hex << before << " value=0x" << value);
        bus.memory = {{c.address, before}};
        bus.log.clear();
        c.write(value);
        const uint32_t after = (before & ~field_mask) | ((value & ValueMask(c.width)) << c.lsb);
        EXPECT_EQ(bus.log, (std::vector<Event>{Read(c.address, before), Write(c.address, after)}));
      }
    }
  }
}

// A field read is one read of the register, masked and shifted down.
TEST_F(RegisterAccess, FieldReadMasksAndShifts) {
  for (const FieldCase& c : kFieldCases) {
    for (uint32_t contents : kPatterns) {
      SCOPED_TRACE(::testing::Message() << c.name << " contents=0x" << std::hex << contents);
      bus.memory = {{c.address, contents}};
      bus.log.clear();
      EXPECT_EQ(c.read(), (contents >> c.lsb) & ValueMask(c.width));
      EXPECT_EQ(bus.log, (std::vector<Event>{Read(c.address, contents)}));
    }
  }
}

// mask() and value() are compile-time constants with the field's bits in place.
TEST_F(RegisterAccess, MaskAndValuePlaceTheFieldsBits) {
  static_assert(pic32::IFS0bits.T3IF.mask() == 1u << 14);
  static_assert(pic32::T3CONbits.TCKPS.value(7) == 0x70u);
  struct Case {
    const char* name;
    uint32_t actual;
    uint32_t expected;
  };
  const Case cases[] = {
      {"IFS0bits.T3IF.mask()", pic32::IFS0bits.T3IF.mask(), 0x00004000u},
      {"IFS0bits.FCEIF.mask()", pic32::IFS0bits.FCEIF.mask(), 0x80000000u},
      {"T3CONbits.TCKPS.mask()", pic32::T3CONbits.TCKPS.mask(), 0x00000070u},
      {"T3CONbits.TCKPS.value(5)", pic32::T3CONbits.TCKPS.value(5), 0x00000050u},
      {"T3CONbits.TCKPS.value(9)", pic32::T3CONbits.TCKPS.value(9), 0x00000010u},  // too wide: cut to 3 bits
      {"IPC3bits.IC3IP.mask()", pic32::IPC3bits.IC3IP.mask(), 0x00001C00u},
      {"IPC3bits.IC3IP.value(7)", pic32::IPC3bits.IC3IP.value(7), 0x00001C00u},
      {"IPC7bits.SPI1IS.value(2)", pic32::IPC7bits.SPI1IS.value(2), 0x02000000u},
      {"SPI1STATbits.RXBUFELM.mask()", pic32::SPI1STATbits.RXBUFELM.mask(), 0x1F000000u},
      {"U1STAbits.ADDR.value(0x1AB)", pic32::U1STAbits.ADDR.value(0x1AB), 0x00AB0000u},
      {"Field<0, 32>::mask()", pic32::Field<0, 32>::mask(), 0xFFFFFFFFu},
      {"Field<0, 32>::value(~0)", pic32::Field<0, 32>::value(0xFFFFFFFFu), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  EXPECT_TRUE(bus.log.empty()) << "mask() and value() touched the bus";
}

// Writing NAMECLR/SET/INV is one write of exactly the given bits to base + 4/8/C,
// with no read: that is what makes these writes atomic against interrupt handlers.
TEST_F(RegisterAccess, AliasWritesGoToTheirOwnWordWithoutARead) {
  struct Case {
    const char* name;
    void (*write)();
    uint32_t address;
    uint32_t bits;
  };
  const Case cases[] = {
      {"IFS0CLR = T3IF", [] { pic32::IFS0CLR = pic32::IFS0bits.T3IF.mask(); }, 0xBF881034u, 1u << 14},
      {"IEC0SET = CTIE", [] { pic32::IEC0SET = pic32::IEC0bits.CTIE.mask(); }, 0xBF881068u, 1u << 0},
      {"LATBINV = RB15", [] { pic32::LATBINV = pic32::LATBbits.LATB15.mask(); }, 0xBF88613Cu, 1u << 15},
      {"IPC8CLR = U1IP", [] { pic32::IPC8CLR = pic32::IPC8bits.U1IP.mask(); }, 0xBF881114u, 0x1Cu},
      {"IPC8SET = U1IP 5", [] { pic32::IPC8SET = pic32::IPC8bits.U1IP.value(5); }, 0xBF881118u, 0x14u},
      {"T3CONCLR = ON", [] { pic32::T3CONCLR = pic32::T3CONbits.ON.mask(); }, 0xBF800A04u, 1u << 15},
      {"U1STASET = several", [] { pic32::U1STASET = 0x1400u; }, 0xBF806018u, 0x1400u},
  };
  for (const Case& c : cases) {
    bus.log.clear();
    c.write();
    EXPECT_EQ(bus.log, (std::vector<Event>{Write(c.address, c.bits)})) << c.name;
  }
}

// Whole-register operations: plain writes do not read; compound ones read once and
// write once; a read is a single read.
TEST_F(RegisterAccess, WholeRegisterOperations) {
  constexpr uint32_t kAddress = 0xBF806040u;  // U1BRG
  constexpr uint32_t kBefore = 0x0000A5F0u;
  struct Case {
    const char* name;
    void (*operation)();
    std::vector<Event> expected;
  };
  const Case cases[] = {
      {"= 0x1234", [] { pic32::U1BRG = 0x1234u; }, {Write(kAddress, 0x1234u)}},
      {"|= 0x000F", [] { pic32::U1BRG |= 0x000Fu; }, {Read(kAddress, kBefore), Write(kAddress, 0xA5FFu)}},
      {"&= 0x0FF0", [] { pic32::U1BRG &= 0x0FF0u; }, {Read(kAddress, kBefore), Write(kAddress, 0x05F0u)}},
      {"^= 0xFFFF", [] { pic32::U1BRG ^= 0xFFFFu; }, {Read(kAddress, kBefore), Write(kAddress, 0x5A0Fu)}},
      {"Write(7)", [] { pic32::U1BRG.Write(7u); }, {Write(kAddress, 7u)}},
  };
  for (const Case& c : cases) {
    bus.memory = {{kAddress, kBefore}};
    bus.log.clear();
    c.operation();
    EXPECT_EQ(bus.log, c.expected) << c.name;
  }

  bus.memory = {{kAddress, kBefore}};
  bus.log.clear();
  const uint32_t read = pic32::U1BRG;
  EXPECT_EQ(read, kBefore);
  EXPECT_EQ(pic32::U1BRG.Read(), kBefore);
  EXPECT_EQ(bus.log, (std::vector<Event>{Read(kAddress, kBefore), Read(kAddress, kBefore)}));
}

// Register handles in a constexpr table reach the register they were built from.
TEST_F(RegisterAccess, SfrHandlesInATableReachTheirRegisters) {
  struct Module {
    pic32::Sfr con;
    pic32::Sfr buf;
  };
  static constexpr Module kModules[] = {{pic32::SPI1CON, pic32::SPI1BUF}, {pic32::SPI2CON, pic32::SPI2BUF}};
  static constexpr uint32_t kConAddress[] = {0xBF805800u, 0xBF805A00u};
  static constexpr uint32_t kBufAddress[] = {0xBF805820u, 0xBF805A20u};
  static_assert(kModules[1].con.address() == 0xBF805A00u);

  bus.memory = {{kBufAddress[0], 0x11u}, {kBufAddress[1], 0x22u}};
  for (size_t i = 0; i < std::size(kModules); ++i) {
    bus.log.clear();
    kModules[i].con = 0x8020u;
    const uint32_t received = kModules[i].buf;
    EXPECT_EQ(received, i == 0 ? 0x11u : 0x22u);
    EXPECT_EQ(bus.log, (std::vector<Event>{Write(kConAddress[i], 0x8020u), Read(kBufAddress[i], received)})) << i;
  }
}

// The CPU operations are single bus calls carrying their values both ways.
TEST_F(RegisterAccess, CpuOperationsReachTheBus) {
  bus.status = 0x00400001u;  // some Status value with IE set
  bus.cp0 = {{Cp0::kCount, 123456u}, {Cp0::kCompare, 777u}, {Cp0::kDebug, pic32::cpu::kDebugCountDM}};
  uint32_t result = 0;
  struct Case {
    const char* name;
    std::function<void()> operation;
    Event expected;
    uint32_t expected_result;
  };
  const Case cases[] = {
      {"DisableInterrupts", [&] { result = pic32::cpu::DisableInterrupts(); },
       {Event::kDisableInterrupts, 0, 0x00400001u}, 0x00400001u},
      {"RestoreInterrupts(IE)", [&] { pic32::cpu::RestoreInterrupts(0x00400001u); },
       {Event::kRestoreInterrupts, 0, 0x00400001u}, 0},
      {"RestoreInterrupts(0)", [&] { pic32::cpu::RestoreInterrupts(0u); }, {Event::kRestoreInterrupts, 0, 0u}, 0},
      {"EnableInterrupts", [&] { pic32::cpu::EnableInterrupts(); }, {Event::kEnableInterrupts}, 0},
      {"ReadCount", [&] { result = pic32::cpu::ReadCount(); }, Cp0Read(Cp0::kCount, 123456u), 123456u},
      {"WriteCount", [&] { pic32::cpu::WriteCount(42u); }, Cp0Write(Cp0::kCount, 42u), 0},
      {"ReadCompare", [&] { result = pic32::cpu::ReadCompare(); }, Cp0Read(Cp0::kCompare, 777u), 777u},
      {"WriteCompare", [&] { pic32::cpu::WriteCompare(20000u); }, Cp0Write(Cp0::kCompare, 20000u), 0},
      {"ReadDebug", [&] { result = pic32::cpu::ReadDebug(); }, Cp0Read(Cp0::kDebug, 1u << 25), 1u << 25},
      {"WriteDebug", [&] { pic32::cpu::WriteDebug(0u); }, Cp0Write(Cp0::kDebug, 0u), 0},
      {"Nop", [&] { pic32::cpu::Nop(); }, {Event::kNop}, 0},
  };
  for (const Case& c : cases) {
    bus.log.clear();
    result = 0;
    c.operation();
    EXPECT_EQ(bus.log, std::vector<Event>{c.expected}) << c.name;
    EXPECT_EQ(result, c.expected_result) << c.name;
  }
  // The written values stick where the bus keeps them, so a read-back sees them.
  EXPECT_EQ(pic32::cpu::ReadCompare(), 20000u);
}

}  // namespace
