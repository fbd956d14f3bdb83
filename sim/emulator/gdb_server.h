// The GDB remote protocol for the emulated core, on a TCP port of 127.0.0.1 only:
// registers (the GPRs, sr, lo, hi, badvaddr, cause, pc; `monitor cp0` prints Status,
// Cause and EPC), memory (RAM and flash; the SFR window through the chip's bus),
// breakpoints, single steps, continue and Ctrl-C. Virtual time stands still while the
// core is stopped.
//
//   auto server = GdbServer::Listen(3333, error);   // 0: any free port
//   server->Serve(emulator, [&] { return board.RunFor(10 * kMs), !at_end; });
//
// The framing is checked as the protocol asks: a packet whose checksum is wrong is
// answered with '-' (the debugger sends it again), a '-' from the debugger makes the
// last reply go again, a packet longer than the advertised PacketSize is refused with
// an error reply, and bytes outside packets are skipped without being kept. Every
// malformed packet gets an error reply ("E01"; "E14" for memory that cannot be read
// or written, a range across the top of the address space included).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sim/emulator/emulator.h"

namespace sim::emulator {

// The bytes of the remote protocol, one at a time, into packets, acknowledgements and
// interrupts. It keeps at most one packet of kMaxPacket bytes.
class PacketReader {
 public:
  static constexpr size_t kMaxPacket = 0x4000;  // PacketSize in qSupported (hex there)

  enum class Event : uint8_t {
    kNone,
    kPacket,  // packet() holds the payload, unless too_long()
    kBadChecksum,  // a whole packet whose checksum is wrong (or not hex)
    kAck,  // '+'
    kNak,  // '-'
    kInterrupt,  // 0x03 outside a packet: Ctrl-C
  };

  Event Feed(char byte);
  const std::string& packet() const { return packet_; }
  bool too_long() const { return too_long_; }

 private:
  enum class State : uint8_t { kIdle, kPayload, kChecksumHigh, kChecksumLow };
  State state_ = State::kIdle;
  std::string packet_;
  bool too_long_ = false;
  uint8_t sum_ = 0;
  int checksum_ = 0;
};

// The debugger's byte stream.
class GdbLink {
 public:
  virtual ~GdbLink() = default;
  // Up to `size` bytes into `buffer`: waits for at least one when `wait`, else returns 0
  // when none has come. -1 once the debugger has gone.
  virtual ssize_t Receive(char* buffer, size_t size, bool wait) = 0;
  // False once the debugger has gone.
  virtual bool Send(std::string_view bytes) = 0;
};

// One debugger's session on the core.
class GdbSession {
 public:
  // `run_slice` runs the board a little (the emulator stops early at a breakpoint, a
  // step or a requested stop) and returns false once the run is at its end.
  GdbSession(GdbLink& link, Emulator& emulator, std::function<bool()> run_slice)
      : link_(link), emulator_(emulator), run_slice_(std::move(run_slice)) {}

  // Answers the debugger until it detaches, kills the run or goes away, or the run ends.
  void Run();

 private:
  static constexpr size_t kMaxQueued = 16;  // whole packets that came while the core ran

  struct Received {
    std::string payload;
    bool too_long = false;
  };
  bool NextPacket(Received& packet);
  bool Take(bool wait);  // reads what has come; false once the link is gone
  void Send(const std::string& payload);
  std::string Answer(const Received& received, bool& done);
  std::string Resume(bool step, bool& done);

  GdbLink& link_;
  Emulator& emulator_;
  std::function<bool()> run_slice_;
  PacketReader reader_;
  std::deque<Received> packets_;
  std::string last_frame_;  // sent again on a '-'
  bool interrupted_ = false;
  bool gone_ = false;
};

class GdbServer {
 public:
  static std::unique_ptr<GdbServer> Listen(uint16_t port, std::string& error);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  uint16_t port() const { return port_; }
  // Called every few tens of milliseconds while the server waits for the debugger (to
  // connect, or for its next packet), on the thread that serves: time stands still then,
  // but other parts of the program may look at the board.
  void set_idle(std::function<void()> idle) { idle_ = std::move(idle); }

  // Waits for the debugger, then answers it until it detaches, kills the run or the run
  // ends. The port closes once the debugger is attached: a second one is refused at
  // once rather than left waiting. Returns false when the connection could not be made.
  bool Serve(Emulator& emulator, const std::function<bool()>& run_slice);

 private:
  explicit GdbServer(int listener, uint16_t port) : listener_(listener), port_(port) {}

  int listener_ = -1;
  uint16_t port_ = 0;
  std::function<void()> idle_;
};

}  // namespace sim::emulator
