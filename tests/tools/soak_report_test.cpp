// The soak's report: read back as written, the shards of a soak added up into the whole,
// and files that are no report, or not the shards of one soak, refused.
#include <gmock/gmock.h>

#include <set>

#include "soak_report.h"

namespace {

using leader_sim::SoakFailure;
using leader_sim::SoakPlan;
using leader_sim::SoakReport;
using ::testing::HasSubstr;

// The plan reads first seed, number of games, shard and number of shards, so these reports cover
// ten games from seed 100. The counters and failures start empty for a test to fill in. Backend
// and firmware CRC are the same for each shard, which Merge demands.
SoakReport Shard(uint32_t k, uint32_t n) {
  SoakReport report;
  report.plan = {100, 10, k, n};
  report.backend = "image";
  report.firmware = "leader.elf";
  report.firmware_crc = 0xC0FFEE;
  report.jobs = 2;
  return report;
}

TEST(SoakReport, TheShardsOfASoakPlayEachGameOnce) {
  for (uint64_t games = 1; games <= 20; ++games) {
    for (uint32_t shards = 1; shards <= 7; ++shards) {
      // A multiset, since a set would hide a game handed to two shards. With 1 game in 7 shards,
      // six of them must have an empty share, and the inner loop then adds nothing for them.
      std::multiset<uint64_t> played;
      for (uint32_t k = 1; k <= shards; ++k) {
        const SoakPlan plan{1, games, k, shards};
        for (uint64_t j = 0; j < plan.ShareSize(); ++j) played.insert(plan.GameOf(j));
      }
      std::multiset<uint64_t> all;
      for (uint64_t i = 0; i < games; ++i) all.insert(i);
      EXPECT_EQ(played, all) << games << " games in " << shards << " shards";
    }
  }
}

TEST(SoakReport, ReadsBackAsWritten) {
  SoakReport report = Shard(2, 3);
  report.played = 3;
  report.failed = 3;
  report.crashed = 1;
  report.hung = 1;
  // The counts have to agree with the failures below: bits 2 and 8 of the first mask account for
  // one each here, and one broken, one crashed and one hung game make the 3 failed. FromJson
  // refuses figures that do not add up.
  report.broken[2] = 1;
  report.broken[8] = 1;
  report.wall_s = 12.5;
  report.core_s = 25;
  // The quotes inside the first text check that strings are escaped on writing and restored on
  // reading; the crashed game has an empty last field, which must survive too.
  report.failures = {
      {101, SoakFailure::Kind::kBroken, (1u << 2) | (1u << 8), "[2 pushes] no 0x03; [8 quiet after end] 0x05 \"at\" 140 s", "out/soak-101.yaml"},
      {104, SoakFailure::Kind::kCrashed, 0, "the simulator stopped with signal 11 (Segmentation fault) in this game", ""},
      {107, SoakFailure::Kind::kHung, 0, "no result after 61.0 s", "out/soak-107.yaml"},
  };
  std::string error;
  const auto read = leader_sim::FromJson(leader_sim::ToJson(report), error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->plan, report.plan);
  EXPECT_EQ(read->backend, "image");
  EXPECT_EQ(read->firmware_crc, 0xC0FFEEu);
  EXPECT_EQ(read->broken, report.broken);
  EXPECT_EQ(read->failures, report.failures);
  EXPECT_EQ(read->played, 3u);
  EXPECT_EQ(read->hung, 1u);
  EXPECT_EQ(read->crashed, 1u);
  EXPECT_DOUBLE_EQ(read->core_s, 25);
}

TEST(SoakReport, TheShardsAddUpToTheWholeSoak) {
  SoakReport one = Shard(1, 2), two = Shard(2, 2);
  one.played = 5;
  one.failed = 2;
  one.broken[1] = 2;
  one.broken[4] = 1;
  one.core_s = 10;
  one.failures = {{102, SoakFailure::Kind::kBroken, 1u << 1, "a", "x"}, {108, SoakFailure::Kind::kBroken, 1u << 1, "b", "x"}};
  two.played = 5;
  two.failed = 2;
  two.hung = 1;
  two.broken[1] = 1;
  two.core_s = 30;
  two.failures = {{101, SoakFailure::Kind::kBroken, 1u << 1, "c", "y"}, {105, SoakFailure::Kind::kHung, 0, "d", "y"}};
  std::string error;
  // Handed over in reverse, so the result cannot depend on the order of the reports.
  const auto whole = leader_sim::Merge({two, one}, error);
  ASSERT_TRUE(whole) << error;
  // Shard 0 marks a merged plan, while the number of shards stays 2.
  EXPECT_EQ(whole->plan, (SoakPlan{100, 10, 0, 2}));
  EXPECT_TRUE(whole->Complete());
  EXPECT_EQ(whole->played, 10u);
  EXPECT_EQ(whole->failed, 4u);
  EXPECT_EQ(whole->hung, 1u);
  EXPECT_EQ(whole->broken[1], 3u);
  EXPECT_EQ(whole->broken[4], 1u);
  // Core seconds are summed over the shards: 10 games in 10 + 30 s make 0.25 a second.
  EXPECT_DOUBLE_EQ(whole->GamesPerCoreSecond(), 10.0 / 40.0);
  std::vector<uint64_t> seeds;
  for (const SoakFailure& failure : whole->failures) seeds.push_back(failure.seed);
  // Failures come out ordered by seed, interleaving the two shards' lists.
  EXPECT_EQ(seeds, (std::vector<uint64_t>{101, 102, 105, 108}));

  // A shard cut short leaves the whole incomplete.
  one.played = 4;
  // Merge still succeeds with 4 + 5 = 9 of the 10 games; only Complete() tells that one is
  // lacking.
  EXPECT_FALSE(leader_sim::Merge({one, two}, error)->Complete());
}

TEST(SoakReport, ShardsOfAnotherFirmwareAreRefused) {
  SoakReport other = Shard(2, 2);
  other.firmware_crc = 1;
  std::string error;
  EXPECT_FALSE(leader_sim::Merge({Shard(1, 2), other}, error));
  EXPECT_THAT(error, HasSubstr("report 2 played another firmware"));
  // Start again from a matching shard, so that the backend alone causes the second refusal.
  other = Shard(2, 2);
  other.backend = "host";
  EXPECT_FALSE(leader_sim::Merge({Shard(1, 2), other}, error));
  EXPECT_THAT(error, HasSubstr("report 2 played another firmware"));
}

TEST(SoakReport, FilesThatAreNoSoundReportAreRefused) {
  SoakReport sound = Shard(1, 1);
  sound.played = 1;
  sound.failed = 1;
  sound.failures = {{100, SoakFailure::Kind::kBroken, 1u << 3, "x", "y"}};
  const std::string text = leader_sim::ToJson(sound);
  // Swaps the first occurrence of a piece of the written report, so each case differs from a sound
  // one in a single place. The pieces follow ToJson's exact spacing; if that changes, the
  // expectation names the piece not found before replace() throws on npos.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string copy = text;
    const size_t at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return copy.replace(at, from.size(), to);
  };
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"[1, 2]", "not a JSON object"},
      {"{\"report\": \"leader-sim soak\"", "not a JSON object"},
      {edited("\"version\": 1", "\"version\": 2"), "a report of version 2; this leader-sim reads version 1"},
      {edited("\"failed\": 1", "\"failed\": 2"), "its figures do not add up"},
      {edited("\"played\": 1", "\"played\": 11"), "its figures do not add up (played 11 of 10"},
      {edited("\"loss reported\"", "\"losses\""), "an invariant this leader-sim does not know: \"losses\""},
      {edited("\"kind\": \"broken\"", "\"kind\": \"odd\""), "a failure of an unknown kind \"odd\""},
      {edited("\"seed\": 100", "\"seed\": \"100\""), "a field is missing or of the wrong type"},
      {edited("\"shard\": 1", "\"shard\": 2"), "its games and shard do not add up"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(leader_sim::FromJson(c.text, error)) << c.message;
    EXPECT_THAT(error, HasSubstr(c.message));
  }
  std::string error;
  // The unedited text must be accepted, or the refusals above could stem from the base report
  // rather than from the edits.
  EXPECT_TRUE(leader_sim::FromJson(text, error)) << error;
}

}  // namespace
