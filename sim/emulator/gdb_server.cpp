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
#include <vector>

namespace sim::emulator {
namespace {

constexpr int kGdbRegisters = 72;  // o32 layout: 38 integer and CP0, 32 FPRs, fcsr, fir
constexpr int kFirstFpRegister = 38;

std::string HexWord(uint32_t value) {  // target byte order: little-endian
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                value >> 24);
  return text;
}

bool ParseHex(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (const char c : text) {
    const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

uint32_t WordFromHex(const std::string& text) {  // eight hex digits, little-endian
  uint32_t value = 0;
  for (int byte = 3; byte >= 0; --byte) {
    uint32_t part = 0;
    ParseHex(text.substr(static_cast<size_t>(byte) * 2, 2), part);
    value = value << 8 | part;
  }
  return value;
}

std::string ToHex(const std::string& text) {
  std::string hex;
  char pair[3];
  for (const unsigned char c : text) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string text;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    uint32_t c = 0;
    if (!ParseHex(hex.substr(i, 2), c)) return {};
    text += static_cast<char>(c);
  }
  return text;
}

// "ADDR,LENGTH" as in m and M packets and breakpoints' "TYPE,ADDR,KIND".
bool ParseRange(const std::string& text, uint32_t& address, uint32_t& length) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return ParseHex(text.substr(0, comma), address) && ParseHex(text.substr(comma + 1), length);
}

}  // namespace

std::unique_ptr<GdbServer> GdbServer::Listen(uint16_t port, std::string& error) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    error = std::string("--gdb: socket: ") + std::strerror(errno);
    return nullptr;
  }
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the loopback address only
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
    error = "--gdb: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(listener);
    return nullptr;
  }
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  return std::unique_ptr<GdbServer>(new GdbServer(listener, ntohs(address.sin_port)));
}

GdbServer::~GdbServer() {
  if (connection_ >= 0) close(connection_);
  if (listener_ >= 0) close(listener_);
}

// Waits until `fd` has something to read (or an error or hang-up to report), calling the
// idle function meanwhile; false when poll itself fails.
bool GdbServer::WaitReadable(int fd) {
  constexpr int kIdleMs = 50;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int n = poll(&ready, 1, idle_ ? kIdleMs : -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (idle_) idle_();
  }
}

bool GdbServer::Serve(Emulator& emulator, const std::function<bool()>& run_slice) {
  if (!WaitReadable(listener_)) return false;
  connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection_ < 0) return false;
  const int yes = 1;
  setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  bool done = false;
  std::string packet;
  while (!done && ReadPacket(packet)) {
    const std::string reply = Answer(emulator, packet, run_slice, done);
    if (!(done && reply.empty())) SendPacket(reply);
  }
  close(connection_);
  connection_ = -1;
  return true;
}

bool GdbServer::ReadPacket(std::string& packet) {
  for (;;) {
    const size_t start = pending_.find('$');
    const size_t hash = start == std::string::npos ? std::string::npos : pending_.find('#', start);
    if (hash != std::string::npos && pending_.size() >= hash + 3) {
      packet = pending_.substr(start + 1, hash - start - 1);
      pending_.erase(0, hash + 3);
      const char ack = '+';
      if (send(connection_, &ack, 1, MSG_NOSIGNAL) != 1) return false;
      return true;
    }
    char buffer[4096];
    if (!WaitReadable(connection_)) return false;
    const ssize_t n = recv(connection_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

void GdbServer::SendPacket(const std::string& payload) {
  unsigned checksum = 0;
  for (const unsigned char c : payload) checksum += c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", checksum & 0xFF);
  const std::string frame = "$" + payload + tail;
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = send(connection_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  // The acknowledgement is read with the next packet (ReadPacket skips to '$').
}

// A Ctrl-C (0x03) from the debugger while the core runs.
bool GdbServer::Interrupted() {
  pollfd fd{connection_, POLLIN, 0};
  if (poll(&fd, 1, 0) <= 0) return false;
  char buffer[256];
  const ssize_t n = recv(connection_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n <= 0) return true;  // the debugger went away: stop
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] == 0x03) return true;
    pending_ += buffer[i];
  }
  return false;
}

std::string GdbServer::Resume(Emulator& emulator, bool step, const std::function<bool()>& run_slice, bool& done) {
  for (;;) {
    if (step) emulator.RequestStep();
    const bool more = run_slice();
    const Emulator::Stop stop = emulator.last_stop();
    if (stop != Emulator::Stop::kTime) return "S05";  // SIGTRAP: breakpoint, step, Ctrl-C
    if (!more) {
      done = true;
      SendPacket("W00");  // the run reached its end
      return "";
    }
    if (Interrupted()) {
      emulator.RequestStop();
      run_slice();  // stops at the next boundary
      return "S02";  // SIGINT
    }
  }
}

std::string GdbServer::Answer(Emulator& emulator, const std::string& packet, const std::function<bool()>& run_slice,
                              bool& done) {
  if (packet.empty()) return "";
  const char command = packet[0];
  const std::string rest = packet.substr(1);
  switch (command) {
    case '?': return "S05";
    case 'g': {
      std::string registers;
      for (int n = 0; n < kGdbRegisters; ++n) {
        registers += n < kFirstFpRegister ? HexWord(emulator.ReadRegister(n)) : "xxxxxxxx";
      }
      return registers;
    }
    case 'G': {
      for (int n = 0; n < kFirstFpRegister && (n + 1) * 8 <= static_cast<int>(rest.size()); ++n) {
        const std::string word = rest.substr(static_cast<size_t>(n) * 8, 8);
        if (word.find('x') == std::string::npos) emulator.WriteRegister(n, WordFromHex(word));
      }
      return "OK";
    }
    case 'p': {
      uint32_t n = 0;
      if (!ParseHex(rest, n)) return "E01";
      return n < static_cast<uint32_t>(kFirstFpRegister) ? HexWord(emulator.ReadRegister(static_cast<int>(n)))
                                                          : "xxxxxxxx";
    }
    case 'P': {
      const size_t equals = rest.find('=');
      uint32_t n = 0;
      if (equals == std::string::npos || !ParseHex(rest.substr(0, equals), n)) return "E01";
      if (n < static_cast<uint32_t>(kFirstFpRegister)) emulator.WriteRegister(static_cast<int>(n), WordFromHex(rest.substr(equals + 1)));
      return "OK";
    }
    case 'm': {
      uint32_t address = 0, length = 0;
      if (!ParseRange(rest, address, length) || length > 0x1000) return "E01";
      std::vector<uint8_t> bytes(length);
      if (!emulator.ReadMemory(address, bytes.data(), length)) return "E14";
      return ToHex(std::string(bytes.begin(), bytes.end()));
    }
    case 'M': {
      const size_t colon = rest.find(':');
      uint32_t address = 0, length = 0;
      if (colon == std::string::npos || !ParseRange(rest.substr(0, colon), address, length)) return "E01";
      const std::string bytes = FromHex(rest.substr(colon + 1));
      if (bytes.size() != length) return "E01";
      return emulator.WriteMemory(address, reinterpret_cast<const uint8_t*>(bytes.data()), length) ? "OK" : "E14";
    }
    case 'Z':
    case 'z': {
      // Z0 (software) and Z1 (hardware) breakpoints are the same here.
      if (rest.size() < 2 || (rest[0] != '0' && rest[0] != '1') || rest[1] != ',') return "";
      uint32_t address = 0, kind = 0;
      if (!ParseRange(rest.substr(2), address, kind)) return "E01";
      command == 'Z' ? emulator.SetBreakpoint(address) : emulator.ClearBreakpoint(address);
      return "OK";
    }
    case 'c': return Resume(emulator, false, run_slice, done);
    case 's': return Resume(emulator, true, run_slice, done);
    case 'H': return "OK";
    case 'T': return "OK";
    case 'D':
      done = true;
      SendPacket("OK");
      return "";
    case 'k':
      done = true;
      return "";
    case 'q':
      if (packet.rfind("qSupported", 0) == 0) return "PacketSize=4000";
      if (packet == "qAttached") return "1";
      if (packet == "qC") return "QC1";
      if (packet == "qfThreadInfo") return "m1";
      if (packet == "qsThreadInfo") return "l";
      if (packet.rfind("qRcmd,", 0) == 0) {
        const std::string monitor = FromHex(packet.substr(6));
        if (monitor == "cp0") {
          char text[160];
          std::snprintf(text, sizeof text, "Status 0x%08X  Cause 0x%08X  EPC 0x%08X  cycles %llu\n",
                        emulator.ReadRegister(static_cast<int>(Register::kStatus)),
                        emulator.ReadRegister(static_cast<int>(Register::kCause)),
                        emulator.ReadRegister(static_cast<int>(Register::kEpc)),
                        static_cast<unsigned long long>(emulator.cycles()));
          return ToHex(text);
        }
        return ToHex("monitor commands: cp0 (Status, Cause, EPC and the cycle count)\n");
      }
      return "";
    case 'v':
      if (packet == "vMustReplyEmpty") return "";
      return "";
    default: return "";
  }
}

}  // namespace sim::emulator
