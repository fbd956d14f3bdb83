/*
 * Speaks the GDB remote protocol between a TCP connection and the emulated core. Serve accepts one
 * debugger and hands its socket to a session, whose Run loop takes packets from a queue, lets
 * Answer turn each into calls on the core, and sends back the reply. Bytes arrive in Take, which
 * feeds the packet reader, acknowledges packets and notes a Ctrl-C; it blocks while the session
 * waits for a packet, and only polls between slices while the core runs. The queue, the last frame
 * sent and the interrupted and gone flags are the state these steps share.
 */
#include "sim/emulator/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace sim::emulator {
namespace {

constexpr int kGdbRegisters = 72;  // o32 layout: 38 integer and CP0, 32 FPRs, fcsr, fir
// Numbers 0 to 37 go unchanged to the emulator's ReadRegister and WriteRegister; 38 to 71 are
// reported as unknown.
constexpr int kFirstFpRegister = 38;
constexpr uint32_t kMaxMemoryBytes = PacketReader::kMaxPacket / 2;  // an m reply is two digits a byte
const std::string kMalformed = "E01";
const std::string kBadAddress = "E14";  // EFAULT

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For example, 0x12345678 becomes "78563412".
std::string HexWord(uint32_t value) {  // target byte order: little-endian
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                value >> 24);
  return text;
}

// A number of one to eight hex digits, as addresses, lengths and register numbers are sent.
std::optional<uint32_t> ParseHex(std::string_view text) {
  // Eight digits fill 32 bits exactly; a ninth would push the first one out of the value.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

// Bytes as pairs of hex digits; nothing unless every pair is one.
std::optional<std::string> FromHex(std::string_view hex) {
  // Empty text is valid and gives an empty string, not nullopt, so an M packet of length 0 parses.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

// A register's value: eight hex digits in target byte order, or "xxxxxxxx" (unknown).
enum class WordKind { kValue, kUnknown, kBad };
WordKind ParseWord(std::string_view text, uint32_t& value) {
  if (text == "xxxxxxxx") return WordKind::kUnknown;
  const std::optional<std::string> bytes = text.size() == 8 ? FromHex(text) : std::nullopt;
  if (!bytes) return WordKind::kBad;
  value = 0;
  // The lowest byte comes first in the text, so the bytes are taken from the last: "78563412"
  // gives 0x12, 0x1234, 0x123456, then 0x12345678.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>((*bytes)[static_cast<size_t>(i)]);
  return WordKind::kValue;
}

std::string ToHex(std::string_view text) {
  std::string hex;
  char pair[3];
  // The unsigned type matters: a negative char would be sign-extended and print as eight digits,
  // more than `pair` holds.
  for (const unsigned char c : text) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  return hex;
}

// "ADDR,LENGTH" as in m and M packets and breakpoints' "ADDR,KIND".
bool ParseRange(std::string_view text, uint32_t& address, uint32_t& length) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const std::optional<uint32_t> first = ParseHex(text.substr(0, comma)), second = ParseHex(text.substr(comma + 1));
  // The outputs are set only when both numbers parse.
  if (!first || !second) return false;
  address = *first;
  length = *second;
  return true;
}

// Whether [address, address + length) stays below 2^32: a range across the top would
// wrap round to address 0.
bool BelowTop(uint32_t address, uint32_t length) { return uint64_t{address} + length <= (uint64_t{1} << 32); }

// "OK" sums to 0x4F + 0x4B = 0x9A and goes out as "$OK#9a". Nothing is escaped, so a payload must
// not contain '$' or '#'; the replies built here are hex digits and plain words.
std::string Frame(std::string_view payload) {
  unsigned checksum = 0;
  for (const unsigned char c : payload) checksum += c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", checksum & 0xFF);
  std::string frame = "$";
  frame += payload;
  return frame + tail;
}

// Waits until `fd` has something to read (or an error or hang-up to report), calling
// `idle` every few tens of milliseconds meanwhile; false when poll itself fails.
bool WaitReadable(int fd, const std::function<void()>& idle) {
  constexpr int kIdleMs = 50;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // Without an idle function there is nothing to wake up for, so poll waits without a limit.
    const int n = poll(&ready, 1, idle ? kIdleMs : -1);
    if (n > 0) return true;
    // A signal that interrupts poll is treated like a timeout: the loop goes round again.
    if (n < 0 && errno != EINTR) return false;
    if (idle) idle();
  }
}

// Owns the connected socket and closes it when destroyed, which is why it cannot be copied.
class SocketLink final : public GdbLink {
 public:
  SocketLink(int fd, const std::function<void()>& idle) : fd_(fd), idle_(idle) {}
  ~SocketLink() override { close(fd_); }
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;

  ssize_t Receive(char* buffer, size_t size, bool wait) override {
    // Waiting is done in poll rather than in recv, so that `idle_` keeps being called.
    if (wait && !WaitReadable(fd_, idle_)) return -1;
    for (;;) {
      const ssize_t n = recv(fd_, buffer, size, wait ? 0 : MSG_DONTWAIT);
      if (n > 0) return n;
      // recv returns 0 when the peer has closed, but 0 from this method means that nothing has
      // come yet, so the close is reported as -1.
      if (n == 0) return -1;
      if (errno == EINTR) continue;
      return !wait && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
  }

  bool Send(std::string_view bytes) override {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // would by default end the process. The kernel may take only part of the bytes, hence the
      // loop.
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  // A reference, not a copy: the function must outlive the link. Serve passes the server's own
  // member.
  const std::function<void()>& idle_;
};

}  // namespace

// -- framing ------------------------------------------------------------------------------

PacketReader::Event PacketReader::Feed(char byte) {
  // Only a '$' leaves the switch by `break`, to start a packet below; every other path returns.
  switch (state_) {
    case State::kIdle:
      if (byte == '$') break;
      if (byte == '+') return Event::kAck;
      if (byte == '-') return Event::kNak;
      if (byte == 0x03) return Event::kInterrupt;
      return Event::kNone;  // noise between packets
    case State::kPayload:
      if (byte == '$') break;  // a packet cut short: the new one counts
      if (byte == '#') {
        state_ = State::kChecksumHigh;
        return Event::kNone;
      }
      // The sum wraps at 256, as the two checksum digits do.
      sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(byte));
      if (packet_.size() < kMaxPacket) {
        packet_ += byte;
      } else {
        too_long_ = true;  // counted for the checksum, no longer kept
      }
      return Event::kNone;
    case State::kChecksumHigh:
      // A digit that is not hex is remembered as -1 instead of reported now, so the second digit
      // is still consumed as part of this packet.
      checksum_ = HexDigit(byte) < 0 ? -1 : HexDigit(byte) << 4;
      state_ = State::kChecksumLow;
      return Event::kNone;
    case State::kChecksumLow: {
      state_ = State::kIdle;
      // For "$OK#9a" the first digit gives 0x90, the second adds 0x0A, and 0x9A equals the running
      // sum.
      const bool good = checksum_ >= 0 && HexDigit(byte) >= 0 && (checksum_ | HexDigit(byte)) == sum_;
      if (!good) {
        packet_.clear();
        return Event::kBadChecksum;
      }
      // An overlong packet with a good checksum still counts as a packet: a '-' would only make
      // the debugger send the same one again. Answer refuses it instead.
      if (too_long_) packet_.clear();
      return Event::kPacket;
    }
  }
  // A '$': a packet starts.
  state_ = State::kPayload;
  packet_.clear();
  too_long_ = false;
  sum_ = 0;
  return Event::kNone;
}

// -- a session ----------------------------------------------------------------------------

void GdbSession::Run() {
  bool done = false;
  Received packet;
  while (!done && NextPacket(packet)) {
    const std::string reply = Answer(packet, done);
    // An empty reply is normally sent, as it tells the debugger that a packet is not supported.
    // Once `done` is set it means that the last reply has already gone out, or that none is due.
    if (!(done && reply.empty())) Send(reply);
  }
}

bool GdbSession::Take(bool wait) {
  // Once the link has failed it is not read again.
  if (gone_) return false;
  char buffer[4096];
  const ssize_t n = link_.Receive(buffer, sizeof buffer, wait);
  if (n < 0) {
    gone_ = true;
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) {
    switch (reader_.Feed(buffer[i])) {
      case PacketReader::Event::kNone: break;
      case PacketReader::Event::kPacket:
        if (packets_.size() >= kMaxQueued) {
          link_.Send("-");  // no room: the debugger sends it again
          break;
        }
        link_.Send("+");
        // The payload is copied, since the reader clears its own at the next '$', which may be in
        // this same buffer.
        packets_.push_back({reader_.packet(), reader_.too_long()});
        break;
      case PacketReader::Event::kBadChecksum: link_.Send("-"); break;
      // Once acknowledged, the frame is dropped, and a later '-' finds nothing to send again.
      case PacketReader::Event::kAck: last_frame_.clear(); break;
      case PacketReader::Event::kNak:
        if (!last_frame_.empty()) link_.Send(last_frame_);
        break;
      case PacketReader::Event::kInterrupt: interrupted_ = true; break;
    }
  }
  // True means only that the link is alive: without `wait`, possibly nothing was read.
  return true;
}

bool GdbSession::NextPacket(Received& packet) {
  // One read may bring part of a packet or just an acknowledgement, so reading goes on until a
  // whole packet is queued. Packets already queued are handed out even after the link has gone.
  while (packets_.empty()) {
    if (!Take(true)) return false;
  }
  packet = std::move(packets_.front());
  packets_.pop_front();
  return true;
}

void GdbSession::Send(const std::string& payload) {
  // Kept before it is sent, so that Take can repeat the same bytes on a '-'.
  last_frame_ = Frame(payload);
  if (!link_.Send(last_frame_)) gone_ = true;
}

std::string GdbSession::Resume(bool step, bool& done) {
  interrupted_ = false;
  for (;;) {
    // Requested again for each slice, because the loop goes round when a slice ends with kTime.
    if (step) emulator_.RequestStep();
    const bool more = run_slice_();
    const Emulator::Stop stop = emulator_.last_stop();
    // Tested before `more`, so a breakpoint hit in the run's last slice is reported as a stop and
    // not as the end.
    if (stop != Emulator::Stop::kTime) return "S05";  // SIGTRAP: breakpoint, step, Ctrl-C
    if (!more) {
      done = true;
      Send("W00");  // the run reached its end
      return "";
    }
    // A Ctrl-C, or the debugger gone: stop at the next boundary.
    if (!Take(false) || interrupted_) {
      interrupted_ = false;
      emulator_.RequestStop();
      // RequestStop only asks; this further slice lets the emulator act on it before the debugger
      // is told.
      run_slice_();
      return "S02";  // SIGINT
    }
  }
}

// Carries out one packet and returns the payload of its reply. Setting `done` ends the session;
// those cases send their last reply themselves, if there is one, and return an empty string.
std::string GdbSession::Answer(const Received& received, bool& done) {
  // Must come before the test for an empty packet, as the reader has cleared the payload of an
  // overlong one.
  if (received.too_long) return kMalformed;  // longer than PacketSize
  const std::string& packet = received.payload;
  if (packet.empty()) return "";
  const char command = packet[0];
  const std::string_view rest = std::string_view(packet).substr(1);
  switch (command) {
    case '?': return "S05";
    case 'g': {
      std::string registers;
      // The reply has 72 * 8 = 576 characters: 304 from the core's 38 registers, then 272 of 'x'.
      for (int n = 0; n < kGdbRegisters; ++n) {
        registers += n < kFirstFpRegister ? HexWord(emulator_.ReadRegister(n)) : "xxxxxxxx";
      }
      return registers;
    }
    case 'G': {
      // All 72 registers as 'g' gives them; unknown ones ("xxxxxxxx") are left alone.
      if (rest.size() != static_cast<size_t>(kGdbRegisters) * 8) return kMalformed;
      // Every word is parsed before the first register is written, so a malformed packet changes
      // nothing. Floating-point words are checked for form and then dropped.
      uint32_t values[kFirstFpRegister];
      bool known[kFirstFpRegister];
      for (int n = 0; n < kGdbRegisters; ++n) {
        uint32_t value = 0;
        const WordKind kind = ParseWord(rest.substr(static_cast<size_t>(n) * 8, 8), value);
        if (kind == WordKind::kBad) return kMalformed;
        if (n < kFirstFpRegister) {
          values[n] = value;
          known[n] = kind == WordKind::kValue;
        }
      }
      for (int n = 0; n < kFirstFpRegister; ++n) {
        if (known[n]) emulator_.WriteRegister(n, values[n]);
      }
      return "OK";
    }
    case 'p': {
      const std::optional<uint32_t> n = ParseHex(rest);
      if (!n || *n >= static_cast<uint32_t>(kGdbRegisters)) return kMalformed;
      return *n < static_cast<uint32_t>(kFirstFpRegister) ? HexWord(emulator_.ReadRegister(static_cast<int>(*n)))
                                                           : "xxxxxxxx";
    }
    case 'P': {
      const size_t equals = rest.find('=');
      if (equals == std::string_view::npos) return kMalformed;
      const std::optional<uint32_t> n = ParseHex(rest.substr(0, equals));
      uint32_t value = 0;
      const WordKind kind = ParseWord(rest.substr(equals + 1), value);
      // The M4K of this chip has no FPU: its registers cannot be written.
      if (!n || *n >= static_cast<uint32_t>(kFirstFpRegister) || kind == WordKind::kBad) return kMalformed;
      // An unknown value ("xxxxxxxx") is accepted but writes nothing, as in 'G'.
      if (kind == WordKind::kValue) emulator_.WriteRegister(static_cast<int>(*n), value);
      return "OK";
    }
    case 'm': {
      uint32_t address = 0, length = 0;
      // The length is limited before the buffer is allocated: at most 0x4000 / 2 = 8192 bytes,
      // whatever the packet asks for.
      if (!ParseRange(rest, address, length) || length > kMaxMemoryBytes) return kMalformed;
      if (!BelowTop(address, length)) return kBadAddress;
      std::vector<uint8_t> bytes(length);
      if (!emulator_.ReadMemory(address, bytes.data(), length)) return kBadAddress;
      return ToHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case 'M': {
      const size_t colon = rest.find(':');
      uint32_t address = 0, length = 0;
      if (colon == std::string_view::npos || !ParseRange(rest.substr(0, colon), address, length)) return kMalformed;
      const std::optional<std::string> bytes = FromHex(rest.substr(colon + 1));
      // The announced length must match the data, which the packet's own size already limits.
      if (!bytes || bytes->size() != length) return kMalformed;
      if (!BelowTop(address, length)) return kBadAddress;
      return emulator_.WriteMemory(address, reinterpret_cast<const uint8_t*>(bytes->data()), length) ? "OK"
                                                                                                    : kBadAddress;
    }
    case 'Z':
    case 'z': {
      // Z0 (software) and Z1 (hardware) breakpoints are the same here; watchpoints
      // (Z2 to Z4) are not offered (an empty reply).
      if (rest.size() < 2 || rest[1] != ',') return kMalformed;
      // Watchpoints get the empty reply for "not supported", while an unknown type such as '5' is
      // an error.
      if (rest[0] != '0' && rest[0] != '1') return rest[0] >= '2' && rest[0] <= '4' ? "" : kMalformed;
      uint32_t address = 0, kind = 0;
      const std::string_view tail = rest.substr(2);
      // Anything after a ';' is ignored: in "0,9d001234,4;X1" only "9d001234,4" is parsed. The
      // kind must be a valid number but has no other use.
      if (!ParseRange(tail.substr(0, tail.find(';')), address, kind)) return kMalformed;
      command == 'Z' ? emulator_.SetBreakpoint(address) : emulator_.ClearBreakpoint(address);
      return "OK";
    }
    case 'c':
    case 's':
    case 'C':
    case 'S': {
      // c [ADDR], s [ADDR]; C SIG[;ADDR], S SIG[;ADDR] (no signal reaches the core).
      std::string_view address = rest;
      if (command == 'C' || command == 'S') {
        const size_t semicolon = rest.find(';');
        // The signal number is checked for form and then ignored. Without a semicolon, the whole
        // text is the number.
        if (!ParseHex(rest.substr(0, semicolon))) return kMalformed;
        address = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      }
      if (!address.empty()) {
        const std::optional<uint32_t> pc = ParseHex(address);
        if (!pc) return kMalformed;
        // The new pc must be in place before Resume runs the first slice.
        emulator_.WriteRegister(static_cast<int>(Register::kPc), *pc);
      }
      return Resume(command == 's' || command == 'S', done);
    }
    // The core is presented as a single thread, number 1, so thread selection ('H') and "is it
    // alive" ('T') succeed for whatever is asked.
    case 'H': return "OK";
    case 'T': return "OK";
    case 'D':
      done = true;
      // Sent from here because Run sends nothing once `done` is set and the reply is empty.
      Send("OK");
      return "";
    case 'k':
      done = true;
      return "";
    case 'q':
      if (packet.rfind("qSupported", 0) == 0) {
        char text[32];
        // Printed in hex, as the protocol expects: 0x4000 gives "PacketSize=4000".
        std::snprintf(text, sizeof text, "PacketSize=%zx", PacketReader::kMaxPacket);
        return text;
      }
      if (packet == "qAttached") return "1";
      if (packet == "qC") return "QC1";
      if (packet == "qfThreadInfo") return "m1";
      // The end of the thread list that "m1" began.
      if (packet == "qsThreadInfo") return "l";
      if (packet.rfind("qRcmd,", 0) == 0) {
        // A monitor command comes as hex text: "637030" after the comma decodes to "cp0". Its
        // output goes back as hex too.
        const std::optional<std::string> monitor = FromHex(std::string_view(packet).substr(6));
        if (!monitor) return kMalformed;
        if (*monitor == "cp0") {
          char text[160];
          std::snprintf(text, sizeof text, "Status 0x%08X  Cause 0x%08X  EPC 0x%08X  cycles %llu\n",
                        emulator_.ReadRegister(static_cast<int>(Register::kStatus)),
                        emulator_.ReadRegister(static_cast<int>(Register::kCause)),
                        emulator_.ReadRegister(static_cast<int>(Register::kEpc)),
                        static_cast<unsigned long long>(emulator_.cycles()));
          return ToHex(text);
        }
        return ToHex("monitor commands: cp0 (Status, Cause, EPC and the cycle count)\n");
      }
      return "";
    default: return "";  // not offered: the protocol's empty reply
  }
}

// -- the port -----------------------------------------------------------------------------

std::unique_ptr<GdbServer> GdbServer::Listen(uint16_t port, std::string& error) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    error = std::string("--gdb: socket: ") + std::strerror(errno);
    return nullptr;
  }
  const int yes = 1;
  // Lets a new run bind the port while connections of an earlier one linger in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the loopback address only
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
    // The message is put together before close, which could change errno.
    error = "--gdb: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(listener);
    return nullptr;
  }
  socklen_t length = sizeof address;
  // For port 0 the kernel has chosen a free port; reading the address back gives its number for
  // port().
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  return std::unique_ptr<GdbServer>(new GdbServer(listener, ntohs(address.sin_port)));
}

GdbServer::~GdbServer() {
  if (listener_ >= 0) close(listener_);
}

bool GdbServer::Serve(Emulator& emulator, const std::function<bool()>& run_slice) {
  if (!WaitReadable(listener_, idle_)) return false;
  int connection = -1;
  do {
    connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && errno == EINTR);
  // One debugger at a time, and this one for the whole run: with the port closed, a
  // second one is refused by the kernel at once instead of waiting unanswered.
  close(listener_);
  // Keeps the destructor from closing this number again, when it may already belong to another
  // descriptor.
  listener_ = -1;
  if (connection < 0) return false;
  const int yes = 1;
  // Replies are small; without this, the kernel could hold one back to join it with later data.
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // From here the link owns the connection and closes it when Serve returns.
  SocketLink link(connection, idle_);
  GdbSession(link, emulator, run_slice).Run();
  return true;
}

}  // namespace sim::emulator
