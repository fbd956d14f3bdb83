// Fuzz target: the GDB remote protocol of the emulator (--gdb), on the image for the chip.
//
// The input is what a debugger sends, cut into reads at places the input chooses (and
// some reads coming while the core runs, where a 0x03 stops it). Whatever it sends, the
// stub's side of the conversation is well formed: acknowledgements ('+', '-') and
// packets "$...#xx" with the right checksum and no longer than the PacketSize it offers;
// nothing it is sent makes it crash or keep more than a packet; and the core runs on
// after the debugger has gone.
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "sim/chip/chip.h"
#include "sim/emulator/emulator.h"
#include "sim/emulator/gdb_server.h"
#include "sim/emulator/target_image.h"

namespace {

using fuzz::Broken;
using sim::emulator::PacketReader;

const sim::emulator::TargetImage& Image() {
  static const std::unique_ptr<sim::emulator::TargetImage> image = [] {
    std::string error;
    auto loaded = sim::emulator::TargetImage::Load(LEADER_FUZZ_TARGET_IMAGE, error);
    if (!loaded) Broken("the image for the chip loads", error);
    return loaded;
  }();
  return *image;
}

// The debugger: reads come from the input; a read that need not wait finds the next
// piece only when the input says it has come.
class FuzzedLink final : public sim::emulator::GdbLink {
 public:
  explicit FuzzedLink(fuzz::Input& in) : in_(in) {}
  ssize_t Receive(char* buffer, size_t size, bool wait) override {
    if (in_.empty()) return wait ? -1 : 0;
    if (!wait && in_.Byte() % 4 != 0) return 0;
    const std::string piece = in_.Text(std::min<size_t>(size, 64));
    piece.copy(buffer, piece.size());
    return static_cast<ssize_t>(piece.size());
  }
  bool Send(std::string_view bytes) override {
    sent.append(bytes);
    return true;
  }
  std::string sent;

 private:
  fuzz::Input& in_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void CheckSent(const std::string& sent) {
  for (size_t i = 0; i < sent.size();) {
    if (sent[i] == '+' || sent[i] == '-') {
      ++i;
      continue;
    }
    if (sent[i] != '$') Broken("the stub sends acknowledgements and packets only", sent.substr(i, 40));
    const size_t hash = sent.find('#', i);
    if (hash == std::string::npos || hash + 3 > sent.size()) Broken("a packet is whole", sent.substr(i, 40));
    const std::string_view payload(sent.data() + i + 1, hash - i - 1);
    if (payload.size() > PacketReader::kMaxPacket) Broken("a reply fits the PacketSize offered", std::to_string(payload.size()));
    if (payload.find('$') != std::string_view::npos) Broken("a reply holds no '$'", std::string(payload.substr(0, 40)));
    unsigned sum = 0;
    for (const unsigned char c : payload) sum += c;
    const int high = HexDigit(sent[hash + 1]), low = HexDigit(sent[hash + 2]);
    if (high < 0 || low < 0 || static_cast<unsigned>(high << 4 | low) != (sum & 0xFF)) {
      Broken("a reply's checksum is right", std::string(payload.substr(0, 40)));
    }
    i = hash + 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const sim::emulator::TargetImage& image = Image();
  sim::Chip chip(sim::ClockTree{.sysclk_hz = 40'000'000, .pbclk_hz = 20'000'000, .pb_divisor = 2},
                 sim::AccessCosts{.bus_access = 0, .cpu_operation = 0, .nop = 0, .interrupt_entry = 0, .interrupt_exit = 0});
  chip.set_fast_forward(false);
  std::string error;
  std::unique_ptr<sim::emulator::Emulator> emulator = sim::emulator::Emulator::Create(chip, image, error);
  if (!emulator) Broken("the emulator starts", error);
  const sim::Cycles end = chip.clocks().FromNanoseconds(2'000'000);  // 2 ms
  const sim::Cycles slice = chip.clocks().FromNanoseconds(50'000);
  fuzz::Input in(data, size);
  FuzzedLink link(in);
  sim::emulator::GdbSession(link, *emulator, [&] {
    emulator->RunUntil(std::min(end, emulator->cycles() + slice));
    return emulator->cycles() < end;
  }).Run();
  CheckSent(link.sent);
  emulator->RunUntil(emulator->cycles() + slice);  // the core runs on without the debugger
  return 0;
}
