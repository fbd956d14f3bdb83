// The debugger's side of the emulator as the remote protocol has it: framing and
// checksums, resends, error replies for malformed packets, the bounds of a packet and
// of memory, and one debugger at a time. A scripted client speaks it; no gdb needed.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "sim/board/leader_board.h"
#include "sim/emulator/gdb_server.h"

namespace {

using sim::emulator::GdbLink;
using sim::emulator::GdbServer;
using sim::emulator::GdbSession;
using sim::emulator::PacketReader;

const std::string kImage = std::string(LEADER_TARGET_IMAGE_DIR) + "/leader.elf";

std::string Frame(const std::string& payload) {
  unsigned sum = 0;
  for (const unsigned char c : payload) sum += c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  return "$" + payload + tail;
}

// The reader's events for a byte stream, one letter each: P(payload), B bad checksum,
// + and - acknowledgements, C Ctrl-C; L for a packet too long to keep.
std::string Events(const std::string& bytes) {
  PacketReader reader;
  std::string events;
  for (const char byte : bytes) {
    switch (reader.Feed(byte)) {
      case PacketReader::Event::kNone: break;
      case PacketReader::Event::kPacket: events += reader.too_long() ? "L" : "P(" + reader.packet() + ")"; break;
      case PacketReader::Event::kBadChecksum: events += "B"; break;
      case PacketReader::Event::kAck: events += "+"; break;
      case PacketReader::Event::kNak: events += "-"; break;
      case PacketReader::Event::kInterrupt: events += "C"; break;
    }
  }
  return events;
}

TEST(GdbPackets, FramingAndChecksums) {
  const std::string too_long(PacketReader::kMaxPacket + 1, 'm');
  const struct {
    std::string bytes;
    std::string events;
  } cases[] = {
      {Frame("g"), "P(g)"},
      {"$g#00", "B"},
      {"$g#6G", "B"},  // not a hex digit
      {"+-\x03" + Frame("?"), "+-CP(?)"},
      {"noise between packets" + Frame("s"), "P(s)"},
      {"$g#6" + Frame("?"), "B"},  // the checksum is the two bytes after '#', whatever they are
      {"$gar$" + Frame("?").substr(1), "P(?)"},  // a packet cut short: the next '$' starts afresh
      {Frame(std::string(PacketReader::kMaxPacket, 'x')), "P(" + std::string(PacketReader::kMaxPacket, 'x') + ")"},
      {Frame(too_long), "L"},
      {Frame("m0,4") + Frame("m4,4"), "P(m0,4)P(m4,4)"},
      {"$\x03#03", "P(\x03)"},  // inside a packet 0x03 is data
  };
  for (const auto& c : cases) EXPECT_EQ(Events(c.bytes), c.events) << c.bytes.substr(0, 40);
}

// A scripted debugger: each chunk is what one read returns; once they are spent, a
// read that waits finds the debugger gone, one that does not finds nothing yet.
class ScriptedLink final : public GdbLink {
 public:
  explicit ScriptedLink(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}
  ssize_t Receive(char* buffer, size_t size, bool wait) override {
    if (chunks_.empty()) return wait ? -1 : 0;
    std::string& chunk = chunks_.front();
    const size_t n = std::min(size, chunk.size());
    chunk.copy(buffer, n);
    chunk.erase(0, n);
    if (chunk.empty()) chunks_.pop_front();
    return static_cast<ssize_t>(n);
  }
  bool Send(std::string_view bytes) override {
    sent.append(bytes);
    return true;
  }
  std::string sent;

 private:
  std::deque<std::string> chunks_;
};

class GdbSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    board_ = sim::LeaderBoard::CreateFromImage(kImage, {}, error);
    ASSERT_NE(board_, nullptr) << error;
  }
  // What the stub sends for the chunks, with the run ending at `end_ns`.
  std::string Talk(std::deque<std::string> chunks, uint64_t end_ns = 20 * sim::kMs) {
    ScriptedLink link(std::move(chunks));
    GdbSession(link, *board_->emulator(), [&] {
      board_->RunUntil(std::min(end_ns, board_->now_ns() + sim::kMs));
      return board_->now_ns() < end_ns;
    }).Run();
    return link.sent;
  }
  std::string Reply(const std::string& payload) { return "+" + Frame(payload); }

  std::unique_ptr<sim::LeaderBoard> board_;
};

TEST_F(GdbSessionTest, EveryMalformedPacketGetsAnErrorReplyAndTheSessionGoesOn) {
  const std::string error = Reply("E01");
  const std::string bad_address = Reply("E14");
  const struct {
    std::string packet;
    std::string reply;
  } cases[] = {
      {"P1=", error},  // aborted the simulator (std::out_of_range)
      {"P1=0102", error},
      {"P1=zz000000", error},
      {"P30=00000000", error},  // an FPU register: the core has none
      {"P25=0000c0bf", Reply("OK")},
      {"p48", error},
      {"pq", error},
      {"p", error},
      {"G00", error},
      {"G" + std::string(72 * 8, 'g'), error},
      {"m", error},
      {"m80000000", error},
      {"m80000000,", error},
      {"m123456789,4", error},
      {"m80000000,2001", error},  // more than a reply can carry
      {"mffffffff,1000", bad_address},  // wrapped round to address 0 before
      {"mfffffffe,4", bad_address},
      {"m10000000,4", bad_address},  // nothing there
      {"M80000000,2:01", error},
      {"M80000000,2:010", error},
      {"M80000000,1:zz", error},
      {"Mffffffff,2:0102", bad_address},
      {"Mbfc00000,1:00", bad_address},  // flash is not written byte by byte
      {"Z0,80000000", error},
      {"Z0,zz,4", error},
      {"Z9,80000000,4", error},
      {"Z2,80000000,4", Reply("")},  // a watchpoint: not offered
      {"Z", error},
      {"cq", error},
      {"Cq", error},
      {"qRcmd,zz", error},
      {"vCont?", Reply("")},
      {"X80000000,0:", Reply("")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Talk({Frame(c.packet), Frame("?")}), c.reply + Reply("S05")) << c.packet;
  }
}

TEST_F(GdbSessionTest, RegistersAndMemoryReadBackWhatWasWritten) {
  const std::string sent = Talk({Frame("M80000100,4:deadbeef"), Frame("m80000100,4"), Frame("P8=78563412"),
                                 Frame("p8"), Frame("qSupported:multiprocess+")});
  EXPECT_EQ(sent, Reply("OK") + Reply("deadbeef") + Reply("OK") + Reply("78563412") + Reply("PacketSize=4000"));
}

TEST_F(GdbSessionTest, ABadChecksumIsRefusedAndANakResendsTheReply) {
  EXPECT_EQ(Talk({"$?#00", Frame("?")}), "-" + Reply("S05"));
  EXPECT_EQ(Talk({Frame("?"), "-", "-", "+", "-"}), Reply("S05") + Frame("S05") + Frame("S05"))
      << "resent on each '-' until acknowledged, then never again";
  const std::string long_packet = Frame("m" + std::string(PacketReader::kMaxPacket + 100, '0'));
  EXPECT_EQ(Talk({long_packet, Frame("?")}), Reply("E01") + Reply("S05"));
}

TEST_F(GdbSessionTest, ContinueRunsToACtrlCOrToTheEndOfTheRun) {
  EXPECT_EQ(Talk({Frame("c"), "\x03"}), Reply("S02"));
  EXPECT_EQ(Talk({Frame("c")}, 5 * sim::kMs), "+" + Frame("W00"));
  EXPECT_GE(board_->now_ns(), 5 * sim::kMs) << "the run went to its end (at an instruction boundary)";
  EXPECT_LT(board_->now_ns(), 5 * sim::kMs + sim::kUs);
}

// Junk without a packet in it is skipped as it comes, never kept: megabytes of it cost
// no memory and leave the next packet answered.
TEST_F(GdbSessionTest, JunkIsSkippedWithoutBeingKept) {
  std::deque<std::string> chunks(256, std::string(64 * 1024, 'x'));
  chunks.push_back(Frame("?"));
  EXPECT_EQ(Talk(std::move(chunks)), Reply("S05"));
}

// Over TCP on the loopback address: while one debugger is attached, a second one is
// refused at once (it waited unanswered before).
TEST(GdbServerPort, ASecondDebuggerIsRefusedWhileOneIsAttached) {
  std::string error;
  std::unique_ptr<sim::LeaderBoard> board = sim::LeaderBoard::CreateFromImage(kImage, {}, error);
  ASSERT_NE(board, nullptr) << error;
  std::unique_ptr<GdbServer> server = GdbServer::Listen(0, error);
  ASSERT_NE(server, nullptr) << error;
  std::thread serving([&] {
    server->Serve(*board->emulator(), [&] {
      board->RunFor(sim::kMs);
      return board->now_ns() < 100 * sim::kMs;
    });
  });
  auto connect_to = [&](uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int status = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int why = errno;
    if (status != 0) close(fd);
    return std::pair{status == 0 ? fd : -1, why};
  };
  auto exchange = [](int fd, const std::string& bytes) {
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    char buffer[256];
    while (got.find('#') == std::string::npos || got.size() < got.find('#') + 3) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  };
  const auto [first, first_error] = connect_to(server->port());
  ASSERT_GE(first, 0) << std::strerror(first_error);
  EXPECT_EQ(exchange(first, Frame("?")), "+" + Frame("S05"));
  const auto [second, second_error] = connect_to(server->port());
  EXPECT_EQ(second, -1);
  EXPECT_EQ(second_error, ECONNREFUSED);
  EXPECT_EQ(exchange(first, Frame("D")), "+" + Frame("OK"));
  close(first);
  serving.join();
}

}  // namespace
