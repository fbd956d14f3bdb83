#include "soak_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "bottom_line.h"
#include "session.h"
#include "sim/board/leader_board.h"
#include "sim/core/output_file.h"
#include "sim/scenario/scenario_writer.h"
#include "sim/soak/match_generator.h"

namespace leader_sim {
namespace {

using sim::soak::Breach;
using sim::soak::Invariant;
using sim::soak::kInvariantCount;

// What a worker tells the parent, one line per message, written whole (a line stays
// below PIPE_BUF, so lines of several workers never mix):
//   "B game pid"                          the worker begins a game
//   "R game mask text"                    its result: a bit per broken invariant and,
//                                         when one broke, the one-line account
//   "E game text"                         the board could not be made
constexpr size_t kMaxLine = 3500;

void WriteLine(int fd, std::string line) {
  if (line.size() > kMaxLine) line = line.substr(0, kMaxLine - 3) + "...";
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The broken invariants of one game on one line: the first breach of each, and how
// many more there were.
std::string Account(const std::vector<Breach>& breaches) {
  std::string text;
  for (size_t i = 0; i < breaches.size();) {
    size_t same = i;
    while (same < breaches.size() && breaches[same].invariant == breaches[i].invariant) ++same;
    if (!text.empty()) text += "; ";
    text += "[" + std::to_string(static_cast<int>(breaches[i].invariant)) + " " +
            std::string(sim::soak::NameOf(breaches[i].invariant)) + "] " + breaches[i].what;
    if (same - i > 1) text += " (+" + std::to_string(same - i - 1) + " more)";
    i = same;
  }
  return text;
}

unsigned MaskOf(const std::vector<Breach>& breaches) {
  unsigned mask = 0;
  for (const Breach& breach : breaches) mask |= 1u << static_cast<int>(breach.invariant);
  return mask;
}

[[noreturn]] void Work(const SoakOptions& options, std::atomic<uint64_t>& next_game, int fd) {
  for (uint64_t game = next_game.fetch_add(1); game < options.games; game = next_game.fetch_add(1)) {
    WriteLine(fd, "B " + std::to_string(game) + " " + std::to_string(getpid()));
    const sim::scenario::Scenario match = sim::soak::GenerateMatch(options.seed + game);
    std::string error;
    const auto breaches = PlayMatch(options.firmware, match, error);
    if (!breaches) {
      WriteLine(fd, "E " + std::to_string(game) + " " + error);
      _exit(2);
    }
    WriteLine(fd, "R " + std::to_string(game) + " " + std::to_string(MaskOf(*breaches)) + " " + Account(*breaches));
  }
  _exit(0);
}

class Parent {
 public:
  explicit Parent(const SoakOptions& options) : options_(options) {}
  int Run();

 private:
  bool Spawn();
  void Read();
  void Handle(const std::string& line);
  void Failed(uint64_t game, unsigned mask, const std::string& account);
  void Reaped(pid_t pid, int status);
  std::string Keep(uint64_t game);
  void ShowProgress();

  const SoakOptions& options_;
  std::atomic<uint64_t>* next_game_ = nullptr;
  int read_fd_ = -1, write_fd_ = -1;
  std::string pending_;
  std::map<pid_t, std::optional<uint64_t>> workers_;  // the game each one is playing
  uint64_t done_ = 0, failed_ = 0;
  uint64_t broken_[kInvariantCount + 1] = {};
  uint64_t crashed_ = 0;
  std::string fatal_;  // why the games cannot be played
  std::chrono::steady_clock::time_point start_, last_shown_;
  std::unique_ptr<BottomLine> progress_;  // on standard error while it is a terminal
};

void Parent::ShowProgress() {
  const auto now = std::chrono::steady_clock::now();
  if (!progress_ || now - last_shown_ < std::chrono::milliseconds(200)) return;
  last_shown_ = now;
  const double wall = std::chrono::duration<double>(now - start_).count();
  char text[160];
  std::snprintf(text, sizeof text, "soak: %llu of %llu games, %llu failed, %.1f games/s",
                static_cast<unsigned long long>(done_), static_cast<unsigned long long>(options_.games),
                static_cast<unsigned long long>(failed_), wall > 0 ? static_cast<double>(done_) / wall : 0.0);
  progress_->Show(text);
}

bool Parent::Spawn() {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(read_fd_);
    Work(options_, *next_game_, write_fd_);
  }
  workers_[pid] = std::nullopt;
  return true;
}

void Parent::Read() {
  char buffer[4096];
  for (ssize_t n = read(read_fd_, buffer, sizeof buffer); n > 0; n = read(read_fd_, buffer, sizeof buffer)) {
    pending_.append(buffer, static_cast<size_t>(n));
  }
  for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    Handle(pending_.substr(0, end));
    pending_.erase(0, end + 1);
  }
}

void Parent::Handle(const std::string& line) {
  char kind = 0;
  unsigned long long game = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "%c %llu %n", &kind, &game, &used) < 2) return;
  const std::string rest = line.substr(static_cast<size_t>(used));
  if (kind == 'B') {
    workers_[static_cast<pid_t>(std::stol(rest))] = game;
  } else if (kind == 'E') {
    fatal_ = rest;
  } else if (kind == 'R') {
    size_t after_mask = 0;
    const unsigned mask = static_cast<unsigned>(std::stoul(rest, &after_mask));
    for (auto& [pid, playing] : workers_) {
      if (playing == game) playing.reset();
    }
    ++done_;
    if (mask != 0) Failed(game, mask, rest.substr(std::min(rest.size(), after_mask + 1)));
  }
}

std::string Parent::Keep(uint64_t game) {
  const uint64_t seed = options_.seed + game;
  std::error_code error;
  std::filesystem::create_directories(options_.out_dir, error);
  const std::filesystem::path path = std::filesystem::path(options_.out_dir) / ("soak-" + std::to_string(seed) + ".yaml");
  sim::OutputFile out(path.string());
  out << sim::scenario::WriteScenario(sim::soak::GenerateMatch(seed));
  out.Close();
  if (!out.ok()) return "(cannot write " + path.string() + ": " + out.error() + ")";
  return "-> " + path.string();
}

void Parent::Failed(uint64_t game, unsigned mask, const std::string& account) {
  ++failed_;
  for (int i = 1; i <= kInvariantCount; ++i) {
    if ((mask & (1u << i)) != 0) ++broken_[i];
  }
  std::printf("FAILED seed %llu: %s %s\n", static_cast<unsigned long long>(options_.seed + game), account.c_str(),
              Keep(game).c_str());
  std::fflush(stdout);
}

void Parent::Reaped(pid_t pid, int status) {
  const auto worker = workers_.find(pid);
  if (worker == workers_.end()) return;
  const std::optional<uint64_t> playing = worker->second;
  workers_.erase(worker);
  if (!playing || !fatal_.empty()) return;
  // The worker died in the middle of a game: that game fails, and another worker
  // takes over the games left.
  ++done_;
  ++crashed_;
  ++failed_;
  const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"
                                              : "exit status " + std::to_string(WEXITSTATUS(status));
  std::printf("FAILED seed %llu: the simulator stopped with %s in this game %s\n",
              static_cast<unsigned long long>(options_.seed + *playing), how.c_str(), Keep(*playing).c_str());
  std::fflush(stdout);
  if (next_game_->load() < options_.games) Spawn();
}

int Parent::Run() {
  void* shared = mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int fds[2];
  if (shared == MAP_FAILED || pipe(fds) != 0) {
    std::fprintf(stderr, "leader-sim: soak: cannot set up the workers: %s\n", std::strerror(errno));
    return 2;
  }
  next_game_ = new (shared) std::atomic<uint64_t>(0);
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  start_ = std::chrono::steady_clock::now();
  if (isatty(STDERR_FILENO)) progress_ = std::make_unique<BottomLine>(STDERR_FILENO);
  const unsigned jobs = static_cast<unsigned>(std::min<uint64_t>(options_.jobs, options_.games));
  for (unsigned i = 0; i < jobs; ++i) {
    if (!Spawn()) {
      std::fprintf(stderr, "leader-sim: soak: cannot start a worker: %s\n", std::strerror(errno));
      break;
    }
  }
  // The parent keeps the pipe's write end for workers it may start later, so it waits
  // for data with a timeout and reaps the workers that ended.
  fcntl(read_fd_, F_SETFL, O_NONBLOCK);
  while (!workers_.empty()) {
    pollfd ready{read_fd_, POLLIN, 0};
    poll(&ready, 1, 200);
    Read();
    int status = 0;
    for (pid_t pid = waitpid(-1, &status, WNOHANG); pid > 0; pid = waitpid(-1, &status, WNOHANG)) {
      Read();  // all that the worker wrote before it ended is in the pipe by now
      Reaped(pid, status);
    }
    ShowProgress();
  }
  close(write_fd_);
  Read();
  if (progress_) progress_->Hide();
  close(read_fd_);
  munmap(shared, sizeof(std::atomic<uint64_t>));
  if (!fatal_.empty()) {
    std::fprintf(stderr, "leader-sim: soak: %s\n", fatal_.c_str());
    return 2;
  }

  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  auto share = [&](uint64_t n) { return done_ == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(done_); };
  std::printf("soak: %llu games (seeds %llu to %llu), %llu failed (%.1f %%), %.2f games/s with %u worker%s\n",
              static_cast<unsigned long long>(done_), static_cast<unsigned long long>(options_.seed),
              static_cast<unsigned long long>(options_.seed + options_.games - 1), static_cast<unsigned long long>(failed_),
              share(failed_), wall > 0 ? static_cast<double>(done_) / wall : 0.0, jobs, jobs == 1 ? "" : "s");
  for (int i = 1; i <= kInvariantCount; ++i) {
    std::printf("  [%d] %-16s broken in %llu games (%.1f %%)\n", i, std::string(sim::soak::NameOf(static_cast<Invariant>(i))).c_str(),
                static_cast<unsigned long long>(broken_[i]), share(broken_[i]));
  }
  if (crashed_ > 0) std::printf("  the simulator stopped in %llu games\n", static_cast<unsigned long long>(crashed_));
  if (failed_ > 0) std::printf("soak: the failing games' scenarios are in %s/\n", options_.out_dir.c_str());
  std::fflush(stdout);
  return failed_ == 0 && done_ == options_.games ? 0 : 1;
}

}  // namespace

std::optional<std::vector<Breach>> PlayMatch(const std::string& firmware, const sim::scenario::Scenario& scenario,
                                             std::string& error) {
  sim::LeaderBoard::Options board_options;
  board_options.seed = scenario.seed;
  std::unique_ptr<sim::LeaderBoard> board = sim::LeaderBoard::Create(firmware, board_options, error);
  if (!board) return std::nullopt;
  SessionOptions quiet;
  quiet.echo_console = false;
  std::unique_ptr<Session> session = Session::Create(*board, scenario, quiet, error);
  if (!session) return std::nullopt;
  session->RunUntil(scenario.duration_ns);
  session->Finish();
  return sim::soak::CheckMatch(scenario, session->records(), board->chip().clocks(), board->now_ns());
}

std::string BreachLine(const Breach& breach) {
  return "BROKEN [" + std::to_string(static_cast<int>(breach.invariant)) + "] " +
         std::string(sim::soak::NameOf(breach.invariant)) + ": " + breach.what;
}

void ReportBreaches(std::FILE* out, const std::vector<Breach>& breaches) {
  for (const Breach& breach : breaches) std::fprintf(out, "%s\n", BreachLine(breach).c_str());
}

int RunSoak(const SoakOptions& options) { return Parent(options).Run(); }

}  // namespace leader_sim
