// A page's side of the server, spoken by hand over a socket: the WebSocket upgrade
// (with any Origin and Host), text and binary messages masked as a browser sends them,
// the server's messages reassembled from their frames, its close code and reason. Plain
// HTTP requests too. Written out rather than taken from the server's library, so that a
// test meets the server as a stranger would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace web_test {

// Connects to 127.0.0.1:port; -1 on failure. Reads give up after 30 s.
inline int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  timeval timeout{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

inline bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

struct HttpAnswer {
  int status = -1;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One GET, the answer read to the end of the connection.
inline HttpAnswer Get(uint16_t port, const std::string& target, const std::string& host) {
  HttpAnswer answer;
  const int fd = Connect(port);
  if (fd < 0) return answer;
  SendAll(fd, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(n));
  close(fd);
  const size_t end = all.find("\r\n\r\n");
  if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
  answer.status = std::stoi(all.substr(9, 3));
  for (size_t at = all.find("\r\n") + 2; at < end;) {
    const size_t line_end = all.find("\r\n", at);
    const std::string line = all.substr(at, line_end - at);
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    at = line_end + 2;
  }
  answer.body = all.substr(end + 4);
  return answer;
}

class Page {
 public:
  ~Page() { Drop(); }

  // The upgrade, with this Origin ("" for the page's own, "none" for none) and Host (""
  // for the server's own); the answer's HTTP status, 101 when the WebSocket is open.
  int Open(uint16_t port, std::string origin = "", std::string host = "") {
    fd_ = Connect(port);
    if (fd_ < 0) return -1;
    if (host.empty()) host = "127.0.0.1:" + std::to_string(port);
    if (origin.empty()) origin = "http://" + host;
    std::string request = "GET /ws HTTP/1.1\r\nHost: " + host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (origin != "none") request += "Origin: " + origin + "\r\n";
    if (!SendAll(fd_, request + "\r\n")) return -1;
    while (in_.find("\r\n\r\n") == std::string::npos) {
      if (!Fill()) return -1;
    }
    const size_t end = in_.find("\r\n\r\n");
    const int status = in_.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(in_.substr(9, 3)) : -1;
    in_.erase(0, end + 4);
    return status;
  }

  // The next message, or null once the connection closed (code() and reason() say why).
  std::optional<nlohmann::json> Read() {
    std::string message;
    for (;;) {
      uint8_t opcode = 0;
      bool fin = false;
      std::string payload;
      if (!ReadFrame(opcode, fin, payload)) return std::nullopt;
      if (opcode == 0x8) {
        code_ = payload.size() >= 2 ? static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1])) : 1005;
        reason_ = payload.size() > 2 ? payload.substr(2) : "";
        return std::nullopt;
      }
      if (opcode == 0x9) {  // a ping: the pong a browser sends
        SendFrame(0xA, payload);
        continue;
      }
      if (opcode == 0xA) continue;
      message += payload;
      if (fin) return nlohmann::json::parse(message);
    }
  }
  // Reads until a message of `type` comes, or the connection closes.
  std::optional<nlohmann::json> ReadUntil(const std::string& type) {
    for (;;) {
      std::optional<nlohmann::json> message = Read();
      if (!message || (*message)["type"] == type) return message;
    }
  }
  bool Send(const std::string& text, bool binary = false) { return SendFrame(binary ? 0x2 : 0x1, text); }
  // Leaves politely: a close frame, then the server's answer to it.
  void Close() {
    SendFrame(0x8, std::string("\x03\xE8", 2));
    while (Read()) {
    }
    Drop();
  }
  // Vanishes: the socket closed without a word.
  void Drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  uint16_t code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  bool Fill() {
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    in_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  bool Need(size_t bytes) {
    while (in_.size() < bytes) {
      if (!Fill()) return false;
    }
    return true;
  }
  bool ReadFrame(uint8_t& opcode, bool& fin, std::string& payload) {
    if (fd_ < 0 || !Need(2)) return false;
    fin = (static_cast<uint8_t>(in_[0]) & 0x80) != 0;
    opcode = static_cast<uint8_t>(in_[0]) & 0x0F;
    uint64_t length = static_cast<uint8_t>(in_[1]) & 0x7F;
    size_t header = 2;
    if (length >= 126) {
      const size_t bytes = length == 126 ? 2 : 8;
      if (!Need(2 + bytes)) return false;
      length = 0;
      for (size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<uint8_t>(in_[2 + i]);
      header += bytes;
    }
    if (!Need(header + length)) return false;
    payload = in_.substr(header, length);
    in_.erase(0, header + length);
    return true;
  }
  bool SendFrame(uint8_t opcode, const std::string& payload) {
    if (fd_ < 0) return false;
    std::string frame(1, static_cast<char>(0x80 | opcode));
    const uint64_t length = payload.size();
    if (length < 126) {
      frame += static_cast<char>(0x80 | length);
    } else if (length <= 0xFFFF) {
      frame += static_cast<char>(0x80 | 126);
      for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((length >> shift) & 0xFF);
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return SendAll(fd_, frame);
  }

  int fd_ = -1;
  std::string in_;
  uint16_t code_ = 0;
  std::string reason_;
};

}  // namespace web_test
