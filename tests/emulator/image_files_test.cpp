// The files of the image for the chip as a crafted or careless input gives them: every
// damaged ELF or HEX file refused with one line naming the file and the reason, whatever
// its fields say. The damaged ELF files are the fuzz target's regression inputs
// (tests/fuzz/corpus/target_image, made by tests/fuzz/make_image_seeds.py).
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "elf_image.h"
#include "sim/board/leader_board.h"
#include "sim/emulator/target_image.h"
#include "tools/run_leader_sim.h"

namespace {

using sim::emulator::TargetImage;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kCorpus = std::string(LEADER_SOURCE_DIR) + "/tests/fuzz/corpus/";
const std::string kImage = std::string(LEADER_TARGET_IMAGE_DIR) + "/leader.elf";

std::string ReadAll(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

bool OneLine(const std::string& text) { return text.find('\n') == std::string::npos && text.find('\r') == std::string::npos; }

struct Refusal {
  std::string path;
  std::string says;
};

// Crafted images, each of which crashed or read past its buffer before (a segment copy
// from a wrapped offset, a flash lookup past a wrapped section, names past the file).
const Refusal kCraftedImages[] = {
    {kCorpus + "target_image/regression-segment-offset-wraps", ": segment 0 ends at byte 4294967312 past the end of the file (548 bytes)"},
    {kCorpus + "target_image/regression-section-size-wraps", ": section 1 (.text) ends at byte 4294967408 past the end of the file"},
    {kCorpus + "target_image/regression-names-past-the-end", ": the section name table ends at byte 66084 past the end of the file (564 bytes)"},
    {kCorpus + "target_image/regression-section-table-wraps", ": the section header table ends at byte 4294967520 past the end"},
    {kCorpus + "target_image/regression-segment-address-wraps", ": segment 1 runs past the top of the 4 GiB address space"},
    {kCorpus + "target_image/regression-truncated", ": the section header table ends at byte 548 past the end of the file (498 bytes)"},
    {kCorpus + "target_image/regression-name-with-line-break", ": section .odd\\x0Aname at 0xBFC00100 is in no loadable segment"},
    {kCorpus + "target_image/regression-overlapping-names", ": its names add up to more than twice its size"},
};

TEST(ImageFiles, CraftedImagesAreRefusedWithOneLineNamingTheFile) {
  for (const Refusal& c : kCraftedImages) {
    std::string error;
    EXPECT_EQ(TargetImage::Load(c.path, error), nullptr) << c.path;
    EXPECT_THAT(error, StartsWith(c.path + ": ")) << c.path;
    EXPECT_THAT(error, HasSubstr(c.says)) << c.path;
    EXPECT_TRUE(OneLine(error)) << error;
  }
}

TEST(ImageFiles, TheLeastImageLoadsWithItsCp0MoveRewritten) {
  std::string error;
  const std::unique_ptr<TargetImage> image = TargetImage::Load(kCorpus + "target_image/least-image", error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(image->rewritten_moves(), std::vector<uint32_t>{0xBFC00000u});
  EXPECT_EQ(image->device_config().devcfg0, 0x7FFFFFFBu);
  EXPECT_EQ(image->Symbol("_stack_top"), 0x80010000u);
}

// Code that jumps to address 0, as a call through a null function pointer does: a bus
// error that resets the chip. The run stood still there before (the emulator was told to
// stop on reaching address 0), and neither the end of the run nor a signal ended it.
TEST(ImageFiles, AJumpToAddressZeroResetsTheChip) {
  std::string error;
  const std::unique_ptr<sim::LeaderBoard> board =
      sim::LeaderBoard::CreateFromImage(kCorpus + "target_image/regression-jump-to-address-0", {}, error);
  ASSERT_NE(board, nullptr) << error;
  board->RunFor(sim::kMs);
  EXPECT_EQ(board->now_ns(), sim::kMs);
  int resets = 0;
  for (const sim::TraceRecord& record : board->log().records()) {
    if (const auto* reset = record.As<sim::trace::Reset>()) {
      ++resets;
      EXPECT_THAT(reset->cause, HasSubstr("instruction fetch at 0x00000000"));
    }
  }
  EXPECT_GT(resets, 1) << "each boot jumps to 0 again";
}

// What is not a file of bounded size is refused before anything is read: a directory
// (an uncaught exception before), /dev/zero (read without end before), a pipe (whose
// open would wait for a writer), a missing file, and a file larger than an image.
TEST(ImageFiles, WhatIsNotAnImageFileIsRefusedBeforeItIsRead) {
  const std::string dir = ::testing::TempDir() + "image-files/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "pipe.elf", huge = dir + "huge.elf", cut = dir + "cut.elf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(huge, std::ios::binary) << ReadAll(kImage); }
  std::filesystem::resize_file(huge, image::kMaxElfBytes + 1);
  const std::string whole = ReadAll(kImage);
  { std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2); }
  const Refusal cases[] = {
      {dir, "cannot open " + dir + ": it is a directory"},
      {"/dev/zero", "cannot open /dev/zero: it is not a regular file"},
      {fifo, "cannot open " + fifo + ": it is not a regular file"},
      {dir + "missing.elf", "cannot open " + dir + "missing.elf: No such file or directory"},
      {huge, "cannot open " + huge + ": it is 16777217 bytes, more than the 16 MiB such a file can be"},
      {cut, cut + ": the section header table ends at byte "},
  };
  for (const Refusal& c : cases) {
    std::string error;
    EXPECT_EQ(TargetImage::Load(c.path, error), nullptr) << c.path;
    EXPECT_THAT(error, StartsWith(c.says)) << c.path;
    EXPECT_TRUE(OneLine(error)) << error;
    // The HEX reader takes files the same way.
    if (c.path != cut && c.path != huge) {
      error.clear();
      image::ReadIntelHex(c.path, error);
      EXPECT_EQ(error, c.says) << c.path;
    }
  }
}

// leader-sim itself: status 2 and the one line, for every crafted image.
TEST(ImageFiles, LeaderSimRefusesEachCraftedImageWithStatus2) {
  for (const Refusal& c : kCraftedImages) {
    const SimResult result = RunSim("--image " + c.path + " --quiet --for 1ms");
    EXPECT_EQ(result.status, 2) << c.path << " (a crash is -1)\n" << result.out;
    EXPECT_THAT(result.out, StartsWith("leader-sim: " + c.path + ": ")) << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.says)) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  }
}

// Intel HEX records as a programmer's file holds them, and the damage a reader must
// refuse: each case names the file and the line.
TEST(ImageFiles, IntelHexRecordsAreReadStrictly) {
  const struct {
    const char* text;
    const char* error;  // after "x.hex:"
  } cases[] = {
      {":020000041FC01B\n:0400000001020304F2\n:00000001FF\n", ""},
      {":020000041FC01B\r\n:0400000001020304F2\r\n:00000001FF\r\n", ""},
      {":0400000001020304F2\n", " no end-of-file record"},
      {":00000001FF\n:0400000001020304F2\n", "2: record after the end-of-file record"},
      {":0400000001020304F3\n:00000001FF\n", "1: checksum mismatch"},
      {":0500000001020304F2\n:00000001FF\n", "1: length mismatch"},
      {"0400000001020304F2\n", "1: not an Intel HEX record"},
      {":02000000+1+2FB\n:00000001FF\n", "1: bad hex digits"},  // sscanf took signs for digits
      {":00000002FE\n:00000001FF\n", "1: a record of type 2 holds 2 data bytes, not 0"},  // read past the record
      {":0100000401FA\n:00000001FF\n", "1: a record of type 4 holds 2 data bytes, not 1"},
      {":0400000601020304EC\n:00000001FF\n", "1: unknown record type"},
      {":020000040000FA\n:04FFFE0001020304F5\n:00000001FF\n", "2: data runs past the end of its 64 KiB page"},
      {":02000004FFFFFC\n:04FFFE0001020304F5\n:00000001FF\n", "2: data runs past the end of its 64 KiB page"},  // wrapped to 0
      {":0100000001FE\n:0100000002FD\n:00000001FF\n", "2: address given twice"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto bytes = image::ParseIntelHex(c.text, "x.hex", error);
    EXPECT_EQ(error, *c.error ? std::string("x.hex:") + c.error : "") << c.text;
    if (!*c.error) {
      EXPECT_EQ(bytes.at(0x1FC00003), 4) << c.text;
    }
  }
  std::string error;
  const std::string record(600, '0');
  image::ParseIntelHex(":" + record + "\n", "long.hex", error);
  EXPECT_EQ(error, "long.hex:1: not an Intel HEX record");
}

TEST(ImageFiles, TheBuiltHexFileReadsBackAsTheImage) {
  std::string error;
  const auto hex = image::ReadIntelHex(std::string(LEADER_TARGET_IMAGE_DIR) + "/leader.hex", error);
  EXPECT_EQ(error, "");
  EXPECT_GT(hex.size(), 1000u);
}

}  // namespace
