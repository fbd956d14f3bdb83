/*
 * Turns the figures of a soak into console text and JSON, reads that JSON back, and adds shard
 * reports up. A report written by ToJson comes back through FromJson, which checks it against its
 * own plan, and Merge then compares the plans and firmware of several reports before it sums them.
 * In memory an invariant is a number from 1, used as an array index and as a bit position, while
 * in JSON it is its name. Shard 0 marks a merged report and changes how the plan is described, how
 * its share is counted and which speed is printed.
 */
#include "soak_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace leader_sim {
namespace {

using nlohmann::json;
using sim::soak::Invariant;
using sim::soak::kInvariantCount;

// ToJson writes this and FromJson compares it exactly, so changing the text makes existing reports
// unreadable.
constexpr const char* kReportName = "leader-sim soak";
// FromJson takes this number only, neither older nor newer ones.
constexpr int kVersion = 1;

// These words are part of the JSON format: FromJson compares against the same literals, so a new
// or renamed kind has to be changed in both places.
const char* KindName(SoakFailure::Kind kind) {
  switch (kind) {
    case SoakFailure::Kind::kBroken: return "broken";
    case SoakFailure::Kind::kCrashed: return "crashed";
    case SoakFailure::Kind::kHung: return "hung";
  }
  return "?";
}

// The inverse of NameOf, found by trying each number in turn; nullopt lets the caller refuse a
// name instead of counting it under a wrong invariant.
std::optional<int> InvariantNamed(const std::string& name) {
  for (int i = 1; i <= kInvariantCount; ++i) {
    if (sim::soak::NameOf(static_cast<Invariant>(i)) == name) return i;
  }
  return std::nullopt;
}

std::string Seeds(const SoakPlan& plan) {
  // Both ends are inclusive, which needs at least one game: first seed 1 and 100 games give "seeds
  // 1 to 100".
  const std::string range = "seeds " + std::to_string(plan.first_seed) + " to " +
                            std::to_string(plan.first_seed + plan.games - 1);
  // Tested before shard 0, so a merged report of a single shard reads like an undivided run.
  if (plan.shards == 1) return range;
  if (plan.shard == 0) return range + ", " + std::to_string(plan.shards) + " shards";
  return "shard " + std::to_string(plan.shard) + "/" + std::to_string(plan.shards) + " of " + range;
}

}  // namespace

uint64_t SoakPlan::ShareSize() const {
  // A merged report covers the whole plan; returning here also keeps shard - 1 below from wrapping
  // around.
  if (shard == 0) return games;
  // The remainder goes to the lowest shards, one game each. With 10 games in 3 shards, shard 1
  // plays 4 (games 0, 3, 6, 9) and shards 2 and 3 play 3 each. shards must not be 0.
  return games / shards + (shard - 1 < games % shards ? 1 : 0);
}

std::string FailureLine(const SoakFailure& failure) {
  // Only a hang has its own word; a crash and a broken invariant both read FAILED and are told
  // apart by the account.
  return std::string(failure.kind == SoakFailure::Kind::kHung ? "HUNG" : "FAILED") + " seed " +
         std::to_string(failure.seed) + ": " + failure.account +
         (failure.file.empty() ? " (its scenario could not be written)" : " -> " + failure.file);
}

void PrintSummary(std::FILE* out, const SoakReport& report, const std::string& out_dir) {
  // Percentages are of the games played, not of those planned, so an unfinished run still gives
  // meaningful rates; with none played they are 0.
  auto share = [&](uint64_t n) {
    return report.played == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(report.played);
  };
  // The type behind uint64_t differs between platforms, while %llu needs exactly unsigned long
  // long.
  const auto count = [](uint64_t n) { return static_cast<unsigned long long>(n); };
  std::string speed;
  char text[160];
  // After a merge, wall_s is the longest shard's and jobs is the sum over shards, so a rate per
  // wall second would suggest that all of them ran side by side. Only the rate per core is
  // printed.
  if (report.plan.shard == 0) {
    std::snprintf(text, sizeof text, "%.2f games/s per core", report.GamesPerCoreSecond());
  } else {
    std::snprintf(text, sizeof text, "%.2f games/s with %u worker%s (%.2f games/s per core)",
                  report.wall_s > 0 ? static_cast<double>(report.played) / report.wall_s : 0.0, report.jobs,
                  report.jobs == 1 ? "" : "s", report.GamesPerCoreSecond());
  }
  speed = text;
  const auto games = [](uint64_t n) { return n == 1 ? "game" : "games"; };
  std::fprintf(out, "soak: %llu %s (%s), %llu failed (%.1f %%), %s\n", count(report.played), games(report.played),
               Seeds(report.plan).c_str(), count(report.failed), share(report.failed), speed.c_str());
  // Printed for zero counts too. One game can break several invariants, so these counts may add up
  // to more than the failed games.
  for (int i = 1; i <= kInvariantCount; ++i) {
    std::fprintf(out, "  [%d] %-16s broken in %llu %s (%.1f %%)\n", i,
                 std::string(sim::soak::NameOf(static_cast<Invariant>(i))).c_str(), count(report.broken[i]),
                 games(report.broken[i]), share(report.broken[i]));
  }
  if (report.crashed > 0) std::fprintf(out, "  the simulator stopped in %llu %s\n", count(report.crashed), games(report.crashed));
  if (report.hung > 0) std::fprintf(out, "  %llu %s hung (no result within the time limit)\n", count(report.hung), games(report.hung));
  if (!report.Complete()) {
    std::fprintf(out, "soak: only %llu of the %llu games were played\n", count(report.played), count(report.plan.ShareSize()));
  }
  if (report.failed > 0 && !out_dir.empty()) std::fprintf(out, "soak: the failing games' scenarios are in %s/\n", out_dir.c_str());
}

std::string ToJson(const SoakReport& report) {
  using ordered = nlohmann::ordered_json;  // the fields in the order below, for a reader
  ordered broken = ordered::object();
  // Keyed by name, so a report does not depend on the numbering of the invariants; the unused slot
  // 0 is left out.
  for (int i = 1; i <= kInvariantCount; ++i) broken[std::string(sim::soak::NameOf(static_cast<Invariant>(i)))] = report.broken[i];
  ordered failures = ordered::array();
  for (const SoakFailure& failure : report.failures) {
    ordered invariants = ordered::array();
    for (int i = 1; i <= kInvariantCount; ++i) {
      // Unpacks the bit mask into names: bits 1 and 3 set give the names of invariants 1 and 3.
      if ((failure.invariants & (1u << i)) != 0) invariants.push_back(std::string(sim::soak::NameOf(static_cast<Invariant>(i))));
    }
    failures.push_back({{"seed", failure.seed},
                        {"kind", KindName(failure.kind)},
                        {"invariants", invariants},
                        {"account", failure.account},
                        {"file", failure.file}});
  }
  const ordered out = {
      {"report", kReportName},
      {"version", kVersion},
      {"first_seed", report.plan.first_seed},
      {"games", report.plan.games},
      {"shard", report.plan.shard},
      {"shards", report.plan.shards},
      {"backend", report.backend},
      {"firmware", report.firmware},
      {"firmware_crc32", report.firmware_crc},
      {"played", report.played},
      {"failed", report.failed},
      {"crashed", report.crashed},
      {"hung", report.hung},
      {"broken", broken},
      {"wall_s", report.wall_s},
      {"core_s", report.core_s},
      {"jobs", report.jobs},
      {"failures", failures},
  };
  return out.dump(2) + "\n";
}

std::optional<SoakReport> FromJson(const std::string& text, std::string& error) {
  // The last argument turns parse exceptions off: malformed text gives a discarded value, tested
  // next.
  const json in = json::parse(text, nullptr, false);
  if (in.is_discarded() || !in.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  if (in.value("report", "") != kReportName) {
    error = "not a leader-sim soak report";
    return std::nullopt;
  }
  // at() throws on a missing key and get() on an unsuitable type; the one handler below turns
  // either into an error text.
  try {
    if (in.at("version").get<int>() != kVersion) {
      error = "a report of version " + in.at("version").dump() + "; this leader-sim reads version " + std::to_string(kVersion);
      return std::nullopt;
    }
    SoakReport report;
    report.plan.first_seed = in.at("first_seed").get<uint64_t>();
    report.plan.games = in.at("games").get<uint64_t>();
    report.plan.shard = in.at("shard").get<uint32_t>();
    report.plan.shards = in.at("shards").get<uint32_t>();
    // Has to come before ShareSize is called below, which divides by shards. Shard 0 passes, so a
    // merged report can be read back.
    if (report.plan.games == 0 || report.plan.shards == 0 || report.plan.shard > report.plan.shards) {
      error = "its games and shard do not add up";
      return std::nullopt;
    }
    report.backend = in.at("backend").get<std::string>();
    report.firmware = in.at("firmware").get<std::string>();
    report.firmware_crc = in.at("firmware_crc32").get<uint32_t>();
    report.played = in.at("played").get<uint64_t>();
    report.failed = in.at("failed").get<uint64_t>();
    report.crashed = in.at("crashed").get<uint64_t>();
    report.hung = in.at("hung").get<uint64_t>();
    // An invariant absent from the object keeps its initial count of 0; an unknown name refuses
    // the whole report.
    for (const auto& [name, count] : in.at("broken").items()) {
      const auto i = InvariantNamed(name);
      if (!i) {
        error = "an invariant this leader-sim does not know: \"" + name + "\"";
        return std::nullopt;
      }
      report.broken[*i] = count.get<uint64_t>();
    }
    report.wall_s = in.at("wall_s").get<double>();
    report.core_s = in.at("core_s").get<double>();
    report.jobs = in.at("jobs").get<unsigned>();
    for (const json& entry : in.at("failures")) {
      SoakFailure failure;
      failure.seed = entry.at("seed").get<uint64_t>();
      const std::string kind = entry.at("kind").get<std::string>();
      if (kind == "broken") failure.kind = SoakFailure::Kind::kBroken;
      else if (kind == "crashed") failure.kind = SoakFailure::Kind::kCrashed;
      else if (kind == "hung") failure.kind = SoakFailure::Kind::kHung;
      else {
        error = "a failure of an unknown kind \"" + kind + "\"";
        return std::nullopt;
      }
      for (const json& name : entry.at("invariants")) {
        const auto i = InvariantNamed(name.get<std::string>());
        if (!i) {
          error = "an invariant this leader-sim does not know: " + name.dump();
          return std::nullopt;
        }
        // Sets the bit that ToJson tested, so the mask survives the round trip; a repeated name
        // changes nothing.
        failure.invariants |= 1u << *i;
      }
      failure.account = entry.at("account").get<std::string>();
      failure.file = entry.at("file").get<std::string>();
      report.failures.push_back(std::move(failure));
    }
    // Fewer games played than planned is accepted, as an interrupted soak has a valid report. The
    // failure list must match its count exactly: 3 entries for 4 failed is refused.
    if (report.played > report.plan.ShareSize() || report.failures.size() != report.failed) {
      error = "its figures do not add up (played " + std::to_string(report.played) + " of " +
              std::to_string(report.plan.ShareSize()) + ", " + std::to_string(report.failures.size()) +
              " failures listed for " + std::to_string(report.failed) + " failed)";
      return std::nullopt;
    }
    return report;
  } catch (const json::exception& e) {
    error = std::string("a field is missing or of the wrong type (") + e.what() + ")";
    return std::nullopt;
  }
}

std::optional<SoakReport> Merge(const std::vector<SoakReport>& shards, std::string& error) {
  if (shards.empty()) {
    error = "no reports to merge";
    return std::nullopt;
  }
  const SoakReport& first = shards.front();
  SoakReport merged;
  // Shard 0 marks the result as merged, while the shard count is kept for the summary.
  merged.plan = {first.plan.first_seed, first.plan.games, 0, first.plan.shards};
  merged.backend = first.backend;
  merged.firmware = first.firmware;
  merged.firmware_crc = first.firmware_crc;
  std::set<uint32_t> seen;
  for (size_t n = 0; n < shards.size(); ++n) {
    const SoakReport& shard = shards[n];
    const std::string which = "report " + std::to_string(n + 1);
    // Its figures already hold those of several shards, so adding it could count games twice.
    if (shard.plan.shard == 0) {
      error = which + " is merged already";
      return std::nullopt;
    }
    if (shard.plan.first_seed != first.plan.first_seed || shard.plan.games != first.plan.games ||
        shard.plan.shards != first.plan.shards) {
      error = which + " is of another soak (" + Seeds(shard.plan) + "; report 1: " + Seeds(first.plan) + ")";
      return std::nullopt;
    }
    // The path is not compared, since the same image may lie elsewhere on another machine; the
    // checksum and backend decide. The merged report keeps the first one's path.
    if (shard.backend != first.backend || shard.firmware_crc != first.firmware_crc) {
      error = which + " played another firmware (" + shard.backend + " " + shard.firmware + "; report 1: " + first.backend +
              " " + first.firmware + ")";
      return std::nullopt;
    }
    // insert reports false for a number already present, which would otherwise count the same
    // games twice.
    if (!seen.insert(shard.plan.shard).second) {
      error = "shard " + std::to_string(shard.plan.shard) + "/" + std::to_string(shard.plan.shards) + " is given twice";
      return std::nullopt;
    }
    merged.played += shard.played;
    merged.failed += shard.failed;
    merged.crashed += shard.crashed;
    merged.hung += shard.hung;
    for (int i = 1; i <= kInvariantCount; ++i) merged.broken[i] += shard.broken[i];
    // Shards are taken as running in parallel, so the longest one gives the wall time, while core
    // time adds up. Shards of 60 s and 50 s on 4 cores each give 60 s of wall time and 240 + 200 =
    // 440 core seconds.
    merged.wall_s = std::max(merged.wall_s, shard.wall_s);
    merged.core_s += shard.core_s;
    merged.jobs += shard.jobs;
    merged.failures.insert(merged.failures.end(), shard.failures.begin(), shard.failures.end());
  }
  // With duplicates refused above, this leaves each shard present once. A shard that stopped early
  // is still accepted; the shortfall shows in Complete().
  for (uint32_t k = 1; k <= first.plan.shards; ++k) {
    if (seen.count(k) == 0) {
      error = "shard " + std::to_string(k) + "/" + std::to_string(first.plan.shards) + " is missing";
      return std::nullopt;
    }
  }
  // Failures were appended shard by shard, and shards interleave their seeds: 1, 3, 5 and then 2,
  // 4 become 1 to 5, the order of an undivided run.
  std::stable_sort(merged.failures.begin(), merged.failures.end(),
                   [](const SoakFailure& a, const SoakFailure& b) { return a.seed < b.seed; });
  return merged;
}

}  // namespace leader_sim
