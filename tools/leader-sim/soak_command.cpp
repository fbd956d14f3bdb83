#include "soak_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "bottom_line.h"
#include "session.h"
#include "sim/board/leader_board.h"
#include "sim/core/image_file.h"
#include "sim/core/output_file.h"
#include "sim/scenario/scenario_writer.h"
#include "sim/soak/match_generator.h"
#include "soak_report.h"

namespace leader_sim {
namespace {

using sim::soak::Breach;
using sim::soak::kInvariantCount;
using Clock = std::chrono::steady_clock;

// What a worker tells the parent, one line per message, written whole (a line stays
// below PIPE_BUF, so lines of several workers never mix). `game` counts the games of
// the shard from 0:
//   "B game pid duration_ns"              the worker begins a game of that virtual length
//   "R game mask text"                    its result: a bit per broken invariant and,
//                                         when one broke, the one-line account
//   "E game text"                         the board could not be made
constexpr size_t kMaxLine = 3500;

// The limit of a game's wall time: ten times the slowest pace seen so far, and never
// below a minute (a shared machine can stall a worker for seconds). Before any game has
// ended there is no pace to go by: a quarter of real time, when the slowest backend
// (the image for the chip, its CPU busy in every instruction) plays a game at about
// twice real time.
constexpr double kLimitMargin = 10;
constexpr double kLeastLimitSeconds = 60;
constexpr double kFirstLimitWallPerVirtual = 4;

// A report file holds a line of text per failing game and a few figures.
constexpr std::uintmax_t kMaxReportBytes = std::uintmax_t{1} << 30;

// An overlong line is cut to kMaxLine, "..." included, before the newline goes on. An interrupted
// write is tried again; after any other failure the rest of the message is dropped.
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
  // Groups only neighbouring breaches, so those of one invariant must stand together in the list.
  // Three of invariant 1 followed by one of 5 give "[1 name] what (+2 more); [5 name] what".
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

// An invariant's number is its bit: breaches of 1 and 5 give 2 + 32 = 34. Repeated breaches of one
// invariant set the same bit, so a game counts once for it.
unsigned MaskOf(const std::vector<Breach>& breaches) {
  unsigned mask = 0;
  for (const Breach& breach : breaches) mask |= 1u << static_cast<int>(breach.invariant);
  return mask;
}

// Read as the loaders read an image: a directory or a device is no image (reading one
// through a stream threw), and the board's load says why.
uint32_t FileCrc(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!sim::ReadImageFile(path, bytes, why)) return 0;
  return sim::Crc32(bytes);
}

std::string WriteReport(const std::string& path, const SoakReport& report) {
  sim::OutputFile out(path);
  out << ToJson(report);
  out.Close();
  return out.ok() ? "" : "cannot write the report " + path + ": " + out.error();
}

class Parent {
 public:
  explicit Parent(const SoakOptions& options) : options_(options) {
    report_.plan = {options.seed, options.games, options.shard, options.shards};
    report_.backend = options.board.image_for_chip ? "image" : "host";
    report_.firmware = options.board.path;
    report_.firmware_crc = FileCrc(options.board.path);
  }
  int Run();

 private:
  struct Worker {
    std::optional<uint64_t> game;  // the game it is playing
    Clock::time_point began;
    uint64_t game_ns = 0;
    bool killed = false;  // for a hang
  };

  [[noreturn]] void Work(std::optional<uint64_t> first);
  bool Spawn(std::optional<uint64_t> first = std::nullopt);
  void Read();
  void Handle(const std::string& line);
  void CheckLimits();
  void Record(SoakFailure failure);
  void Reaped(pid_t pid, int status);
  std::string Keep(uint64_t seed);
  uint64_t SeedOf(uint64_t game) const { return options_.seed + report_.plan.GameOf(game); }
  void ShowProgress();

  const SoakOptions& options_;
  SoakReport report_;
  uint64_t share_ = 0;
  std::atomic<uint64_t>* next_game_ = nullptr;
  int read_fd_ = -1, write_fd_ = -1;
  std::string pending_;
  std::map<pid_t, Worker> workers_;
  std::set<uint64_t> hung_;  // games given up on: a result that still comes is not counted
  std::vector<uint64_t> redo_;  // games that a worker began just as it was killed
  std::optional<double> slowest_;  // wall seconds per virtual second, the most of any game
  std::string fatal_;  // why the games cannot be played
  Clock::time_point start_, last_shown_;
  std::unique_ptr<BottomLine> progress_;  // on standard error while it is a terminal
};

void Parent::Work(std::optional<uint64_t> first) {
  // A worker left behind by a parent that died would play on, or stay stopped, for ever.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) _exit(1);
  for (uint64_t game = first ? *first : next_game_->fetch_add(1); game < share_; game = next_game_->fetch_add(1)) {
    const uint64_t seed = SeedOf(game);
    const sim::scenario::Scenario match = sim::soak::GenerateMatch(seed);
    WriteLine(write_fd_, "B " + std::to_string(game) + " " + std::to_string(getpid()) + " " + std::to_string(match.duration_ns));
    if (options_.stop_in_seed == seed) raise(SIGSTOP);
    std::string error;
    const auto breaches = PlayMatch(options_.board, match, error);
    if (!breaches) {
      WriteLine(write_fd_, "E " + std::to_string(game) + " " + error);
      _exit(2);
    }
    WriteLine(write_fd_, "R " + std::to_string(game) + " " + std::to_string(MaskOf(*breaches)) + " " + Account(*breaches));
  }
  _exit(0);
}

void Parent::ShowProgress() {
  const auto now = Clock::now();
  if (!progress_ || now - last_shown_ < std::chrono::milliseconds(200)) return;
  last_shown_ = now;
  const double wall = std::chrono::duration<double>(now - start_).count();
  char text[200];
  std::snprintf(text, sizeof text, "soak: %llu of %llu games, %llu failed%s, %.1f games/s",
                static_cast<unsigned long long>(report_.played), static_cast<unsigned long long>(share_),
                static_cast<unsigned long long>(report_.failed),
                report_.hung > 0 ? (" (" + std::to_string(report_.hung) + " hung)").c_str() : "",
                wall > 0 ? static_cast<double>(report_.played) / wall : 0.0);
  progress_->Show(text);
}

bool Parent::Spawn(std::optional<uint64_t> first) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(read_fd_);
    Work(first);
  }
  workers_[pid] = Worker{};
  return true;
}

// Relies on the read end being non-blocking: the first loop ends when the pipe is empty, although
// the parent's own write end keeps end-of-file away. One read may hold several lines or end inside
// one.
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
    long long pid = 0;
    unsigned long long game_ns = 0;
    if (std::sscanf(rest.c_str(), "%lld %llu", &pid, &game_ns) != 2) return;
    const auto worker = workers_.find(static_cast<pid_t>(pid));
    if (worker == workers_.end()) return;
    if (worker->second.killed) {
      redo_.push_back(game);  // it moved on to this game as it was given up
    } else {
      worker->second = Worker{game, Clock::now(), game_ns, false};
    }
  } else if (kind == 'E') {
    fatal_ = rest;
  } else if (kind == 'R') {
    size_t after_mask = 0;
    const unsigned mask = static_cast<unsigned>(std::stoul(rest, &after_mask));
    for (auto& [pid, worker] : workers_) {
      if (worker.game != game) continue;
      const double wall = std::chrono::duration<double>(Clock::now() - worker.began).count();
      if (worker.game_ns > 0) slowest_ = std::max(slowest_.value_or(0), wall / (static_cast<double>(worker.game_ns) / 1e9));
      worker.game.reset();
    }
    if (hung_.count(game) != 0) return;  // its result came after it was given up
    ++report_.played;
    if (mask == 0) return;
    for (int i = 1; i <= kInvariantCount; ++i) {
      if ((mask & (1u << i)) != 0) ++report_.broken[i];
    }
    Record({SeedOf(game), SoakFailure::Kind::kBroken, mask, rest.substr(std::min(rest.size(), after_mask + 1)), ""});
  }
}

std::string Parent::Keep(uint64_t seed) {
  std::error_code error;
  std::filesystem::create_directories(options_.out_dir, error);
  const std::filesystem::path path = std::filesystem::path(options_.out_dir) / ("soak-" + std::to_string(seed) + ".yaml");
  sim::OutputFile out(path.string());
  out << sim::scenario::WriteScenario(sim::soak::GenerateMatch(seed));
  out.Close();
  if (!out.ok()) {
    std::fprintf(stderr, "leader-sim: soak: cannot write %s: %s\n", path.string().c_str(), out.error().c_str());
    return "";
  }
  return path.string();
}

void Parent::Record(SoakFailure failure) {
  ++report_.failed;
  failure.file = Keep(failure.seed);
  std::printf("%s\n", FailureLine(failure).c_str());
  std::fflush(stdout);
  report_.failures.push_back(std::move(failure));
}

void Parent::CheckLimits() {
  const auto now = Clock::now();
  for (auto& [pid, worker] : workers_) {
    if (!worker.game || worker.killed) continue;
    const double limit = options_.game_limit_s.value_or(GameLimitSeconds(worker.game_ns, slowest_));
    const double wall = std::chrono::duration<double>(now - worker.began).count();
    if (wall <= limit) continue;
    // Given up: the worker is killed (a stopped one too) and another takes over the
    // games left once it has been reaped.
    kill(pid, SIGKILL);
    worker.killed = true;
    hung_.insert(*worker.game);
    ++report_.played;
    ++report_.hung;
    char account[160];
    std::snprintf(account, sizeof account, "no result after %.1f s of wall time (this game's limit: %.1f s); its worker was killed",
                  wall, limit);
    Record({SeedOf(*worker.game), SoakFailure::Kind::kHung, 0, account, ""});
  }
}

void Parent::Reaped(pid_t pid, int status) {
  const auto found = workers_.find(pid);
  if (found == workers_.end()) return;
  const Worker worker = found->second;
  workers_.erase(found);
  if (!fatal_.empty()) return;
  if (worker.game && !worker.killed) {
    // The worker died in the middle of a game: that game fails.
    ++report_.played;
    ++report_.crashed;
    const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"
                                                : "exit status " + std::to_string(WEXITSTATUS(status));
    Record({SeedOf(*worker.game), SoakFailure::Kind::kCrashed, 0, "the simulator stopped with " + how + " in this game", ""});
  }
  // Another worker takes over the games left.
  if (worker.killed) {
    for (const uint64_t game : std::exchange(redo_, {})) Spawn(game);
  }
  if (worker.game && next_game_->load() < share_) Spawn();
}

int Parent::Run() {
  // The report is written at the end: a path that cannot be written stops the soak first.
  if (!options_.report_path.empty()) {
    if (const std::string why = sim::OutputFile::CheckWritable(options_.report_path); !why.empty()) {
      std::fprintf(stderr, "leader-sim: soak: cannot write the report %s: %s\n", options_.report_path.c_str(), why.c_str());
      return 2;
    }
  }
  share_ = report_.plan.ShareSize();
  void* shared = mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int fds[2];
  if (shared == MAP_FAILED || pipe(fds) != 0) {
    std::fprintf(stderr, "leader-sim: soak: cannot set up the workers: %s\n", std::strerror(errno));
    return 2;
  }
  next_game_ = new (shared) std::atomic<uint64_t>(0);
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  start_ = Clock::now();
  if (isatty(STDERR_FILENO)) progress_ = std::make_unique<BottomLine>(STDERR_FILENO);
  const unsigned jobs = static_cast<unsigned>(std::min<uint64_t>(options_.jobs, share_));
  for (unsigned i = 0; i < jobs; ++i) {
    if (!Spawn()) {
      std::fprintf(stderr, "leader-sim: soak: cannot start a worker: %s\n", std::strerror(errno));
      break;
    }
  }
  // The parent keeps the pipe's write end for workers it may start later, so it waits
  // for data with a timeout, reaps the workers that ended and gives up on hung games.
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
    if (fatal_.empty()) CheckLimits();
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

  report_.wall_s = std::chrono::duration<double>(Clock::now() - start_).count();
  report_.jobs = jobs;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  report_.core_s = report_.wall_s * std::min(jobs, cores);
  std::sort(report_.failures.begin(), report_.failures.end(),
            [](const SoakFailure& a, const SoakFailure& b) { return a.seed < b.seed; });
  PrintSummary(stdout, report_, options_.out_dir);
  std::fflush(stdout);
  if (!options_.report_path.empty()) {
    const std::string error = WriteReport(options_.report_path, report_);
    if (!error.empty()) {
      std::fprintf(stderr, "leader-sim: soak: %s\n", error.c_str());
      return 2;
    }
  }
  return report_.failed == 0 && report_.Complete() ? 0 : 1;
}

}  // namespace

double GameLimitSeconds(uint64_t game_ns, std::optional<double> slowest) {
  const double game_s = static_cast<double>(game_ns) / 1e9;
  if (!slowest) return std::max(kLeastLimitSeconds, kFirstLimitWallPerVirtual * game_s);
  return std::max(kLeastLimitSeconds, kLimitMargin * *slowest * game_s);
}

std::optional<std::vector<Breach>> PlayMatch(const SoakBoard& source, const sim::scenario::Scenario& scenario,
                                             std::string& error) {
  sim::LeaderBoard::Options board_options;
  board_options.seed = scenario.seed;
  std::unique_ptr<sim::LeaderBoard> board = source.image_for_chip
                                                ? sim::LeaderBoard::CreateFromImage(source.path, board_options, error)
                                                : sim::LeaderBoard::Create(source.path, board_options, error);
  if (!board) return std::nullopt;
  SessionOptions quiet;
  quiet.echo_console = false;
  quiet.match_invariants = true;
  std::unique_ptr<Session> session = Session::Create(*board, scenario, quiet, error);
  if (!session) return std::nullopt;
  session->RunUntil(scenario.duration_ns);
  session->Finish();
  return session->Breaches();
}

std::string BreachLine(const Breach& breach) {
  return "BROKEN [" + std::to_string(static_cast<int>(breach.invariant)) + "] " +
         std::string(sim::soak::NameOf(breach.invariant)) + (breach.boot > 1 ? ", boot " + std::to_string(breach.boot) : "") +
         ": " + breach.what;
}

void ReportBreaches(std::FILE* out, const std::vector<Breach>& breaches) {
  for (const Breach& breach : breaches) std::fprintf(out, "%s\n", BreachLine(breach).c_str());
}

int RunSoak(const SoakOptions& options) { return Parent(options).Run(); }

int MergeSoakReports(const std::vector<std::string>& paths, const std::string& report_path) {
  std::vector<SoakReport> shards;
  for (const std::string& path : paths) {
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    const std::uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
    std::string why = !regular ? "not a file" : size > kMaxReportBytes ? "larger than any report (1 GiB)" : "";
    std::string text;
    if (why.empty()) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      if (!in) why = std::strerror(errno);
      text = bytes.str();
    }
    std::optional<SoakReport> report;
    if (why.empty()) report = FromJson(text, why);
    if (!report) {
      std::fprintf(stderr, "leader-sim: soak --merge: %s: %s\n", path.c_str(), why.c_str());
      return 2;
    }
    shards.push_back(std::move(*report));
  }
  std::string error;
  const std::optional<SoakReport> merged = Merge(shards, error);
  if (!merged) {
    std::fprintf(stderr, "leader-sim: soak --merge: %s\n", error.c_str());
    return 2;
  }
  for (const SoakFailure& failure : merged->failures) std::printf("%s\n", FailureLine(failure).c_str());
  PrintSummary(stdout, *merged, "");
  std::fflush(stdout);
  if (!report_path.empty()) {
    const std::string write_error = WriteReport(report_path, *merged);
    if (!write_error.empty()) {
      std::fprintf(stderr, "leader-sim: soak --merge: %s\n", write_error.c_str());
      return 2;
    }
  }
  return merged->failed == 0 && merged->Complete() ? 0 : 1;
}

}  // namespace leader_sim
