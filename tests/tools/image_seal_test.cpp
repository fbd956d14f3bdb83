// image-seal as the build runs it on each freshly linked host image, and on what it
// must refuse: a file that is not an image, one changed since it was sealed, anything
// that is not a regular file. A refused file is left exactly as it was.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/core/image_file.h"

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind: its exit status, or -1 if it did not exit normally, and
// everything it printed.
struct Result {
  int status;
  std::string out;
};

// The path goes to the shell in single quotes, so spaces in it are harmless but a single quote
// would end it early. Standard error joins standard output, which is how the tests get to see the
// refusals.
Result Seal(const std::string& path) {
  FILE* pipe = popen((std::string(IMAGE_SEAL_EXE) + " '" + path + "' 2>&1").c_str(), "r");
  Result result{-1, ""};
  std::array<char, 512> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) result.out.append(buffer.data(), n);
  // Called after the output has been read to its end. A child killed by a signal has no exit
  // status and becomes -1, which matches neither the 0 nor the 2 that the tests expect.
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of its statement, so the bytes are in the file before
// the path is returned for use in a case table.
std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

class ImageSealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: ctest runs the tests of this file side by side.
    dir_ = ::testing::TempDir() + "image-seal-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sealed_ = ReadAll(LEADER_FIRMWARE_DIR "/fw_console_echo.so");
    // An empty answer means no objection. Both tests derive their files from these bytes, so a bad
    // starting image stops them here instead of failing them for another reason.
    ASSERT_TRUE(sim::CheckImageBytes({reinterpret_cast<const uint8_t*>(sealed_.data()), sealed_.size()}).empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_;
  std::string sealed_;
};

// Cutting the last kImageSealBytes off a sealed image gives back the unsealed one, so sealing it
// must reproduce the original byte for byte.
TEST_F(ImageSealTest, AFreshImageIsSealedInPlaceAndASealedOneIsLeftAsItIs) {
  const std::string path = WriteFile(dir_ + "fresh.so", sealed_.substr(0, sealed_.size() - sim::kImageSealBytes));
  chmod(path.c_str(), 0755);
  const Result first = Seal(path);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(ReadAll(path), sealed_);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u) << "the sealed file keeps its permissions";
  const Result again = Seal(path);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(ReadAll(path), sealed_) << "a second seal is not appended";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ::testing::ElementsAre("fresh.so"));
}

TEST_F(ImageSealTest, WhatCannotBeSealedIsRefusedAndLeftAsItWas) {
  std::string changed = sealed_;
  // Flipping one bit keeps the length and the seal, so the contents alone disagree with the
  // checksum.
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
  const std::string fifo = dir_ + "pipe.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {WriteFile(dir_ + "changed.so", changed), "changed.so is damaged: its contents do not match the checksum in its seal"},
      {WriteFile(dir_ + "text.so", "not an image\n"), "text.so is not a firmware image: not an ELF file"},
      {WriteFile(dir_ + "empty.so", ""), "empty.so is empty, not a firmware image"},
      {WriteFile(dir_ + "cut.so", sealed_.substr(0, 4000)), "cut.so is truncated or damaged"},
      {dir_, "cannot read " + dir_ + ": it is a directory"},
      {"/dev/zero", "cannot read /dev/zero: it is not a regular file"},
      {fifo, "cannot read " + fifo + ": it is not a regular file"},
      {dir_ + "missing.so", "cannot read " + dir_ + "missing.so: No such file or directory"},
  };
  for (const auto& c : cases) {
    // Reading the pipe here would block and reading /dev/zero would not end, so the before and
    // after comparison is kept to regular files.
    const std::string before = fs::is_regular_file(c.path) ? ReadAll(c.path) : "";
    const Result result = Seal(c.path);
    EXPECT_EQ(result.status, 2) << c.path << "\n" << result.out;
    EXPECT_THAT(result.out, ::testing::StartsWith("image-seal: ")) << result.out;
    EXPECT_THAT(result.out, ::testing::HasSubstr(c.message)) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    if (fs::is_regular_file(c.path)) {
      EXPECT_EQ(ReadAll(c.path), before) << c.path;
    }
  }
}

}  // namespace
