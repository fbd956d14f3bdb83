// Writes the scenario file of one soak game: `match_scenario SEED > game.yaml`. The soak
// keeps only failing games' files; this gives any game's, to replay and trace it.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/scenario/scenario_writer.h"
#include "sim/soak/match_generator.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: match_scenario SEED\n"
                                 "Writes the scenario file of the soak game with that seed to standard output.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  uint64_t seed = 0;
  const char* end = argc == 2 ? argv[1] + std::strlen(argv[1]) : nullptr;
  if (argc != 2 || std::from_chars(argv[1], end, seed).ptr != end || end == argv[1]) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string text = sim::scenario::WriteScenario(sim::soak::GenerateMatch(seed));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
