// The picture of whole games on the board's own firmware, the 140 s demo and a run of
// ten minutes: rendered to PNG by rsvg-convert, no two labels overlapping, every phase
// named, failed expectations marked, and --window drawing a part of the run.
#include <gmock/gmock.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_leader_sim.h"
#include "svg_text.h"

namespace {

using ::testing::HasSubstr;

const std::string kGame = " --firmware " LEADER_GAME_IMAGE " ";

std::string Read(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Ten minutes of a busy board: a dunk, the follower reaching its target and a load
// press every 10 s, the beacon lost for half a second every 20 s, a harness key every
// 30 s. The game ends at 138 s; the board stays busy after it. The last expectation
// fails on purpose (no dunk completes after the game's end), for the picture to mark.
std::string TenMinutes() {
  std::ostringstream yaml;
  yaml << "name: ten minutes of a busy board\nduration: 10 min\nseed: 3\nstimuli:\n"
          "  - {at: 0.5 s, press: load, hold: 30 ms, bounce: 2 ms}\n"
          "  - {at: 2 s, beacon: 3333 Hz, jitter: 0.01, dropout: 0.02}\n";
  for (int s = 5; s < 595; s += 10) {
    yaml << "  - {at: " << s << " s, press: dunk, hold: 150 ms, bounce: 3 ms}\n"
         << "  - {at: " << s + 3 << " s, follower: {answer: 0x04, count: 3}}\n"
         << "  - {at: " << s + 6 << " s, press: load, hold: 40 ms}\n";
    if (s % 20 == 5) yaml << "  - {at: " << s + 7 << " s, beacon: off}\n  - {at: " << s + 7 << ".5 s, beacon: 3333 Hz}\n";
    if (s % 30 == 5) yaml << "  - {at: " << s + 8 << " s, key: \"b\"}\n";
  }
  yaml << "expect:\n"
          "  - {spi: 0x10, within: [0.5 s, 0.6 s]}\n"
          "  - {spi: 0x09, within: [138 s, 140 s]}\n"
          "  - {spi: 0x05, after: 300 s}\n";  // line 3 of the expectations
  const std::string path = ::testing::TempDir() + "ten_minutes.yaml";
  std::ofstream(path) << yaml.str();
  return path;
}

int LineOf(const std::string& path, const std::string& text) {
  std::ifstream file(path);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

// The width and height a PNG file declares, or {0, 0} when it is none.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
  auto word = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

struct Picture {
  std::string svg;
  std::vector<SvgText> texts;
};

// Renders the picture to PNG with rsvg-convert and checks that it rendered at the
// picture's size.
void ExpectRenders(const std::string& svg_path, const std::string& svg) {
  ASSERT_EQ(std::system("command -v rsvg-convert >/dev/null"), 0)
      << "rsvg-convert is missing: scripts/install-deps.sh installs it (Debian's librsvg2-bin)";
  const std::string png_path = svg_path + ".png";
  std::remove(png_path.c_str());
  ASSERT_EQ(std::system(("rsvg-convert " + svg_path + " -o " + png_path).c_str()), 0);
  const std::string svg_tag = svg.substr(0, svg.find('>'));
  const auto size = PngSize(Read(png_path));
  EXPECT_EQ(size.first, std::stoul(SvgAttribute(svg_tag, "width", "0")));
  EXPECT_EQ(size.second, std::stoul(SvgAttribute(svg_tag, "height", "0")));
  EXPECT_GT(size.second, 600u);
}

Picture Draw(const std::string& arguments, int expected_status, const std::string& name) {
  const std::string svg_path = ::testing::TempDir() + name + ".svg";
  const SimResult result = RunSim(arguments + kGame + "--quiet --picture " + svg_path);
  EXPECT_EQ(result.status, expected_status) << result.out;
  Picture picture{Read(svg_path), {}};
  picture.texts = SvgTexts(picture.svg);
  ExpectRenders(svg_path, picture.svg);
  return picture;
}

void ExpectReadable(const Picture& picture) {
  EXPECT_THAT(OverlappingTexts(picture.texts), ::testing::IsEmpty());
  EXPECT_THAT(TextsOutside(picture.texts, std::stod(SvgAttribute(picture.svg.substr(0, 200), "width", "0"))),
              ::testing::IsEmpty());
  // The demo and the ten minutes both go through every phase of a game.
  for (const char* phase : {"waiting for a button (", "looking for the beacon (", "loading (", "dunking (", "game over ("}) {
    EXPECT_TRUE(SvgShows(picture.texts, phase)) << phase;
  }
}

TEST(LeaderSimPicture, TheDemoGameRendersWithNoOverlappingLabelsAndEveryPhaseNamed) {
  const Picture picture = Draw("", 0, "demo");
  ExpectReadable(picture);
  EXPECT_TRUE(SvgShows(picture.texts, "0x10 GAME_START"));
  EXPECT_TRUE(SvgShows(picture.texts, "all 13 passed"));
  EXPECT_THAT(picture.svg, HasSubstr("s: sending GAME_START event to follower</title>"));
}

TEST(LeaderSimPicture, TenMinutesRenderWithNoOverlappingLabelsAndTheFailedExpectationMarked) {
  const std::string scenario = TenMinutes();
  const Picture picture = Draw(scenario, 1, "ten_minutes");
  ExpectReadable(picture);
  EXPECT_TRUE(SvgShows(picture.texts, "600 s"));
  EXPECT_TRUE(SvgShows(picture.texts, "3333 Hz")) << "the beacon's bands, lost for a moment every 20 s, share a name";
  const int line = LineOf(scenario, "{spi: 0x05, after: 300 s}");
  ASSERT_GT(line, 0);
  EXPECT_TRUE(SvgShows(picture.texts, "line " + std::to_string(line)));
  EXPECT_THAT(picture.svg, HasSubstr("<title>FAILED (line " + std::to_string(line) + "): expected spi mosi 0x05 after 300.000 s"));
}

TEST(LeaderSimPicture, AWindowDrawsAPartOfTheRunAndBadWindowsAreRefused) {
  const Picture part = Draw("--window 55s..65s", 0, "window");
  EXPECT_THAT(OverlappingTexts(part.texts), ::testing::IsEmpty());
  EXPECT_TRUE(SvgShows(part.texts, "55.000 s to 65.000 s of a 140.000 s run"));
  EXPECT_THAT(part.svg, HasSubstr("<title>0x08 MISALIGNED at 60."));
  EXPECT_THAT(part.svg, ::testing::Not(HasSubstr("<title>0x10 GAME_START")));

  const struct {
    const char* arguments;
    const char* message;
  } refusals[] = {
      {"--window 30s --picture /dev/null", "--window: expected FROM..TO such as \"30s..45s\", got \"30s\""},
      {"--window 45s..30s --picture /dev/null", "--window: the range must end after it starts"},
      {"--window 130s..150s --picture /dev/null", "--window: ends at 150 s, after the end of the run at 140 s"},
      {"--for 20s --window 25s.. --picture /dev/null", "--window: starts at 25 s, not before the end of the run at 20 s"},
      {"--window 30..45s --picture /dev/null", "--window: duration \"30\" needs a unit"},
      {"--window 30s..45s", "--window requires --picture"},
  };
  for (const auto& refusal : refusals) {
    const SimResult result = RunSim(std::string(refusal.arguments) + kGame);
    EXPECT_EQ(result.status, 2) << refusal.arguments;
    EXPECT_THAT(result.out, HasSubstr(refusal.message)) << refusal.arguments;
  }
}

}  // namespace
