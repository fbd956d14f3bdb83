// The output files of a run: written beside the old file and put in its place whole,
// symbolic links refused unless followed, files told apart by device and inode.
#include "sim/core/output_file.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sim {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test works in a folder named after itself, so Names() lists just what that test and the
// code under test put there.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("output-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed skips TearDown, so leftovers are cleared first; remove_all accepts a
    // folder that does not exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::stringstream text;
    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look alike here; Names() tells them apart.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // caller's next line.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Every name in the folder: no temporary file may be left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, and ElementsAre compares by position.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(OutputFileTest, TheOldFileStaysUntilTheNewOneIsWrittenWhole) {
  const std::string path = Path("run.jsonl");
  Write(path, "old\n");
  // Under the common umask 022 a fresh file would get 0644, so 0640 shows that the mode was
  // carried over.
  chmod(path.c_str(), 0640);
  {
    OutputFile out(path);
    ASSERT_TRUE(out.ok()) << out.error();
    out << "new line\n";
    // Without the flush, the next check could pass merely because the text was still in a buffer.
    out.Flush();
    EXPECT_EQ(Read(path), "old\n") << "the old file is untouched while the run writes";
    out.Close();
    EXPECT_TRUE(out.ok()) << out.error();
  }
  EXPECT_EQ(Read(path), "new line\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
  EXPECT_EQ(status.st_mode & 0777, 0640u) << "the new file keeps the old one's permissions";
  EXPECT_THAT(Names(), ::testing::ElementsAre("run.jsonl"));
}

TEST_F(OutputFileTest, DiscardAndTheUpFrontCheckLeaveTheOldFileAsItWas) {
  const std::string path = Path("report.xml");
  Write(path, "old report");
  struct stat before {}, after {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(OutputFile::CheckWritable(path), "");
  {
    OutputFile out(path);
    out << "half of it";
    // Leaving the scope without this would put the half-written text in place, as the symbolic
    // link test does with no call to Close.
    out.Discard();
  }
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(Read(path), "old report");
  // Equal text could also come from a rewritten copy; the same inode shows the file was not
  // replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(OutputFile::CheckWritable(Path("new.svg")), "");
  EXPECT_THAT(Names(), ::testing::ElementsAre("report.xml")) << "neither made a file";
}

// A write that fails midway (here the file size limit) leaves the old file, whole, and
// nothing else.
TEST_F(OutputFileTest, AWriteThatFailsMidwayLeavesTheOldFile) {
  const std::string path = Path("trace.jsonl");
  Write(path, "old trace\n");
  // The size limit and the ignored signal hold for a whole process, so a child takes them and
  // later tests keep their own settings.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process; when it is ignored, the write fails with EFBIG and the
    // error can be reported.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    OutputFile out(path);
    // 10000 lines of 27 bytes make 270000 bytes, far past the 4096 limit, which is reached within
    // the 152nd line.
    for (int i = 0; i < 10000; ++i) out << "{\"t\":1.0,\"kind\":\"console\"}\n";
    out.Close();
    // _exit skips the destructor of out and the parent's inherited exit handlers, so any temporary
    // file must be gone by the time Close returns. Code 3 is the expected error, 0 means no
    // failure and 4 some other one.
    _exit(out.ok() ? 0 : out.error() == "File too large" ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the failure is reported with its reason";
  EXPECT_EQ(Read(path), "old trace\n");
  EXPECT_THAT(Names(), ::testing::ElementsAre("trace.jsonl"));
}

TEST_F(OutputFileTest, ASymbolicLinkIsRefusedUnlessFollowedAndThenStays) {
  const std::string target = Path("elsewhere.txt"), link = Path("run.vcd");
  Write(target, "precious");
  // The target is relative to the link's own folder, and the error message quotes it as stored,
  // not as a full path.
  fs::create_symlink("elsewhere.txt", link);
  {
    OutputFile out(link, {.follow_symlinks = false, .follow_hint = "; ask to follow it"});
    EXPECT_EQ(out.error(), "it is a symbolic link to elsewhere.txt; ask to follow it");
  }
  EXPECT_EQ(Read(target), "precious");
  EXPECT_THAT(OutputFile::CheckWritable(link), HasSubstr("symbolic link"));
  {
    OutputFile out(link, {.follow_symlinks = true});
    ASSERT_TRUE(out.ok()) << out.error();
    out << "waveform";
  }
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(Read(target), "waveform");
  // A dangling link, followed, makes the file it names.
  const std::string dangling = Path("dangling.svg");
  fs::create_symlink("made.svg", dangling);
  EXPECT_THAT(OutputFile(dangling).error(), HasSubstr("symbolic link to made.svg"));
  { OutputFile(dangling, {.follow_symlinks = true}) << "<svg/>"; }
  EXPECT_EQ(Read(Path("made.svg")), "<svg/>");
  EXPECT_THAT(Names(), ::testing::ElementsAre("dangling.svg", "elsewhere.txt", "made.svg", "run.vcd"));
}

TEST_F(OutputFileTest, StreamsAreWrittenInPlaceThroughLinksToo) {
  const std::string link = Path("null");
  // Unlike a link to a regular file, this one is accepted without follow_symlinks, since it ends
  // at a device.
  fs::create_symlink("/dev/null", link);
  for (const std::string& path : {std::string("/dev/null"), link}) {
    OutputFile out(path);
    out << "anything";
    out.Close();
    EXPECT_TRUE(out.ok()) << path << ": " << out.error();
  }
  OutputFile full("/dev/full");
  full << "x";
  // Writes to /dev/full fail with ENOSPC, but buffering may delay that, so the error is read after
  // Close.
  full.Close();
  EXPECT_EQ(full.error(), "No space left on device");
}

// A file the program holds open and reads while it grows, named through /proc/self/fd:
// written as it is, emptied first, never replaced (a new file would be one nobody reads).
TEST_F(OutputFileTest, InPlaceWritesIntoTheFileTheProgramHoldsOpen) {
  const std::string path = Path("held");
  // The old text has 32 bytes and the new 4; without emptying, "e text, longer than the new" would
  // remain after "new\n".
  Write(path, "stale text, longer than the new\n");
  // The descriptor stays with this inode, so had the file been replaced, the read below would
  // still return the stale text.
  const int held = open(path.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  EXPECT_THAT(OutputFile(self).error(), HasSubstr("symbolic link")) << "a user's path is never written through a link";
  OutputFile out(self, OutputOptions{.in_place = true});
  ASSERT_TRUE(out.ok()) << out.error();
  out << "new\n";
  out.Close();
  EXPECT_TRUE(out.ok()) << out.error();
  char buffer[64];
  const ssize_t n = pread(held, buffer, sizeof buffer, 0);
  close(held);
  // A failed pread returns -1, which is clamped to 0 so that the comparison fails instead of
  // building a string of enormous length.
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))), "new\n");
  EXPECT_THAT(Names(), ::testing::ElementsAre("held"));
}

TEST_F(OutputFileTest, WhatCannotBeAFileIsRefused) {
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"", "no file name given"},
      {dir_.string(), "it is a directory"},
      {Path("no-such-folder/run.jsonl"), "the folder " + Path("no-such-folder") + " does not exist"},
  };
  // The constructor and the up-front check must give the same message, so a path refused by one is
  // refused by the other.
  for (const auto& c : cases) {
    EXPECT_EQ(OutputFile(c.path).error(), c.error) << c.path;
    EXPECT_EQ(OutputFile::CheckWritable(c.path), c.error) << c.path;
  }
}

// Two outputs at one file are found however the paths name it: a link (dangling or
// not) and its target, a hard link, two spellings of a path that does not exist yet.
TEST_F(OutputFileTest, SameFileComparesWhatThePathsNameInTheEnd) {
  const std::string file = Path("a.jsonl");
  Write(file, "x");
  fs::create_symlink("a.jsonl", Path("link-to-a"));
  // A hard link has a different resolved path but the same inode, so comparing paths alone would
  // miss it.
  fs::create_hard_link(file, Path("hard-a"));
  fs::create_symlink("later.xml", Path("dangling"));
  // This makes a chain of two links ending at later.xml, which is never created and so has no
  // inode to compare.
  fs::create_symlink("dangling", Path("link-to-dangling"));
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {file, Path("link-to-a"), true},
      {file, Path("hard-a"), true},
      {Path("dangling"), Path("later.xml"), true},
      {Path("link-to-dangling"), Path("later.xml"), true},
      {Path("later.xml"), (dir_ / "." / "later.xml").string(), true},
      {Path("later.xml"), Path("other.xml"), false},
      {file, Path("later.xml"), false},
      {Path("dangling"), file, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
}

}  // namespace
}  // namespace sim
