// The GDB remote protocol for the emulated core, on a TCP port of 127.0.0.1 only:
// registers (the GPRs, sr, lo, hi, badvaddr, cause, pc; `monitor cp0` prints Status,
// Cause and EPC), memory (RAM and flash; the SFR window through the chip's bus),
// breakpoints, single steps, continue and Ctrl-C. Virtual time stands still while the
// core is stopped.
//
//   auto server = GdbServer::Listen(3333, error);   // 0: any free port
//   server->Serve(emulator, [&] { return board.RunFor(10 * kMs), !at_end; });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/emulator/emulator.h"

namespace sim::emulator {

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
  // ends. `run_slice` runs the board a little (the emulator stops early at a breakpoint,
  // a step or a requested stop) and returns false once the run is at its end. Returns
  // false when the connection could not be made.
  bool Serve(Emulator& emulator, const std::function<bool()>& run_slice);

 private:
  explicit GdbServer(int listener, uint16_t port) : listener_(listener), port_(port) {}
  bool ReadPacket(std::string& packet);
  void SendPacket(const std::string& payload);
  bool Interrupted();
  bool WaitReadable(int fd);
  std::string Answer(Emulator& emulator, const std::string& packet, const std::function<bool()>& run_slice,
                     bool& done);
  std::string Resume(Emulator& emulator, bool step, const std::function<bool()>& run_slice, bool& done);

  int listener_ = -1;
  int connection_ = -1;
  uint16_t port_ = 0;
  std::string pending_;  // received bytes not yet parsed
  std::function<void()> idle_;
};

}  // namespace sim::emulator
