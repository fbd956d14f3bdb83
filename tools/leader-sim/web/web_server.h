// The page's web server, on one thread of its own (Boost.Beast over Asio): the page's
// files, the run's downloads, and a WebSocket per page. Once per frame it sends every
// page what the simulator published since the last; a page that cannot keep up is
// not waited for: once too much is queued for it, what is queued is dropped and it is
// told to fetch the run afresh (a resync), so the simulator and the other pages go on.
//
// Several pages may watch; one drives: the first to come, until it leaves (then the
// oldest page left) or another takes the controls ({"type": "take"}). Only the driver's
// commands act on the run; anyone may download.
//
// Refused: a request whose Host is not this server's own name (a page of another site
// that got a name of its own resolved to this machine), a WebSocket whose Origin is not
// the page's own (no other site's page may connect), requests other than GET, more
// than kMaxPages pages at once. A malformed or oversized message closes that page's
// connection with the reason, and nothing else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/web_hub.h"

namespace leader_sim::web {

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 0;  // 0: a free one
  size_t max_message_bytes = kMaxMessageBytes;
  size_t max_queued_bytes = size_t{4} << 20;  // for one page, before it is resynced
  size_t max_pages = 100;
  std::chrono::milliseconds frame{33};
};

// "PORT" or "ADDRESS:PORT" ("[::1]:8080" for IPv6); null with `error` set when it is neither.
struct WebAddress {
  std::string address;
  uint16_t port;
};
std::optional<WebAddress> ParseWebAddress(std::string_view text, std::string& error);

class WebServer {
 public:
  // Listens and starts serving; null with `error` set ("address already in use") when it cannot.
  static std::unique_ptr<WebServer> Start(const ServerOptions& options, WebHub& hub, std::string& error);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  uint16_t port() const;
  std::string url() const;  // http://127.0.0.1:PORT/
  // Closes every connection and ends the thread.
  void Stop();

  class Impl;

 private:
  explicit WebServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace leader_sim::web
