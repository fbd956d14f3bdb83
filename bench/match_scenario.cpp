// Writes the scenario file of one soak game: `match_scenario SEED > game.yaml`. The soak
// keeps only failing games' files; this gives any game's, to replay and trace it.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>

#include "sim/scenario/scenario_writer.h"
#include "sim/soak/match_generator.h"

int main(int argc, char** argv) {
  CLI::App app{"match_scenario: the scenario file of the soak game with the given seed, on standard output."};
  uint64_t seed = 1;
  app.add_option("seed", seed, "the game's seed")->required();
  CLI11_PARSE(app, argc, argv);
  const std::string text = sim::scenario::WriteScenario(sim::soak::GenerateMatch(seed));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
