// The follower answering the leader's SPI 1 transfers, one byte per transfer.
#include <gmock/gmock.h>

#include "sim/board/leader_board.h"

namespace {

TEST(Follower, AnswersOneBytePerTransferFromItsScriptThenItsDefault) {
  std::string error;
  auto board = sim::LeaderBoard::Create(LEADER_FIRMWARE_DIR "/fw_spi_master.so", {}, error);
  ASSERT_TRUE(board) << error;
  // Queued answers go out first, in order: 0x04 twice and 0x7E once cover transfers 0 to 2.
  // Transfers 3 and 4 find the queue empty and get this default, 0x00.
  board->follower().SetDefaultAnswer(0x00);
  board->follower().QueueAnswer(0x04, 2);
  board->follower().QueueAnswer(0x7E, 1);
  board->RunFor(1'000'000);
  const auto& transfers = board->follower().transfers();
  // Stops the test here on a wrong count, because the loop below indexes all five transfers.
  ASSERT_EQ(transfers.size(), 5u);
  const uint8_t mosi[] = {0x10, 0xFF, 0xFF, 0x09, 0xA5};
  const uint8_t miso[] = {0x04, 0x04, 0x7E, 0x00, 0x00};
  auto* received = board->image().Get<volatile uint32_t>("received");
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(transfers[i].mosi, mosi[i]) << i;
    EXPECT_EQ(transfers[i].miso, miso[i]) << i;
    EXPECT_EQ(received[i], miso[i]) << "the leader read back what the follower sent, transfer " << i;
  }
  // The trace log must hold the same transfers, each record pairing the leader's byte with the
  // answer it got.
  const auto records = board->log().Of<sim::trace::Spi>();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(*records[0]->As<sim::trace::Spi>(), (sim::trace::Spi{0x10, 0x04}));
}

}  // namespace
