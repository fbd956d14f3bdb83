// The follower on the leader's SPI 1 pins, against the SPI model driven by a firmware
// that sets up the link as the board does (master, mode 3, SS1 by the module, 1.1 us
// bits) and keeps the answers it reads back.
#include <gmock/gmock.h>

#include <optional>
#include <set>
#include <vector>

#include "fixtures.h"
#include "sim/board/board_wiring.h"
#include "sim/board/leader_board.h"
#include "sim/devices/follower.h"
#include "sim/peripherals/peripherals.h"

namespace {

using ::testing::ElementsAre;

// The follower is built from the board's pins, so board must stay declared before it: it is
// constructed first and destroyed last. The tests queue answers before calling RunFor, so the
// script is in place when the firmware makes its first transfer.
struct FollowerLink : ::testing::Test {
  test::Board board{"fw_spi_link"};
  sim::Follower follower{board.chip.board_side(), sim::FollowerWiring()};

  // Reads the answers out of the firmware's own globals, which gives the leader's side of the link
  // independently of what the follower recorded. Each answer fills a 32-bit word there and is
  // narrowed to its byte.
  std::vector<uint8_t> AnswersRead() {
    std::vector<uint8_t> answers;
    const uint32_t count = *board.image->Get<volatile uint32_t>("answer_count");
    const volatile uint32_t* read = board.image->Get<volatile uint32_t>("answers");
    for (uint32_t k = 0; k < count; ++k) answers.push_back(static_cast<uint8_t>(read[k]));
    return answers;
  }
};

TEST_F(FollowerLink, ExchangesOneByteEachWayPerTransferInScriptOrder) {
  follower.SetDefaultAnswer(0x5A);
  // The second argument is a repeat count. The script is therefore 0x04, 0x04, 0x81, and the last
  // three of the six transfers fall back to the default 0x5A.
  follower.QueueAnswer(0x04, 2);
  follower.QueueAnswer(0x81);
  board.RunFor(0.001);
  ASSERT_EQ(*board.image->Get<volatile uint32_t>("done"), 1u);

  EXPECT_THAT(follower.received(), ElementsAre(0x10, 0xFF, 0x01, 0x02, 0x05, 0x09));
  const std::vector<uint8_t> sent = {0x04, 0x04, 0x81, 0x5A, 0x5A, 0x5A};
  EXPECT_EQ(AnswersRead(), sent) << "the leader reads what the follower sent, bit for bit";
  // Must stop the test on a mismatch, because the loop below indexes transfers by the length of
  // sent.
  ASSERT_EQ(follower.transfers().size(), 6u);
  for (size_t k = 0; k < sent.size(); ++k) EXPECT_EQ(follower.transfers()[k].miso, sent[k]);
  EXPECT_EQ(follower.scripted_answers(), 0u);
  EXPECT_EQ(follower.aborted_transfers(), 0u);

  const auto records = board.chip.log().Of<sim::trace::Spi>();
  ASSERT_EQ(records.size(), 6u);
  // A trace record holds the leader's byte first and the follower's second, so transfer 0 reads as
  // 0x10 out, 0x04 back.
  EXPECT_EQ(records[0]->Get<sim::trace::Spi>(), (sim::trace::Spi{0x10, 0x04}));
  EXPECT_EQ(records[5]->Get<sim::trace::Spi>(), (sim::trace::Spi{0x09, 0x5A}));
  EXPECT_EQ(records[2]->time, follower.transfers()[2].time);
}

TEST_F(FollowerLink, BackToBackBytesAreFramedOneBitTimeApart) {
  board.RunFor(0.001);
  // Three transfers give two gaps, enough to show that the spacing repeats.
  ASSERT_GE(follower.transfers().size(), 3u);
  // Eight 1.1 us bits, then SS high for one bit time: 9.9 us from byte to byte.
  const sim::Cycles byte_to_byte = board.Micros(9.9);
  EXPECT_EQ(follower.transfers()[1].time - follower.transfers()[0].time, byte_to_byte);
  EXPECT_EQ(follower.transfers()[2].time - follower.transfers()[1].time, byte_to_byte);
  // Between transfers the select line and the clock idle high.
  sim::Pins& pins = board.chip.peripherals().pins();
  EXPECT_TRUE(pins.Level(sim::pps::RA(0)));
  EXPECT_TRUE(pins.Level(sim::pps::RB(14)));
  EXPECT_FALSE(follower.selected());
}

TEST_F(FollowerLink, SelectRisingMidByteDropsTheByte) {
  // A second follower on the same clock and data, selected by RB15, which the test pulls
  // low with the first byte and lets go high after its fourth bit.
  sim::Pins& pins = board.chip.peripherals().pins();
  const sim::Pin select = sim::pps::RB(15);
  // The line is driven high before the second follower exists, so that it starts out unselected.
  pins.Drive(select, true);
  sim::Follower::Wiring wiring = sim::FollowerWiring();
  wiring.select = select;
  // Gives the second follower an answer line of its own, so the two never drive the same pin.
  wiring.to_leader = sim::pps::RB(13);
  sim::Follower other(board.chip.board_side(), wiring);
  int falls = 0;
  // The count runs on over all six bytes without a reset, so falls 1 and 4 occur once, both in the
  // first byte. At the fourth fall only three full clock pulses have passed, and the later bytes
  // find this follower unselected. The callback refers to locals, so the board must not run after
  // this test body ends.
  pins.Watch(sim::pps::RB(14), [&](bool level, sim::Cycles) {
    if (level) return;
    ++falls;
    if (falls == 1) pins.Drive(select, false);
    if (falls == 4) pins.Drive(select, true);
  });
  board.RunFor(0.001);
  EXPECT_EQ(other.aborted_transfers(), 1u);
  EXPECT_TRUE(other.transfers().empty());
  EXPECT_FALSE(other.selected());
  EXPECT_EQ(follower.transfers().size(), 6u) << "the board's follower is not disturbed";
}

// A long run: the queries of hours, the leader's pins driven by the test as a master
// would. Only the latest transfers are kept, every one is counted, and the last command
// is known long after it left the kept ones.
TEST_F(FollowerLink, KeepsTheLatestTransfersCountsEveryOneAndTheLastCommand) {
  sim::Pins& pins = board.chip.peripherals().pins();
  const sim::Follower::Wiring wiring = sim::FollowerWiring();
  // Sends the most significant bit first. Data changes while the clock is low and is stable when
  // it rises, which is the edge that samples it in mode 3. 0x42 goes out as 0, 1, 0, 0, 0, 0, 1,
  // 0.
  auto send = [&](uint8_t byte) {
    pins.Drive(wiring.select, false);
    for (int bit = 7; bit >= 0; --bit) {
      pins.Drive(wiring.clock, false);
      pins.Drive(wiring.from_leader, ((byte >> bit) & 1) != 0);
      pins.Drive(wiring.clock, true);
    }
    pins.Drive(wiring.select, true);
  };
  // Sets the idle levels first, so that the first send makes real falling edges on select and
  // clock. The firmware is never run in this test, which leaves these pins to the test alone.
  pins.Drive(wiring.clock, true);
  pins.Drive(wiring.select, true);
  EXPECT_FALSE(follower.last_command());
  send(0x10);
  send(0x42);
  // With the two bytes sent before, this makes 1002 transfers more than are kept. 0x10, 0x42 and
  // the first 1000 queries drop out, so the oldest one left is a 0xFF.
  constexpr size_t kQueries = sim::Follower::kKeptTransfers + 1000;
  for (size_t i = 0; i < kQueries; ++i) send(0xFF);
  EXPECT_EQ(follower.transfer_count(), kQueries + 2);
  ASSERT_EQ(follower.transfers().size(), sim::Follower::kKeptTransfers);
  EXPECT_EQ(follower.transfers().front().mosi, 0xFF) << "the oldest ones dropped";
  ASSERT_TRUE(follower.last_command());
  // A 0xFF is not taken as a command, so 0x42 stays the last one through all the queries.
  EXPECT_EQ(follower.last_command()->mosi, 0x42);
  send(0x05);
  EXPECT_EQ(follower.transfers().size(), sim::Follower::kKeptTransfers);
  EXPECT_EQ(follower.transfers().back().mosi, 0x05);
  EXPECT_EQ(follower.last_command()->mosi, 0x05);
}

// On the whole board, answering a firmware that sends its own bytes.
TEST(Follower, AnswersOneBytePerTransferFromItsScriptThenItsDefault) {
  std::string error;
  auto board = sim::LeaderBoard::Create(LEADER_FIRMWARE_DIR "/fw_spi_master.so", {}, error);
  ASSERT_TRUE(board) << error;
  board->follower().SetDefaultAnswer(0x00);
  board->follower().QueueAnswer(0x04, 2);
  board->follower().QueueAnswer(0x7E, 1);
  board->RunFor(1'000'000);
  const auto& transfers = board->follower().transfers();
  ASSERT_EQ(transfers.size(), 5u);
  const uint8_t mosi[] = {0x10, 0xFF, 0xFF, 0x09, 0xA5};
  // Two answers of 0x04 and one of 0x7E use up the script; the last two transfers get the default
  // 0x00.
  const uint8_t miso[] = {0x04, 0x04, 0x7E, 0x00, 0x00};
  auto* received = board->image().Get<volatile uint32_t>("received");
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(transfers[i].mosi, mosi[i]) << i;
    EXPECT_EQ(transfers[i].miso, miso[i]) << i;
    EXPECT_EQ(received[i], miso[i]) << "the leader read back what the follower sent, transfer " << i;
  }
  const auto records = board->log().Of<sim::trace::Spi>();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0]->Get<sim::trace::Spi>(), (sim::trace::Spi{0x10, 0x04}));
}


// What the leader read in each transfer.
std::vector<uint8_t> LeaderRead(const sim::Follower& follower) {
  std::vector<uint8_t> read;
  // Here miso is the level found on the line, not what the follower meant to send, so a transfer
  // it left unanswered still yields a byte.
  for (const sim::Follower::Transfer& transfer : follower.transfers()) read.push_back(transfer.miso);
  return read;
}

// What the follower drove for each transfer, from its "answer" records.
std::vector<sim::trace::Answer> AnswerRecords(const sim::TraceLog& log) {
  std::vector<sim::trace::Answer> answers;
  for (const sim::TraceRecord* record : log.Of<sim::trace::Answer>()) answers.push_back(record->Get<sim::trace::Answer>());
  return answers;
}

TEST(FollowerModes, ASilentFollowerLeavesTheFloatingLineAtItsLastLevel) {
  using Source = sim::trace::Answer::Source;
  // Bytes go out most significant bit first, so bit 0 is the level left on the line: 0x01 leaves
  // it high and the next reads are 0xFF, while 0xFE leaves it low and they are 0x00.
  const struct {
    const char* name;
    std::vector<uint8_t> script;  // answered before the follower goes silent
    std::vector<uint8_t> read;    // what the leader reads, transfer by transfer
  } cases[] = {
      {"silent from power-on: the line was never driven", {}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"after an answer ending in 1", {0x01}, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"after an answer ending in 0", {0x81, 0xFE}, {0x81, 0xFE, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh board, since the level left on the line would carry over into the
    // next.
    test::Board board{"fw_spi_link"};
    sim::Follower follower{board.chip.board_side(), sim::FollowerWiring()};
    follower.QueueScript(c.script);
    // Silence does not cancel the queued script; it starts once the script is used up.
    follower.SetMode(sim::Follower::Mode::kSilent);
    board.RunFor(0.001);
    const std::vector<uint8_t> read = LeaderRead(follower);
    EXPECT_EQ(read, c.read) << c.name;
    const auto answers = AnswerRecords(board.chip.log());
    ASSERT_EQ(answers.size(), c.read.size()) << c.name;
    for (size_t k = 0; k < answers.size(); ++k) {
      const bool scripted = k < c.script.size();
      EXPECT_EQ(answers[k].source, scripted ? Source::kScript : Source::kSilent) << c.name << " " << k;
      // The explicit optional gives both branches a common type. A silent transfer records no byte
      // at all, although the leader reads one.
      EXPECT_EQ(answers[k].byte, scripted ? std::optional<uint8_t>(c.script[k]) : std::nullopt) << c.name << " " << k;
    }
    EXPECT_EQ(board.chip.peripherals().pins().Source(sim::FollowerWiring().to_leader), sim::PinSource::kFloating)
        << c.name;
  }
}

TEST(FollowerModes, GarbageIsRandomPerTransferAndTheSameForTheSameSeed) {
  auto garbage = [](uint64_t seed) {
    test::Board board{"fw_spi_link"};
    sim::Follower follower{board.chip.board_side(), sim::FollowerWiring(), seed};
    follower.SetMode(sim::Follower::Mode::kGarbage);
    board.RunFor(0.001);
    const std::vector<uint8_t> read = LeaderRead(follower);
    const auto answers = AnswerRecords(board.chip.log());
    // ASSERT cannot be used in a lambda that returns a value, so the loop below checks both sizes
    // itself.
    EXPECT_EQ(answers.size(), read.size());
    for (size_t k = 0; k < answers.size() && k < read.size(); ++k) {
      EXPECT_EQ(answers[k], (sim::trace::Answer{read[k], sim::trace::Answer::Source::kGarbage}));
    }
    return read;
  };
  const std::vector<uint8_t> first = garbage(7);
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(garbage(7), first) << "a seed gives the same bytes";
  EXPECT_NE(garbage(8), first) << "another seed, other bytes";
  // Leaves room for chance repeats among six random bytes.
  EXPECT_GE(std::set<uint8_t>(first.begin(), first.end()).size(), 4u) << "not one byte repeated";
}

TEST(FollowerModes, AScriptAnswersInOrderThenTheModeTakesOver) {
  test::Board board{"fw_spi_link"};
  sim::Follower follower{board.chip.board_side(), sim::FollowerWiring()};
  follower.SetDefaultAnswer(0x33);
  follower.QueueAnswer(0x11);
  // Appends to the answer already queued, giving 1 + 3 = 4 scripted answers.
  follower.QueueScript({0x04, 0x04, 0x00});
  EXPECT_EQ(follower.scripted_answers(), 4u);
  board.RunFor(0.001);
  const std::vector<uint8_t> read = LeaderRead(follower);
  EXPECT_THAT(read, ElementsAre(0x11, 0x04, 0x04, 0x00, 0x33, 0x33));
  const auto answers = AnswerRecords(board.chip.log());
  ASSERT_EQ(answers.size(), 6u);
  // A scripted 0x00 is an answer like the others and does not end the script. Index 4 is the first
  // transfer past it, answered by the default because no other mode was set.
  EXPECT_EQ(answers[3], (sim::trace::Answer{0x00, sim::trace::Answer::Source::kScript}));
  EXPECT_EQ(answers[4], (sim::trace::Answer{0x33, sim::trace::Answer::Source::kDefault}));
}

}  // namespace
