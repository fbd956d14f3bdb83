// leader-sim with --image and --gdb on its command line: what it refuses, and a run of
// the image that decides its expectations as a host image's run does.
#include <gmock/gmock.h>

#include <cstdlib>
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

// "1029.1 k" or "4.56 M" of the statistics, back to a number; -1 for a line not there.
double StatsCount(const std::string& out, const std::string& line) {
  const size_t at = out.find("\n" + line + ":");
  if (at == std::string::npos) return -1;
  const char* text = out.c_str() + at + line.size() + 2;
  char* end = nullptr;
  const double n = std::strtod(text, &end);
  if (end == text) return -1;
  const std::string unit = std::string(end).substr(0, 2);
  return n * (unit == " k" ? 1e3 : unit == " M" ? 1e6 : unit == " G" ? 1e9 : 1);
}

// The emulator's own counts reach --stats: the processor takes no interrupt and runs no
// instruction under the image, so without them both would read 0 or be missing.
TEST(ImageCli, StatsCountTheImagesInstructionsAndInterrupts) {
  const std::string arguments = "--for 300ms --quiet --stats";
  const SimResult image = RunSim("--image " + kImage + " " + arguments);
  EXPECT_EQ(image.status, 3) << image.out;
  const double instructions = StatsCount(image.out, "instructions");
  EXPECT_GT(instructions, 0) << image.out;
  EXPECT_LE(instructions, 300e-3 * 40e6) << "an instruction takes a cycle at least";
  EXPECT_GE(StatsCount(image.out, "interrupts"), 250) << "the core timer's tick, once a millisecond";
  const SimResult host = RunSim(arguments);
  EXPECT_THAT(host.out, testing::HasSubstr("--- statistics ---"));
  EXPECT_EQ(StatsCount(host.out, "instructions"), -1) << "a host build counts no instructions";
}

}  // namespace
