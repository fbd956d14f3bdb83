// The page's server alone, with a stand-in for the simulator publishing records: the
// page's messages read strictly; malformed, oversized or binary ones close only that
// page's connection, with the reason, while another page goes on; fifty pages coming
// and going at once; another site's page refused; a page that stops reading dropped
// behind and resynced while the publisher and the other pages go on; the port in use;
// and leader-sim itself under a page that types faster than the console line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "page_client.h"
#include "run_leader_sim.h"
#include "web/page_command.h"
#include "web/web_hub.h"
#include "web/web_server.h"

namespace {

using Json = nlohmann::json;
using web_test::Page;
using namespace leader_sim::web;

// -- the page's messages ---------------------------------------------------------------------

TEST(PageCommand, ReadsEachKindOfMessage) {
  const auto pace = ParsePageCommand(R"({"type":"pace","pace":"10x"})");
  ASSERT_TRUE(pace.command) << pace.error;
  EXPECT_EQ(std::get<SetPace>(*pace.command).pace, Pace::kTenfold);
  const auto press = ParsePageCommand(R"({"type":"button","button":"load","down":true,"bounce_ms":2.5})");
  ASSERT_TRUE(press.command) << press.error;
  EXPECT_EQ(std::get<ButtonChange>(*press.command).bounce_ns, 2'500'000u);
  const auto sweep = ParsePageCommand(R"({"type":"sweep","hz":909,"dropout":0.2,"dwell_ms":300})");
  ASSERT_TRUE(sweep.command) << sweep.error;
  EXPECT_EQ(std::get<Sweep>(*sweep.command).beacon, (sim::scenario::Beacon{909, 0, 0.2}));
  EXPECT_EQ(std::get<Sweep>(*sweep.command).dwell_ns, 300'000'000u);
  const auto keys = ParsePageCommand(R"({"type":"keys","bytes":[113,13,0,255]})");
  ASSERT_TRUE(keys.command) << keys.error;
  EXPECT_EQ(std::get<TypeKeys>(*keys.command).bytes, std::string("q\r\0\xFF", 4));
  const auto follower = ParsePageCommand(R"({"type":"follower","answer":4,"count":3})");
  ASSERT_TRUE(follower.command) << follower.error;
  EXPECT_EQ(std::get<FollowerAnswerChange>(*follower.command).answer, (sim::scenario::FollowerAnswer{4, 3}));
  for (const char* bare : {R"({"type":"take"})", R"({"type":"reset"})", R"({"type":"demo"})", R"({"type":"restart"})",
                           R"({"type":"step","by":"spi"})", R"({"type":"beacon","hz":0})",
                           R"({"type":"follower","mode":"garbage"})", R"({"type":"load","name":"a.yaml","text":"x"})"}) {
    EXPECT_TRUE(ParsePageCommand(bare).command) << bare;
  }
}

TEST(PageCommand, RefusesWhatIsNotAMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "not JSON"},
      {"{\"type\":\"pace\"", "not JSON"},
      {"[1,2]", "a JSON object"},
      {R"({"pace":"1x"})", "needs a \"type\""},
      {R"({"type":7})", "needs a \"type\""},
      {R"({"type":"warp"})", "unknown message type"},
      {R"({"type":"pace","pace":"2x"})", "no such value"},
      {R"({"type":"pace","pace":"1x","speed":2})", "unknown field \"speed\""},
      {R"({"type":"button","button":"dunk"})", "missing field \"down\""},
      {R"({"type":"button","button":"dunk","down":1})", "true or false"},
      {R"({"type":"button","button":"dunk","down":true,"bounce_ms":101})", "out of range"},
      {R"({"type":"beacon","hz":-1})", "out of range"},
      {R"({"type":"beacon","hz":3333,"jitter":0.6})", "out of range"},
      {R"({"type":"beacon","hz":"3333"})", "must be a number"},
      {R"({"type":"sweep","hz":0,"dwell_ms":100})", "above 0"},
      {R"({"type":"follower","answer":256})", "out of range"},
      {R"({"type":"follower","answer":4,"mode":"silent"})", "not both"},
      {R"({"type":"keys","bytes":[]})", "a list of 1 to"},
      {R"({"type":"keys","bytes":[300]})", "numbers 0 to 255"},
      {R"({"type":"keys","bytes":[-1]})", "numbers 0 to 255"},
      {R"({"type":"keys","bytes":"q"})", "a list of 1 to"},
      {R"({"type":"load","name":"a.yaml"})", "missing field \"text\""},
  };
  for (const auto& [text, why] : cases) {
    const ParsedCommand parsed = ParsePageCommand(text);
    EXPECT_FALSE(parsed.command) << text;
    EXPECT_NE(parsed.error.find(why), std::string::npos) << text << ": " << parsed.error;
  }
  std::string list;
  for (size_t i = 0; i <= kMaxKeys; ++i) list += i == 0 ? "1" : ",1";
  EXPECT_FALSE(ParsePageCommand(R"({"type":"keys","bytes":[)" + list + "]}").command);
}

// The status of the answer to a WebSocket upgrade with this Origin ("none": none) and Host.
int UpgradeStatus(uint16_t port, const std::string& origin, const std::string& host) {
  return Page().Open(port, origin, host.empty() ? "-" : host);
}

// The server on a free port, and a stand-in for the simulator's thread: it publishes a
// record every millisecond or so and keeps what the pages asked for.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = WebServer::Start({}, hub_, error);
    ASSERT_TRUE(server_) << error;
    auto run = std::make_shared<RunInfo>();
    run->id = 1;
    run->json = R"({"name":"stand-in"})";
    run->trace = SharedFile::Create(error);
    ASSERT_TRUE(run->trace) << error;
    trace_ = run->trace;
    hub_.BeginRun(run);
    simulator_ = std::thread([this] {
      uint64_t n = 0;
      while (!stop_) {
        Publish(R"({"t":0,"kind":"spi","mosi":255,"miso":)" + std::to_string(n++ % 256) + "}", 1);
        if (big_.exchange(false)) Publish(R"({"t":0,"kind":"console","text":")" + std::string(1000, 'a') + R"("})", 2000);
        for (Incoming& incoming : hub_.Take(std::chrono::milliseconds(1))) {
          if (std::holds_alternative<PageCommand>(incoming.what)) ++commands_;
          // The waveform, as the run answers it: from its file, as it stands.
          if (auto* request = std::get_if<DownloadRequest>(&incoming.what); request && request->what == Download::kWaveform) {
            request->reply({true, "", waveform_, kWaveformBytes});
          }
        }
      }
    });
  }
  void TearDown() override {
    stop_ = true;
    if (simulator_.joinable()) simulator_.join();
    server_.reset();
  }
  // Tests publish beside the stand-in simulator; the trace file has one writer, so they
  // take turns.
  void Publish(const std::string& line, int copies) {
    std::vector<std::string> lines(static_cast<size_t>(copies), line);
    std::string spool;
    for (const std::string& one : lines) spool += one + "\n";
    std::lock_guard turn(publishing_);
    trace_->Append(spool, lines.size());
    hub_.Publish(std::move(lines), "x");
  }
  uint16_t port() const { return server_->port(); }

  WebHub hub_;
  std::unique_ptr<WebServer> server_;
  std::shared_ptr<SharedFile> trace_;
  static constexpr uint64_t kWaveformBytes = 700'000;  // a few chunks
  std::shared_ptr<SharedFile> waveform_;
  std::thread simulator_;
  std::mutex publishing_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> big_{false};
  std::atomic<int> commands_{0};
};

TEST_F(WebServerTest, AMalformedMessageClosesThatPageWithTheReasonAndNothingElse) {
  Page driver;
  ASSERT_EQ(driver.Open(port()), 101);
  const std::optional<Json> hello = driver.ReadUntil("hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["driver"], (*hello)["you"]);  // the first page drives

  struct Bad {
    std::string text;
    bool binary;
    uint16_t code;
    const char* why;
  };
  const Bad flood[] = {
      {"not json", false, 1008, "malformed message: not JSON"},
      {R"({"type":"pace","pace":"2x"})", false, 1008, "no such value"},
      {R"({"type":"keys","bytes":[300]})", false, 1008, "numbers 0 to 255"},
      {"[]", false, 1008, "a JSON object"},
      {"\x01\x02", true, 1003, "binary messages"},
      {std::string(kMaxMessageBytes + 1, ' '), false, 1009, "message larger than"},
  };
  std::atomic<int> closed_as_expected{0};
  std::vector<std::thread> flooders;
  constexpr int kRounds = 8;
  for (int t = 0; t < 4; ++t) {
    flooders.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        for (const Bad& bad : flood) {
          Page page;
          if (page.Open(port()) != 101 || !page.ReadUntil("hello")) continue;
          page.Send(bad.text, bad.binary);
          if (page.ReadUntil("never") || page.code() != bad.code) continue;
          if (page.reason().find(bad.why) == std::string::npos) continue;
          ++closed_as_expected;
        }
      }
    });
  }
  for (std::thread& flooder : flooders) flooder.join();
  EXPECT_EQ(closed_as_expected, 4 * kRounds * static_cast<int>(std::size(flood)));
  EXPECT_EQ(commands_, 0);  // none of it reached the run

  // The first page still drives and hears the run; its commands reach the simulator.
  std::optional<Json> frame = driver.ReadUntil("frame");
  ASSERT_TRUE(frame);
  ASSERT_TRUE(driver.Send(R"({"type":"pace","pace":"max"})"));
  for (int i = 0; i < 3000 && commands_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(commands_, 1);
}

TEST_F(WebServerTest, FiftyPagesComeAndGoWhileTheRunGoesOn) {
  std::atomic<int> heard{0};
  std::vector<std::thread> pages;
  for (int i = 0; i < 50; ++i) {
    pages.emplace_back([&, i] {
      Page page;
      if (page.Open(port()) != 101) return;
      const std::optional<Json> hello = page.ReadUntil("hello");
      const std::optional<Json> frame = page.ReadUntil("frame");
      if (hello && frame && (*frame)["records"].size() > 0) ++heard;
      i % 2 == 0 ? page.Close() : page.Drop();  // half leave politely, half vanish
    });
  }
  for (std::thread& page : pages) page.join();
  EXPECT_EQ(heard, 50);

  // The page that comes last is alone, and drives.
  Page last;
  ASSERT_EQ(last.Open(port()), 101);
  std::optional<Json> hello = last.ReadUntil("hello");
  ASSERT_TRUE(hello);
  int pages_open = (*hello)["pages"];
  for (int i = 0; i < 200 && pages_open != 1; ++i) {
    const std::optional<Json> control = last.ReadUntil("control");
    ASSERT_TRUE(control);
    pages_open = (*control)["pages"];
  }
  EXPECT_EQ(pages_open, 1);
  ASSERT_TRUE(last.Send(R"({"type":"reset"})"));
  for (int i = 0; i < 3000 && commands_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(commands_, 1);
}

TEST_F(WebServerTest, OnePageDrivesUntilAnotherTakesTheControls) {
  Page first, second;
  ASSERT_EQ(first.Open(port()), 101);
  const std::optional<Json> first_hello = first.ReadUntil("hello");
  ASSERT_EQ(second.Open(port()), 101);
  const std::optional<Json> second_hello = second.ReadUntil("hello");
  ASSERT_TRUE(first_hello && second_hello);
  EXPECT_EQ((*second_hello)["driver"], (*first_hello)["you"]);
  // A watcher's command is refused, and not taken as malformed: its page stays open.
  ASSERT_TRUE(second.Send(R"({"type":"reset"})"));
  const std::optional<Json> refused = second.ReadUntil("refused");
  ASSERT_TRUE(refused);
  EXPECT_NE((*refused)["why"].get<std::string>().find("take the controls"), std::string::npos);
  EXPECT_EQ(commands_, 0);
  // Taken: everyone is told, and the new driver's commands go through, the old one's not.
  ASSERT_TRUE(second.Send(R"({"type":"take"})"));
  std::optional<Json> control = first.ReadUntil("control");
  while (control && (*control)["driver"] != (*second_hello)["you"]) control = first.ReadUntil("control");
  ASSERT_TRUE(control);
  ASSERT_TRUE(first.Send(R"({"type":"reset"})"));
  ASSERT_TRUE(first.ReadUntil("refused"));
  ASSERT_TRUE(second.Send(R"({"type":"reset"})"));
  for (int i = 0; i < 3000 && commands_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(commands_, 1);
  // The driver leaves: the control passes to the page that is left.
  second.Close();
  control = first.ReadUntil("control");
  while (control && (*control)["driver"] != (*first_hello)["you"]) control = first.ReadUntil("control");
  EXPECT_TRUE(control);
}

TEST_F(WebServerTest, AnotherSitesPageIsRefused) {
  const std::string p = std::to_string(port());
  const std::string own = "127.0.0.1:" + p;
  struct Case {
    std::string origin, host;
    int status;
  };
  const Case cases[] = {
      {"http://" + own, own, 101},
      {"http://localhost:" + p, "localhost:" + p, 101},
      {"none", own, 101},  // no browser: no Origin to check
      {"http://evil.example", own, 403},
      {"http://evil.example:" + p, own, 403},
      {"null", own, 403},
      {"https://" + own, own, 403},
      // A name of another site resolved to this machine: its own origin, but not our host.
      {"http://evil.example:" + p, "evil.example:" + p, 421},
      {"http://" + own, "127.0.0.1:1", 421},
      {"http://" + own, "", 421},
  };
  for (const Case& c : cases) EXPECT_EQ(UpgradeStatus(port(), c.origin, c.host), c.status) << c.origin << " " << c.host;
}

TEST_F(WebServerTest, APageThatStopsReadingIsResyncedAndHoldsUpNobody) {
  Page slow;
  ASSERT_EQ(slow.Open(port()), 101);
  ASSERT_TRUE(slow.ReadUntil("hello"));
  Page reader;
  ASSERT_EQ(reader.Open(port()), 101);
  ASSERT_TRUE(reader.ReadUntil("hello"));
  std::atomic<bool> gap{false};
  std::atomic<uint64_t> read_records{0};
  std::atomic<bool> done{false};
  std::thread reading([&] {
    uint64_t next = 0;
    bool first = true;
    while (!done) {
      const std::optional<Json> message = reader.Read();
      if (!message) return;
      if ((*message)["type"] == "hello") gap = true;  // a resync: it was dropped behind
      if ((*message)["type"] != "frame") continue;
      const uint64_t seq = (*message)["seq"];
      if (!first && seq != next) gap = true;
      first = false;
      next = seq + (*message)["records"].size();
      read_records = next;
    }
  });
  // Far more than a page may have queued (40 MB), while the slow page reads nothing; the
  // reading page keeps up with it, batch by batch.
  const std::string record = R"({"t":0,"kind":"console","text":")" + std::string(1000, 'a') + R"("})";
  for (int i = 0; i < 40; ++i) {
    Publish(record, 1000);
    const uint64_t published = trace_->lines();
    // Bounded only so that a fault ends the test; a loaded machine may take seconds.
    for (int wait = 0; wait < 60000 && read_records < published && !gap; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(read_records, published) << "batch " << i;  // the other page had all of it, in order
    if (read_records < published) break;
  }
  EXPECT_FALSE(gap);
  done = true;
  reader.Close();
  reading.join();
  // The slow page, reading at last, is told to fetch the run afresh.
  bool resynced = false;
  for (int i = 0; i < 100000 && !resynced; ++i) {
    const std::optional<Json> message = slow.Read();
    ASSERT_TRUE(message);
    resynced = (*message)["type"] == "hello" && (*message)["resync"] == true;
  }
  EXPECT_TRUE(resynced);
}

// Files are sent from the file a chunk at a time, never read whole: the trace as far as it
// has whole lines while the run goes on writing it, the waveform as far as the run said.
TEST_F(WebServerTest, TheTraceOfTheRunIsServedWhole) {
  for (int i = 0; i < 3000 && trace_->lines() < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  big_ = true;  // 2 MB more, from the simulator's thread, the one that appends
  for (int i = 0; i < 3000 && trace_->lines() < 2000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Over plain HTTP, as the page fetches it; the server learns of the run at its next frame
  // ("no run yet" until then), as a page does from its hello.
  web_test::HttpAnswer response;
  for (int i = 0; i < 300; ++i) {
    response = web_test::Get(port(), "/trace.jsonl", "127.0.0.1:" + std::to_string(port()));
    if (response.status != 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.at("x-leader-run"), "1");
  const std::string& body = response.body;
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), '\n');
  EXPECT_EQ(static_cast<uint64_t>(std::count(body.begin(), body.end(), '\n')),
            std::stoull(response.headers.at("x-leader-lines")));
  EXPECT_GT(body.size(), 2'000'000u);
  for (size_t at = 0, end; (end = body.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_TRUE(Json::accept(body.substr(at, end - at)));  // whole lines only
  }
}

TEST_F(WebServerTest, TheWaveformIsSentFromItsFile) {
  std::string error;
  waveform_ = SharedFile::Create(error);  // before the request: the simulator's thread answers it from this file
  ASSERT_TRUE(waveform_) << error;
  std::string bytes;
  for (uint64_t i = 0; bytes.size() < kWaveformBytes + 1000; ++i) bytes += "#" + std::to_string(i) + "\n";
  waveform_->Append(bytes, 0);  // more than is sent: the run goes on writing past what it answered
  const web_test::HttpAnswer response = web_test::Get(port(), "/run.vcd", "127.0.0.1:" + std::to_string(port()));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.at("content-length"), std::to_string(kWaveformBytes));
  std::string expected;
  ASSERT_TRUE(waveform_->Read(kWaveformBytes, expected));
  EXPECT_TRUE(response.body == expected) << "the first " << kWaveformBytes << " bytes of the file";
}

TEST(WebServer, APortInUseIsOneLineAndExitStatusTwo) {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof address;
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const uint16_t port = ntohs(address.sin_port);

  WebHub hub;
  std::string error;
  ServerOptions options;
  options.port = port;
  EXPECT_FALSE(WebServer::Start(options, hub, error));
  EXPECT_NE(error.find("in use"), std::string::npos) << error;

  const SimResult result = RunSim("--web " + std::to_string(port));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "leader-sim: --web: cannot listen on 127.0.0.1:" + std::to_string(port) +
                            ": Address already in use\n");
  EXPECT_EQ(RunSim("--web 99999").status, 2);
  EXPECT_EQ(RunSim("--web nowhere:80").status, 2);
  close(taken);
}

// leader-sim --web 0 on the echoing console firmware, its stderr read for the port.
class WebSim {
 public:
  WebSim() {
    int err[2];
    if (pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], STDERR_FILENO);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      close(err[0]);
      execl(LEADER_SIM_EXE, LEADER_SIM_EXE, "--web", "0", "--firmware", LEADER_FIRMWARE_DIR "/fw_console_echo.so",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err[1]);
    std::string& said = said_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string mark = "http://127.0.0.1:";
    while (said.find('\n', said.find(mark) == std::string::npos ? said.size() : said.find(mark)) == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      pollfd p{err[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(err[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<size_t>(n));
    }
    // Kept open to the end: a closed pipe would end leader-sim at its next line (SIGPIPE).
    err_ = err[0];
    const size_t at = said.find(mark);
    if (at != std::string::npos) port_ = static_cast<uint16_t>(std::stoi(said.substr(at + mark.size())));
  }
  ~WebSim() {
    if (pid_ <= 0) {
      close(err_);
      return;
    }
    kill(pid_, SIGINT);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    close(err_);
  }
  uint16_t port() const { return port_; }
  const std::string& said() const { return said_; }  // its standard error up to the port

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  uint16_t port_ = 0;
  std::string said_;
};

// A page that types far faster than the console line carries: what waits stays within the
// bound, the rest is refused, counted and told (in one notice a slice, not one a message),
// and every byte taken reaches the firmware (echoed back), none of the refused ones.
TEST(WebRun, KeysTypedFasterThanTheLineWaitWithinABoundAndTheRestAreRefusedAndCounted) {
  WebSim sim;
  ASSERT_NE(sim.port(), 0) << "no port printed: " << sim.said();
  Page page;
  ASSERT_EQ(page.Open(sim.port()), 101) << sim.said();
  uint64_t echoed = 0, waiting_most = 0, refused = 0, waiting = 1, told = 0;
  bool rx_on = false;
  auto take = [&](const Json& message) {
    if (message.contains("records")) {
      for (const Json& record : message["records"]) {
        const Json line = record.is_string() ? Json::parse(record.get<std::string>()) : record;
        if (line.value("kind", "") != "console") continue;
        const std::string text = line.value("text", "");
        echoed += static_cast<uint64_t>(std::count(text.begin(), text.end(), 'x'));
      }
    }
    if (message.contains("status")) {
      const Json& status = message["status"];
      waiting = status.value("keys_waiting", uint64_t{0});
      waiting_most = std::max(waiting_most, waiting);
      refused = status.value("keys_refused", uint64_t{0});
      rx_on = status.value("rx_on", false);
    }
    if (message.contains("notices")) {
      for (const Json& text : message["notices"]) {
        const std::string said = text;
        if (said.find(" typed bytes refused: ") == std::string::npos) continue;
        told += std::stoull(said);
      }
    }
  };
  // Typed once the receiver is on, so that none wait on it rather than on the line.
  for (int i = 0; i < 2000 && !rx_on; ++i) {
    const std::optional<Json> message = page.Read();
    ASSERT_TRUE(message);
    take(*message);
  }
  ASSERT_TRUE(rx_on);
  constexpr int kMessages = 20;
  const std::string keys = [] {
    std::string list = R"({"type":"keys","bytes":[)";
    for (size_t i = 0; i < kMaxKeys; ++i) list += (i > 0 ? ",120" : "120");  // 'x'
    return list + "]}";
  }();
  for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(page.Send(keys));
  const uint64_t sent = kMessages * kMaxKeys;
  // Until what was taken has gone down the line; then a line break, for the console's
  // record of the line, and until that has been echoed back.
  waiting = 1;
  for (int i = 0; i < 2000 && (refused == 0 || waiting > 0); ++i) {
    const std::optional<Json> message = page.Read();
    ASSERT_TRUE(message);
    take(*message);
  }
  ASSERT_TRUE(page.Send(R"({"type":"keys","bytes":[13,10]})"));
  for (int i = 0; i < 2000 && echoed + refused < sent; ++i) {
    const std::optional<Json> message = page.Read();
    ASSERT_TRUE(message);
    take(*message);
  }
  EXPECT_LE(waiting_most, 4096u + 256u);  // read ahead, and handed to the line
  EXPECT_GT(refused, sent / 2);
  EXPECT_EQ(echoed + refused, sent);
  EXPECT_EQ(told, refused);  // each refused byte told, once
}

}  // namespace
