// leader-sim with --image and --gdb on its command line: what it refuses, and a run of
// the image that decides its expectations as a host image's run does.
#include <gmock/gmock.h>

#include <string>

#include "tools/run_leader_sim.h"

namespace {

const std::string kImage = std::string(LEADER_TARGET_IMAGE_DIR) + "/leader.elf";

TEST(ImageCli, RefusesWhatCannotRunWithStatus2AndOneLine) {
  struct Case {
    std::string arguments;
    std::string says;
  };
  const Case cases[] = {
      {"--image /nonexistent.elf", "cannot open /nonexistent.elf"},
      {"--image " LEADER_SIM_EXE, "is not a 32-bit little-endian MIPS ELF file"},
      {"--gdb 0", "--gdb needs --image"},
      {"--image " + kImage + " --firmware x.so", "excludes"},
      {"--image " + kImage + " --gdb 70000", "--gdb"},
  };
  for (const Case& c : cases) {
    const SimResult result = RunSim(c.arguments + " --quiet");
    EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, testing::HasSubstr(c.says)) << c.arguments;
  }
}

TEST(ImageCli, TheImagePlaysTheStartOfTheDemoGame) {
  const SimResult result = RunSim("--image " + kImage + " --for 2500ms");
  EXPECT_EQ(result.status, 3) << result.out;  // cut short: expectations left undecided
  EXPECT_THAT(result.out, testing::HasSubstr("sending GAME_START event to follower"));
  EXPECT_THAT(result.out, testing::HasSubstr("team colour:    red"));
  EXPECT_THAT(result.out, testing::Not(testing::HasSubstr("FAILED")));
}

}  // namespace
