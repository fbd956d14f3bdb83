// The VCD waveform of a board run, read back by a small VCD parser.
#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board/leader_board.h"
#include "sim/board/vcd_writer.h"

namespace {

struct Waveform {
  std::string timescale;
  std::map<std::string, std::string> name_of_id;
  std::map<std::string, std::vector<std::pair<uint64_t, char>>> changes;  // by name
};

Waveform ParseVcd(const std::string& path) {
  std::ifstream in(path);
  Waveform wave;
  std::string token;
  uint64_t now = 0;
  bool definitions = true;
  while (in >> token) {
    if (definitions) {
      if (token == "$timescale") {
        std::string a, b;
        in >> a >> b;
        wave.timescale = a == "1" ? a + " " + b : a;
      } else if (token == "$var") {
        std::string type, width, id, name, end;
        in >> type >> width >> id >> name >> end;
        EXPECT_EQ(type, "wire");
        EXPECT_EQ(width, "1");
        EXPECT_EQ(end, "$end");
        wave.name_of_id[id] = name;
      } else if (token == "$enddefinitions") {
        definitions = false;
      }
      continue;
    }
    if (token[0] == '#') {
      const uint64_t t = std::stoull(token.substr(1));
      EXPECT_GE(t, now) << "time goes forward";
      now = t;
    } else if (token[0] == '0' || token[0] == '1') {
      const std::string id = token.substr(1);
      EXPECT_TRUE(wave.name_of_id.count(id)) << token;
      wave.changes[wave.name_of_id[id]].emplace_back(now, token[0]);
    }
  }
  return wave;
}

TEST(Vcd, BoardPinsAreDeclaredAndTheConsoleTxToggles) {
  std::string error;
  auto board = sim::LeaderBoard::Create(LEADER_FIRMWARE_DIR "/fw_console_echo.so", {}, error);
  ASSERT_TRUE(board) << error;
  const std::string path = ::testing::TempDir() + "board.vcd";
  {
    sim::VcdWriter vcd(board->chip(), path);
    ASSERT_TRUE(vcd.ok());
    board->RunFor(2'000'000);  // 2 ms: the banner's first characters
  }
  const Waveform wave = ParseVcd(path);
  EXPECT_EQ(wave.timescale, "1 ns");
  std::vector<std::string> names;
  for (const auto& [id, name] : wave.name_of_id) names.push_back(name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre(
                         "spi_sck_RB14", "spi_sdo_RA2", "spi_sdi_RB8", "spi_ss_RA0", "servo_left_brow_RB3",
                         "servo_right_brow_RB11", "servo_dunk_RB2", "led_red_RA4", "led_blue_RA3", "beacon_RB5",
                         "button_dunk_RB10", "button_load_RB9", "uart_tx_RB7", "uart_rx_RB6"));
  const auto& tx = wave.changes.at("uart_tx_RB7");
  // Initial level, the latch set high before the pin became an output, then the
  // first character: ESC (0x1B), 8N1 at 116,279 baud, 8.6 us a bit.
  ASSERT_GE(tx.size(), 4u);
  size_t start = 1;  // after the initial value: the first fall from the idle level
  while (start < tx.size() && !(tx[start].second == '0' && tx[start - 1].second == '1')) ++start;
  ASSERT_LT(start + 3, tx.size());
  EXPECT_EQ(tx[start + 1].first - tx[start].first, 8600u) << "start bit";
  EXPECT_EQ(tx[start + 1].second, '1');
  EXPECT_EQ(tx[start + 2].first - tx[start + 1].first, 2 * 8600u) << "bits 0 and 1 of 0x1B are 1";
  // The buttons rest at their released levels: load high, dunk low.
  EXPECT_EQ(wave.changes.at("button_load_RB9").front().second, '1');
  EXPECT_EQ(wave.changes.at("button_dunk_RB10").front().second, '0');
}

}  // namespace
