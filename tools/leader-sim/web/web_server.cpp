/*
 * Serves the pages on a single thread that runs one Asio io_context, and exchanges data with the
 * simulator's thread through the WebHub. Each accepted socket starts as an HttpConnection; an
 * upgrade on /ws moves its stream into a PageConnection, whose parsed commands reach the hub only
 * while its page drives the board. A timer drains the hub and broadcasts JSON frames, and keeps
 * enough state to bring a joining or lagging page up to date with one hello. Once the thread runs,
 * that state is changed only there, without locks, so Stop and the download answers come in
 * through net::post.
 */
#include "web/web_server.h"

#include <unistd.h>

#include <algorithm>
#include <utility>  // before Asio: its awaitable.hpp of 1.74 uses std::exchange without it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <thread>

#include "sim/core/trace_writer.h"
#include "web/web_assets.h"

namespace leader_sim::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The most bytes one WebSocket read may add; also the slack PageConnection::Accept gives the
// stream above the message limit.
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxHeaderBytes = 8 * 1024;
// Bounds the open console line that Tick keeps for a hello; past it the oldest bytes are dropped.
constexpr size_t kMaxConsolePartial = 64 * 1024;
// A soft bound on the records of one frame: Tick tests it before adding a record, so a frame can
// exceed it by one record.
constexpr size_t kMaxFrameBytes = 256 * 1024;  // of a console line still open, kept for pages that join
constexpr auto kHttpTimeout = std::chrono::seconds(30);

// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// signed char can hold.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Each byte as the code point of its value, in UTF-8: as the trace writes console text.
std::string BytesAsText(std::string_view bytes) {
  // The result is valid UTF-8 whatever the bytes are, so it can go in a text message. Example:
  // 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. A character the console itself sent as
  // two UTF-8 bytes therefore arrives as two characters.
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// A close reason goes in a control frame (123 bytes at most) and must be UTF-8: printable
// ASCII only.
std::string CloseReason(std::string_view why) {
  // Stops at 120 bytes, under the protocol's 123; each byte taken adds exactly one, so the cut
  // cannot split a character.
  std::string reason;
  for (const char c : why) {
    if (reason.size() >= 120) break;
    reason += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return reason;
}

}  // namespace

// Splits at the last colon, so "[::1]:8080" gives host "::1" and port 8080, and plain "8080" keeps
// 127.0.0.1. Returns nullopt with `error` set when either part is wrong.
std::optional<WebAddress> ParseWebAddress(std::string_view text, std::string& error) {
  std::string address = "127.0.0.1";
  std::string_view port_text = text;
  if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    net::ip::make_address(std::string(host), ec);
    // An empty host, as in ":8080", is refused rather than read as every address.
    if (host.empty() || ec) {
      error = "expected [ADDRESS:]PORT with an IP address such as 0.0.0.0 or [::1], got \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    address = host;
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is no digit, so "80x" would pass as 80 without
  // the test of `end`; 70000 fits an unsigned and needs the range test. Port 0 is accepted: the
  // system then picks one, which Listen reads back.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    error = "expected a port number 0 to 65535, got \"" + std::string(port_text) + "\"";
    return std::nullopt;
  }
  return WebAddress{address, static_cast<uint16_t>(port)};
}

class PageConnection;

// The server's state and the loop it runs on. The connections hold a plain reference to it and
// call it from their handlers, which run on the loop's thread; a call from another thread has to
// be posted to io().
class WebServer::Impl {
 public:
  Impl(const ServerOptions& options, WebHub& hub) : options_(options), hub_(hub), acceptor_(io_), frame_timer_(io_) {}

  bool Listen(std::string& error);
  // Accept and Tick each leave an operation pending and renew it, which keeps io_.run() from
  // returning until Stop ends the loop.
  void Run() {
    Accept();
    Tick();
    io_.run();
  }
  void Stop();

  uint16_t port() const { return port_; }
  std::string url() const {
    const std::string host = bound_.is_v6() ? "[" + bound_.to_string() + "]" : bound_.to_string();
    return "http://" + (bound_.is_unspecified() ? std::string("127.0.0.1") : host) + ":" + std::to_string(port_) + "/";
  }

  // -- for the connections ---------------------------------------------------------------
  net::io_context& io() { return io_; }
  WebHub& hub() { return hub_; }
  const ServerOptions& options() const { return options_; }
  bool HostAllowed(std::string_view host) const;
  bool OriginAllowed(std::string_view origin, std::string_view host) const;
  bool Full() const { return pages_.size() >= options_.max_pages; }
  // Ids start at 1 and are not reused, which leaves 0 free to mean "no page" in driver_ and in the
  // hub's entries for downloads.
  uint64_t NewId() { return next_id_++; }
  void Join(const std::shared_ptr<PageConnection>& page);
  void Leave(uint64_t id);
  // The page's command, once it is known to be well-formed.
  void Command(uint64_t id, PageCommand command);
  // Everything a page needs to start from now on, as a "hello" message.
  std::string Hello(uint64_t id, bool resync) const;
  std::shared_ptr<const RunInfo> run() const { return run_; }

 private:
  void Accept();
  void Tick();
  void Broadcast(const std::shared_ptr<const std::string>& message);
  std::string ControlMessage() const;
  void Handover();

  ServerOptions options_;
  WebHub& hub_;
  // Declared before the acceptor and the timer, which are built on it and must be destroyed before
  // it.
  net::io_context io_;
  tcp::acceptor acceptor_;
  net::steady_timer frame_timer_;
  net::ip::address bound_;
  uint16_t port_ = 0;
  std::string hostname_;
  std::thread thread_;
  // Set and read on the loop's thread; it stops Accept and Tick from renewing themselves when a
  // handler was already on its way as Stop ran.
  bool stopped_ = false;

  // Weak, so the map keeps no connection alive: the pending operations own it, and Leave removes
  // the entry.
  std::map<uint64_t, std::weak_ptr<PageConnection>> pages_;  // by id: the order they came in
  uint64_t next_id_ = 1;
  uint64_t driver_ = 0;  // 0: nobody drives

  // The run as the pages have been sent it so far.
  std::shared_ptr<const RunInfo> run_;
  // The index in the run of the next record to send. A hello and a frame both carry it as "seq":
  // after a hello with 120, the next frame's first record is number 120.
  uint64_t records_sent_ = 0;
  uint64_t console_sent_ = 0;  // bytes
  std::string console_partial_;  // the bytes of the console line still open (the last kMaxConsolePartial)
  // Complete JSON from the start, because Hello pastes it in unchecked.
  std::string status_ = "{}";
  std::string expectations_ = "[]";

  friend class WebServer;
};

// -- one page's WebSocket -----------------------------------------------------------------

class PageConnection : public std::enable_shared_from_this<PageConnection> {
 public:
  // Takes over the stream of an upgraded HTTP connection. Nothing but the handlers of pending
  // operations holds the object for long, so it is destroyed once the last of them has run.
  PageConnection(WebServer::Impl& server, beast::tcp_stream&& stream, uint64_t id)
      : server_(server), ws_(std::move(stream)), id_(id) {}

  uint64_t id() const { return id_; }

  void Accept(http::request<http::empty_body> request) {
    // The stream still carries the HTTP timeout of 30 s, which would cut an open page off; the
    // WebSocket layer's own timeouts, set next, replace it.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // The stream's limit lies one read above ours. A message that grows past ours by small reads
    // is caught in OnRead, which can name the limit in the close reason; one whose frame header
    // announces too much is closed by the stream itself.
    ws_.read_message_max(server_.options().max_message_bytes + kReadChunk);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // Join comes before open_ is set: the control message it broadcasts is dropped for this page
      // by Send, so the hello, which already has the driver and the page count, is the first
      // message the page gets.
      self->server_.Join(self);
      self->open_ = true;
      self->Send(std::make_shared<const std::string>(self->server_.Hello(self->id_, false)));
      self->Read();
    });
  }

  // Queues a message; a page with too much queued is resynced instead.
  void Send(const std::shared_ptr<const std::string>& message) {
    if (!open_ || closing_) return;
    // Over the limit, what waits is thrown away and replaced by one hello, made only when the
    // write under way has ended, so it covers all that was dropped. The test for an empty queue
    // lets a single message larger than the limit through.
    if (queued_bytes_ + message->size() > server_.options().max_queued_bytes && !queue_.empty()) {
      // Keep the message being written (a WebSocket message cannot be cut short).
      while (queue_.size() > (writing_ ? 1u : 0u)) {
        queued_bytes_ -= queue_.back()->size();
        queue_.pop_back();
      }
      resync_ = true;
      if (!writing_) Flush();
      return;
    }
    if (resync_) return;  // the resync that follows covers it
    queue_.push_back(message);
    queued_bytes_ += message->size();
    if (!writing_) Flush();
  }

  // closing_ makes this happen once and also stops Send and Flush from starting anything new. Gone
  // runs whether or not the handshake succeeds, so the server hears of the departure either way.
  void Close(websocket::close_code code, std::string_view why) {
    if (closing_) return;
    closing_ = true;
    ws_.async_close(websocket::close_reason(code, CloseReason(why)),
                    [self = shared_from_this()](beast::error_code) { self->Gone(); });
  }

 private:
  // Starts the next write, if there is one. A WebSocket stream allows one async_write at a time,
  // so writing_ guards the callers and the handler calls Flush again for what has queued up
  // meanwhile. The front entry stays in the queue until then, as the write reads from its string.
  void Flush() {
    if (queue_.empty() && resync_) {
      resync_ = false;
      queue_.push_back(std::make_shared<const std::string>(server_.Hello(id_, true)));
      queued_bytes_ += queue_.back()->size();
    }
    if (queue_.empty() || closing_) return;
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      self->queued_bytes_ -= self->queue_.front()->size();
      self->queue_.pop_front();
      if (ec) return self->Gone();
      self->Flush();
    });
  }

  // Appends at most one chunk to in_, which may be only part of a message. A read and a write may
  // be pending together, so a slow page can still send commands.
  void Read() {
    ws_.async_read_some(in_, kReadChunk, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec == websocket::error::message_too_big) return self->Gone();  // closed by the stream, with 1009
      if (ec) return self->Gone();
      self->OnRead();
    });
  }

  void OnRead() {
    // Tested on every piece, before the message is complete, so an endless message is stopped
    // while it arrives. The read loop ends with each Close here; async_close itself reads on for
    // the peer's close frame.
    if (in_.size() > server_.options().max_message_bytes) {
      return Close(websocket::close_code::too_big,
                   "message larger than " + std::to_string(server_.options().max_message_bytes) + " bytes");
    }
    if (!ws_.is_message_done()) return Read();
    if (!ws_.got_text()) return Close(websocket::close_code::unknown_data, "binary messages are not understood");
    const std::string text = beast::buffers_to_string(in_.data());
    // Emptied before the next Read, or the following message would be appended to this one.
    in_.consume(in_.size());
    ParsedCommand parsed = ParsePageCommand(text);
    if (!parsed.command) return Close(websocket::close_code::policy_error, "malformed message: " + parsed.error);
    // A command refused because another page drives does not end the connection; only a malformed
    // one does.
    server_.Command(id_, std::move(*parsed.command));
    Read();
  }

  // A failed read, a failed write and a finished close can each arrive here for the same page;
  // gone_ lets only the first tell the server.
  void Gone() {
    if (gone_) return;
    gone_ = true;
    open_ = false;
    server_.Leave(id_);
  }

  WebServer::Impl& server_;
  websocket::stream<beast::tcp_stream> ws_;
  uint64_t id_;
  beast::flat_buffer in_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  // The sum of the sizes in queue_, including the message being written; every push and pop must
  // adjust it.
  size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool resync_ = false;
  bool open_ = false;
  bool closing_ = false;
  bool gone_ = false;
};

// -- plain HTTP ------------------------------------------------------------------------------

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  // Handles one request at a time: Read, OnRequest, an answer, then Read again if the connection
  // is kept alive. With no operation or download pending, nothing holds the object and the socket
  // closes.
  HttpConnection(WebServer::Impl& server, tcp::socket&& socket) : server_(server), stream_(std::move(socket)) {}

  void Start() { Read(); }

 private:
  using Response = http::response<http::string_body>;

  void Read() {
    // A parser takes a single message, so each request gets a new one. buffer_ is kept, since it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(0);  // GET only: a body is refused
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec == http::error::end_of_stream) return self->Shut();
      if (ec) {
        // A header too large, a body, a request that is no HTTP: answered once, then closed.
        if (ec != beast::error::timeout && ec != net::error::operation_aborted && ec != net::error::eof &&
            ec != net::error::connection_reset) {
          self->keep_alive_ = false;
          self->Reply(self->Plain(http::status::bad_request, "bad request: " + ec.message() + "\n"));
        }
        return;
      }
      self->OnRequest(self->parser_->release());
    });
  }

  Response Plain(http::status status, std::string text) const {
    Response response{status, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(text);
    return response;
  }

  // The Host is checked before anything else, so the assets, the downloads and the WebSocket all
  // follow the same rule. A request without a Host gives an empty string, which HostAllowed
  // refuses.
  void OnRequest(http::request<http::empty_body> request) {
    keep_alive_ = request.keep_alive();
    const std::string host(request[http::field::host]);
    if (!server_.HostAllowed(host)) {
      keep_alive_ = false;
      return Reply(Plain(http::status::misdirected_request, "this server does not answer to the host \"" + host + "\"\n"));
    }
    std::string target(request.target());
    // The query is cut off before the routes are compared: "/run.vcd?n=2" is served as "/run.vcd".
    if (const size_t query = target.find('?'); query != std::string::npos) target.resize(query);
    if (websocket::is_upgrade(request)) {
      if (target != "/ws") return Reply(Plain(http::status::not_found, "no WebSocket here; the page's is /ws\n"));
      // Browsers let a page open a WebSocket to any host and only report its origin, so the
      // comparison has to be made here. A client that sends no Origin is let in.
      const auto origin = request.find(http::field::origin);
      if (origin != request.end() &&
          !server_.OriginAllowed(std::string_view(origin->value().data(), origin->value().size()), host)) {
        keep_alive_ = false;
        return Reply(Plain(http::status::forbidden, "a page of another origin may not connect\n"));
      }
      if (server_.Full()) {
        keep_alive_ = false;
        return Reply(Plain(http::status::service_unavailable, "too many pages are open\n"));
      }
      // After the move this connection starts no further operation, and is destroyed when the
      // present handler ends.
      std::make_shared<PageConnection>(server_, std::move(stream_), server_.NewId())->Accept(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      keep_alive_ = false;
      Response response = Plain(http::status::method_not_allowed, "only GET\n");
      response.set(http::field::allow, "GET, HEAD");
      return Reply(std::move(response), request.method() == http::verb::head);
    }
    const bool head = request.method() == http::verb::head;
    if (target == "/trace.jsonl") return SendTrace(head);
    if (target == "/run.vcd") return SendDownload(Download::kWaveform, "run.vcd", "text/plain; charset=utf-8", head);
    if (target == "/picture.svg") return SendDownload(Download::kPicture, "", "image/svg+xml", head);
    if (target == "/scenario.yaml") {
      return SendDownload(Download::kRecordedScenario, "hand-test.yaml", "text/yaml; charset=utf-8", head);
    }
    const Asset* asset = FindAsset(target);
    if (asset == nullptr) return Reply(Plain(http::status::not_found, "not found\n"), head);
    Response response{http::status::ok, 11};
    response.set(http::field::content_type, std::string(ContentType(asset->path)));
    response.body() = std::string(asset->bytes);
    Reply(std::move(response), head);
  }

  // Served straight from the run's file on this thread, without asking the simulator. The shared
  // pointer keeps the file when a new run replaces this one halfway through.
  void SendTrace(bool head) {
    const std::shared_ptr<const RunInfo> run = server_.run();
    if (!run || !run->trace) return Reply(Plain(http::status::service_unavailable, "no run yet\n"), head);
    // Taken once, so the length and the line count describe the same beginning of the file even if
    // more is written while it is being sent.
    const SharedFile::Extent extent = run->trace->extent();
    if (run->trace->failed()) {
      return Reply(Plain(http::status::internal_server_error, "the run's trace could not be kept\n"), head);
    }
    auto response = std::make_shared<FileResponse>(http::status::ok, 11);
    response->set(http::field::content_type, "application/x-ndjson");
    response->set("X-Leader-Run", std::to_string(run->id));
    response->set("X-Leader-Lines", std::to_string(extent.lines));
    SendFile(std::move(response), run->trace, extent.bytes, head);
  }

  // -- a file's first bytes, read and sent a chunk at a time: a long run's trace or
  // waveform is never held in memory whole.
  using FileResponse = http::response<http::buffer_body>;
  // What one file answer needs until its last write has ended, held by the write's handler. The
  // serializer refers to *response and the body points into chunk, so neither may be replaced or
  // changed while a write is pending.
  struct FileSend {
    std::shared_ptr<FileResponse> response;
    std::optional<http::response_serializer<http::buffer_body>> serializer;
    std::shared_ptr<const SharedFile> file;
    uint64_t size = 0, sent = 0;
    std::string chunk;
  };
  static constexpr uint64_t kFileChunk = 256 * 1024;

  void SendFile(std::shared_ptr<FileResponse> response, std::shared_ptr<const SharedFile> file, uint64_t size, bool head) {
    SetCommonFields(*response);
    response->content_length(size);
    auto send = std::make_shared<FileSend>();
    send->response = std::move(response);
    send->file = std::move(file);
    send->size = head ? 0 : size;  // a HEAD gets the length of the body a GET would get, and no body
    send->serializer.emplace(*send->response);
    NextChunk(std::move(send));
  }

  // Sends one chunk and is called again for the next. A file of 614400 bytes goes as 262144,
  // 262144 and 90112, with `more` true, true and false. With size 0 (an empty file or a HEAD) a
  // single pass sends just the header.
  void NextChunk(std::shared_ptr<FileSend> send) {
    const uint64_t n = std::min(kFileChunk, send->size - send->sent);
    if (n > 0 && !send->file->ReadAt(send->sent, n, send->chunk)) {
      // The status has gone out already: all that is left is to cut the answer short.
      keep_alive_ = false;
      beast::error_code ec;
      stream_.socket().close(ec);
      return;
    }
    send->response->body().data = n > 0 ? send->chunk.data() : nullptr;
    send->response->body().size = n;
    send->response->body().more = send->sent + n < send->size;
    // Renewed for each chunk: the limit is on a client that stops reading, not on the length of
    // the whole download.
    stream_.expires_after(kHttpTimeout);
    http::async_write(stream_, *send->serializer, [self = shared_from_this(), send, n](beast::error_code ec, size_t) {
      // With a buffer_body this code means that the chunk has gone out and the next is wanted; it
      // is no failure. `sent` moves only here, after the chunk was written.
      if (ec == http::error::need_buffer) {
        send->sent += n;
        return self->NextChunk(send);
      }
      if (ec || !self->keep_alive_) return self->Shut();
      self->Read();
    });
  }

  // Made by the simulator's thread between two slices of the run, then sent from here.
  void SendDownload(Download what, std::string file_name, std::string type, bool head) {
    auto self = shared_from_this();
    server_.hub().Push({0, DownloadRequest{what, [self, file_name, type, head](DownloadReply reply) {
                          net::post(self->server_.io(), [self, reply = std::move(reply), file_name, type, head] {
                            if (!reply.ok) {
                              return self->Reply(self->Plain(http::status::service_unavailable, reply.body + "\n"), head);
                            }
                            if (reply.file) {
                              auto response = std::make_shared<FileResponse>(http::status::ok, 11);
                              response->set(http::field::content_type, type);
                              if (!file_name.empty()) {
                                response->set(http::field::content_disposition, "attachment; filename=\"" + file_name + "\"");
                              }
                              return self->SendFile(std::move(response), reply.file, reply.size, head);
                            }
                            Response response{http::status::ok, 11};
                            response.set(http::field::content_type, type);
                            if (!file_name.empty()) {
                              response.set(http::field::content_disposition, "attachment; filename=\"" + file_name + "\"");
                            }
                            response.body() = std::move(reply.body);
                            self->Reply(std::move(response), head);
                          });
                        }}});
  }

  // keep_alive_ must have its final value before this is called, as the header tells the client
  // what the write's handler will do. Answers are not to be cached, because the same path gives
  // other content as the run moves on. The policy lets the page load and connect only to this
  // server, and lets no other page frame it.
  template <class Body>
  void SetCommonFields(http::response<Body>& response) const {
    response.set(http::field::server, "leader-sim");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; frame-ancestors 'none'; "
                 "base-uri 'none'; form-action 'none'");
    response.keep_alive(keep_alive_);
  }

  void Reply(Response response, bool head = false) {
    SetCommonFields(response);
    response.prepare_payload();
    if (head) response.body().clear();  // the length stays that of the body a GET would get
    // Held by the handler, because async_write reads from the response until it completes.
    auto shared = std::make_shared<Response>(std::move(response));
    http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, size_t) {
      if (ec || !self->keep_alive_) return self->Shut();
      self->Read();
    });
  }

  // Ends only the sending side, so the client can still read the answer to its end; the socket
  // itself closes with the object. An error is ignored, as the peer may have gone already.
  void Shut() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  WebServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  bool keep_alive_ = false;
};

// -- the server --------------------------------------------------------------------------------

bool WebServer::Impl::Listen(std::string& error) {
  boost::system::error_code ec;
  const net::ip::address address = net::ip::make_address(options_.address, ec);
  if (ec) {
    error = "--web: not an IP address: " + options_.address;
    return false;
  }
  const tcp::endpoint endpoint(address, options_.port);
  const std::string where = (address.is_v6() ? "[" + options_.address + "]" : options_.address) + ":" +
                            std::to_string(options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  // Lets a restarted simulator bind the port while old connections to it still linger in
  // TIME_WAIT.
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "--web: cannot listen on " + where + ": " + ec.message();
    return false;
  }
  bound_ = address;
  // Read back from the socket, because with port 0 the system has chosen it; HostAllowed compares
  // against this value.
  port_ = acceptor_.local_endpoint().port();
  char name[256] = {};
  // The length passed is one short of the zeroed buffer, so the name ends in a zero even if it was
  // truncated.
  if (gethostname(name, sizeof name - 1) == 0) hostname_ = Lower(name);
  return true;
}

void WebServer::Impl::Accept() {
  acceptor_.async_accept(io_, [this](beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor completes this wait with an error; without the test the handler would
    // go on accepting on a closed socket. Any other error costs only that one connection, and
    // accepting continues.
    if (stopped_) return;
    if (!ec) std::make_shared<HttpConnection>(*this, std::move(socket))->Start();
    Accept();
  });
}

// Called from another thread, so the work is posted. stopped_ is set first, then the acceptor and
// the frame timer are ended and the pages told. The loop over pages_ is not disturbed by Leave,
// since the handlers of async_close run later.
void WebServer::Impl::Stop() {
  net::post(io_, [this] {
    stopped_ = true;
    beast::error_code ec;
    acceptor_.close(ec);
    frame_timer_.cancel();
    for (auto& [id, weak] : pages_) {
      if (const auto page = weak.lock()) page->Close(websocket::close_code::going_away, "leader-sim stopped");
    }
    // The closing handshakes get a moment; then the loop stops whatever is left.
    frame_timer_.expires_after(std::chrono::milliseconds(200));
    // Stopping the loop drops whatever is still pending, such as a page that never answers the
    // close, so the join in WebServer::Stop returns.
    frame_timer_.async_wait([this](beast::error_code) { io_.stop(); });
  });
}

// Accepts "localhost:8080" or "[::1]:8080" when the port is 8080. The port must be there and match
// as text. Loopback names pass whatever the bound address; another literal address passes if it is
// the bound one, or if the server listens on every address.
bool WebServer::Impl::HostAllowed(std::string_view host) const {
  // "name:port", "[v6]:port"
  const size_t colon = host.rfind(':');
  // In "[::1]" without a port the last colon lies inside the brackets, and must not be taken for
  // the port's.
  if (colon == std::string_view::npos || (host.find(']') != std::string_view::npos && colon < host.find(']'))) return false;
  if (host.substr(colon + 1) != std::to_string(port_)) return false;
  std::string name = Lower(host.substr(0, colon));
  if (name == "localhost" || name == "127.0.0.1" || name == "[::1]") return true;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  boost::system::error_code ec;
  const net::ip::address literal = net::ip::make_address(name, ec);
  if (!ec && (literal == bound_ || bound_.is_unspecified())) return true;
  // Reached by the machine's name only when listening on every address.
  return bound_.is_unspecified() && !hostname_.empty() && name == hostname_;
}

bool WebServer::Impl::OriginAllowed(std::string_view origin, std::string_view host) const {
  return Lower(origin) == "http://" + Lower(host);
}

// A page that joins when nobody drives gets the controls at once; later ones only watch until they
// take them.
void WebServer::Impl::Join(const std::shared_ptr<PageConnection>& page) {
  pages_[page->id()] = page;
  if (driver_ == 0) driver_ = page->id();
  Broadcast(std::make_shared<const std::string>(ControlMessage()));
}

void WebServer::Impl::Leave(uint64_t id) {
  // A page whose handshake failed, or that has left already, is not in the map and changes
  // nothing.
  if (pages_.erase(id) == 0) return;
  if (driver_ == id) {
    // Pushed before the handover, so the hub holds the old driver's departure ahead of any command
    // from the next.
    hub_.Push({id, DriverLeft{}});
    Handover();
  }
  Broadcast(std::make_shared<const std::string>(ControlMessage()));
}

// Gives the controls to the page that has been here longest, or to nobody. Leave has erased the
// old driver by now, so it cannot be chosen again.
void WebServer::Impl::Handover() {
  driver_ = 0;
  for (const auto& [id, weak] : pages_) {
    if (!weak.expired()) {
      driver_ = id;
      break;
    }
  }
}

std::string WebServer::Impl::ControlMessage() const {
  return R"({"type":"control","driver":)" + std::to_string(driver_) + R"(,"pages":)" + std::to_string(pages_.size()) + "}";
}

void WebServer::Impl::Command(uint64_t id, PageCommand command) {
  // Settled here and not passed on; the simulator only learns that the old driver left. If page 3
  // takes over from page 1, the hub gets DriverLeft for 1, then the commands of 3. Asking for
  // controls already held does nothing.
  if (std::holds_alternative<TakeControl>(command)) {
    if (driver_ != id) {
      if (driver_ != 0) hub_.Push({driver_, DriverLeft{}});
      driver_ = id;
      Broadcast(std::make_shared<const std::string>(ControlMessage()));
    }
    return;
  }
  if (id != driver_) {
    const auto it = pages_.find(id);
    if (const auto page = it == pages_.end() ? nullptr : it->second.lock()) {
      page->Send(std::make_shared<const std::string>(
          R"({"type":"refused","why":"another page drives the board: take the controls first"})"));
    }
    return;
  }
  hub_.Push({id, std::move(command)});
}

// The run's JSON, the status and the expectations are pasted in as they are, so each must be a
// complete JSON value. The page gets the position to go on from, not the earlier records, which
// /trace.jsonl has.
std::string WebServer::Impl::Hello(uint64_t id, bool resync) const {
  std::string hello = R"({"type":"hello","resync":)" + std::string(resync ? "true" : "false") +
                      R"(,"you":)" + std::to_string(id) + R"(,"driver":)" + std::to_string(driver_) +
                      R"(,"pages":)" + std::to_string(pages_.size());
  if (run_) {
    hello += R"(,"run_id":)" + std::to_string(run_->id) + R"(,"run":)" + run_->json;
  } else {
    hello += R"(,"run_id":0,"run":null)";
  }
  // console_at is where the open line starts, in raw console bytes and not in the longer UTF-8
  // text: with 1000 bytes sent, 12 of them in the open line, it is 988.
  hello += R"(,"seq":)" + std::to_string(records_sent_) + R"(,"console_at":)" +
           std::to_string(console_sent_ - console_partial_.size()) + R"(,"console_partial":)" +
           sim::trace::JsonQuoted(BytesAsText(console_partial_)) + R"(,"status":)" + status_ +
           R"(,"expectations":)" + expectations_ + "}";
  return hello;
}

// The pages share one string rather than copies. No page leaves the map during the loop, as Send
// only starts writes whose handlers run later.
void WebServer::Impl::Broadcast(const std::shared_ptr<const std::string>& message) {
  for (const auto& [id, weak] : pages_) {
    if (const auto page = weak.lock()) page->Send(message);
  }
}

void WebServer::Impl::Tick() {
  if (stopped_) return;
  Chunk chunk = hub_.TakeChunk();
  // The counters go back to zero and the new status is stored before the hellos are made, since
  // Hello reads them. What the hello has delivered is then cleared from the chunk, so the frame
  // below does not repeat it; records and console bytes follow from position 0.
  if (chunk.new_run) {
    run_ = chunk.new_run;
    records_sent_ = 0;
    console_sent_ = 0;
    console_partial_.clear();
    expectations_ = "[]";
    if (!chunk.status.empty()) status_ = chunk.status;
    if (!chunk.expectations.empty()) expectations_ = chunk.expectations;
    for (const auto& [id, weak] : pages_) {
      if (const auto page = weak.lock()) page->Send(std::make_shared<const std::string>(Hello(id, true)));
    }
    chunk.status.clear();
    chunk.expectations.clear();
  }
  const bool news = !chunk.records.empty() || !chunk.console.empty() || !chunk.status.empty() ||
                    !chunk.expectations.empty() || !chunk.notices.empty();
  // Every frame carries its run's id, so none is made before a run is known.
  if (news && run_) {
    // A frame holds at most kMaxFrameBytes of records (a run at full speed makes a few
    // kilobytes a frame; a burst is cut into several); the rest rides on the last.
    size_t next = 0;
    // A do loop, because a chunk with only console bytes or a status still needs one frame.
    do {
      std::string frame = R"({"type":"frame","run_id":)" + std::to_string(run_->id) + R"(,"seq":)" +
                          std::to_string(records_sent_) + R"(,"records":[)";
      const size_t first = next;
      // The test next == first guarantees progress: a record larger than the bound goes alone.
      // Three records of 200 KB make two frames, the first two together and then the third, which
      // also carries the console and the status.
      for (; next < chunk.records.size() && (next == first || frame.size() < kMaxFrameBytes); ++next) {
        if (next > first) frame += ',';
        frame += chunk.records[next];
      }
      records_sent_ += next - first;
      frame += "]";
      if (next == chunk.records.size()) {
        frame += R"(,"console_at":)" + std::to_string(console_sent_) + R"(,"console":)" +
                 sim::trace::JsonQuoted(BytesAsText(chunk.console));
        if (!chunk.status.empty()) frame += R"(,"status":)" + chunk.status;
        if (!chunk.expectations.empty()) frame += R"(,"expectations":)" + chunk.expectations;
        if (!chunk.notices.empty()) {
          frame += R"(,"notices":[)";
          for (size_t i = 0; i < chunk.notices.size(); ++i) {
            frame += (i > 0 ? "," : "") + sim::trace::JsonQuoted(chunk.notices[i]);
          }
          frame += "]";
        }
      } else {
        frame += R"(,"console_at":)" + std::to_string(console_sent_) + R"(,"console":"")";
      }
      frame += "}";
      // With no page open nothing is sent, but the counters below still move, so a page that joins
      // later gets the right position.
      if (!pages_.empty()) Broadcast(std::make_shared<const std::string>(std::move(frame)));
    } while (next < chunk.records.size());
    // Advanced after the frames, whose console_at is the position of the chunk's first byte.
    console_sent_ += chunk.console.size();
    // Keeps what follows the last line end: "ab" open, then "c\nde" leaves "de", and a further "f"
    // makes it "def".
    if (const size_t line_end = chunk.console.rfind('\n'); line_end != std::string::npos) {
      console_partial_ = chunk.console.substr(line_end + 1);
    } else {
      console_partial_ += chunk.console;
    }
    if (console_partial_.size() > kMaxConsolePartial) console_partial_.erase(0, console_partial_.size() - kMaxConsolePartial);
    // An empty text means no change, so the last one known stays for the hellos to come.
    if (!chunk.status.empty()) status_ = std::move(chunk.status);
    if (!chunk.expectations.empty()) expectations_ = std::move(chunk.expectations);
  }
  // Set only when the work is done, so two ticks never overlap and a slow one delays the next.
  frame_timer_.expires_after(options_.frame);
  frame_timer_.async_wait([this](beast::error_code ec) {
    if (!ec) Tick();
  });
}

// -- the public face -----------------------------------------------------------------------------

std::unique_ptr<WebServer> WebServer::Start(const ServerOptions& options, WebHub& hub, std::string& error) {
  auto impl = std::make_unique<Impl>(options, hub);
  if (!impl->Listen(error)) return nullptr;
  Impl* running = impl.get();
  impl->thread_ = std::thread([running] { running->Run(); });
  return std::unique_ptr<WebServer>(new WebServer(std::move(impl)));
}

WebServer::WebServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebServer::~WebServer() { Stop(); }

// May be called again, as the destructor does after an explicit Stop: once joined, the thread is
// no longer joinable. It waits for the pages' closing, and must not be called from the server's
// own thread, which cannot join itself.
void WebServer::Stop() {
  if (!impl_ || !impl_->thread_.joinable()) return;
  impl_->Stop();
  impl_->thread_.join();
}

// Both read values that Listen set before the thread started and that do not change afterwards, so
// other threads need no lock.
uint16_t WebServer::port() const { return impl_->port(); }
std::string WebServer::url() const { return impl_->url(); }

}  // namespace leader_sim::web
