// leader-sim on a terminal: the interactive board, the console on a pseudo-terminal and
// progress, each run with a pseudo-terminal as its terminal, the way a user runs it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Each test starts leader-sim on a pseudo-terminal through TerminalRun and plays its user: WaitFor
// reads until a text appears, Type and Signal act on the program, and Finish reads the rest and
// collects the exit status. ReadUntil does the reading, both for the terminal and for the separate
// console device of the pty tests. Tests that act on the program first wait for text showing that
// it is ready. Afterwards they check the output, the terminal's settings or the trace and scenario
// files written by the run.
const std::string kEcho = LEADER_FIRMWARE_DIR "/fw_console_echo.so";

// Appends what `fd` gives until `done` says so or `timeout` passes; false on timeout.
template <typename Done>
bool ReadUntil(int fd, std::string& into, Done done, std::chrono::milliseconds timeout) {
  // One deadline covers the whole call, so output trickling in does not extend it. The steady
  // clock is unaffected by changes to the system time.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd p{fd, POLLIN, 0};
    // A poll that times out or is interrupted goes round again, and the loop head decides whether
    // the text is there or time is up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // On Linux, reading a pseudo-terminal's master fails once the last slave descriptor is closed,
    // so an error counts as the end just as 0 does. Finish relies on this return, because its
    // condition is never true.
    if (n <= 0) return done();  // the other side has closed
    into.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// leader-sim with a pseudo-terminal as its controlling terminal, standard input,
// output and error, of 24 rows by 100 columns.
class TerminalRun {
 public:
  // The arguments are taken by value because argv points into their buffers, which must stay alive
  // until execv. The list has to end with a null pointer.
  explicit TerminalRun(std::vector<std::string> arguments) {
    std::string program = LEADER_SIM_EXE;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    // The reference settings are read before the child exists: once it runs, it may
    // already have put the terminal in raw mode.
    int slave = -1;
    // The window size is set as the pair is created, so the program finds 24 by 100 from its first
    // look.
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    tcgetattr(slave, &initial_);
    pid_ = fork();
    // The child drops its copy of the master so that the test alone holds that end. login_tty
    // starts a new session and puts the slave on descriptors 0 to 2. Failures leave by _exit,
    // which skips the exit handlers and buffered output copied from the test process. They show up
    // in Finish as 126 for the terminal and 127 for the program.
    if (pid_ == 0) {
      close(master_);
      if (login_tty(slave) != 0) _exit(126);
      setenv("TERM", "xterm", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // While the parent kept this descriptor open, the master would never report the far side
    // closed, and Finish would sit out its full 20 seconds.
    close(slave);
  }
  ~TerminalRun() {
    // A test that returns early on a failed assertion leaves its program running, so it is killed
    // and reaped here. Once status_ is set the process has been reaped and its id may belong to
    // another, so no signal is sent.
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    // The search starts after the previous match, so a text printed twice needs two waits and an
    // old copy cannot satisfy a new one. For example, the banner awaited after a reset has to be a
    // fresh one. A failed wait leaves the position where it was.
    const size_t from = seen_;
    const bool found = ReadUntil(master_, output_, [&] { return output_.find(text, from) != std::string::npos; }, timeout);
    if (found) seen_ = output_.find(text, from) + text.size();
    return found;
  }
  // A failed ASSERT returns from this function only; the calling test carries on with the failure
  // recorded.
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  void Signal(int number) { kill(pid_, number); }
  // Reads what is left and returns the exit status (128 + N for signal N).
  int Finish() {
    // Draining comes before waitpid: a program blocked on writing to a full terminal could not
    // exit.
    ReadUntil(master_, output_, [] { return false; }, 20s);
    // A process can be reaped only once, so a status already stored, by Running or an earlier
    // call, is returned again.
    if (status_ >= 0) return status_;
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  // Whether the program is still running (reaps it when it has ended).
  bool Running() {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child lives, and status_ is then still -1, giving
    // true. For a child already reaped the first test short-circuits and the answer is false.
    if (status_ >= 0 || waitpid(pid_, &status, WNOHANG) == 0) return status_ < 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  int status() const { return status_; }

  const std::string& output() const { return output_; }
  // The terminal's settings now and when the run began.
  termios settings() const {
    termios now{};
    // On Linux the master reports the settings of the slave side. It stays open until the
    // destructor, so this also works after the program has ended.
    tcgetattr(master_, &now);
    return now;
  }
  const termios& initial() const { return initial_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  // -1 until the process is reaped; real statuses are 0 or more.
  int status_ = -1;
  termios initial_{};
  std::string output_;
  // Offset in output_ just past the last text found by WaitFor.
  size_t seen_ = 0;
};

// The local flags that raw mode clears: echo, line editing, and turning keys such as Ctrl-C into
// signals. The tests want all three off during a run and back at their initial values after it.
constexpr tcflag_t kCookedFlags = ECHO | ICANON | ISIG;

// Expects one JSON value per line and throws on a broken one, so call it after Finish, when the
// trace is complete. A missing file gives an empty list.
std::vector<nlohmann::json> ReadTrace(const std::string& path) {
  std::vector<nlohmann::json> records;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

TEST(LeaderSimTerminal, InteractiveBoardTypesKeysActsOnEscapesAndGivesTheTerminalBack) {
  const std::string trace = ::testing::TempDir() + "interactive.jsonl";
  TerminalRun run({"--interactive", "--firmware", kEcho, "--trace", trace});
  ASSERT_TRUE(run.WaitFor("Ctrl-] then ? for help")) << run.output();
  ASSERT_TRUE(run.WaitFor("come back")) << run.output();
  EXPECT_EQ(run.settings().c_lflag & kCookedFlags, 0u) << "raw while it runs";

  run.Type("zq7");  // no echo by the terminal: what comes back is the firmware's echo
  EXPECT_TRUE(run.WaitFor("zq7")) << run.output();
  run.Type("\x1d?");
  EXPECT_TRUE(run.WaitFor("d press Dunk, l press Load")) << run.output();
  // The literal is split because a hex escape swallows every hex digit after it: d and f would
  // become part of the number, whereas r would not.
  run.Type("\x1dr\x1d" "d\x1d" "f");
  EXPECT_TRUE(run.WaitFor("follower 0x04 x3 | ")) << run.output();
  EXPECT_TRUE(run.WaitFor("eyes off   brows - -  dunk - us  spi >-- <-- cmd --")) << "the status line";
  run.Type("\x1dR");  // the reset pin: the firmware starts again, banner and all
  EXPECT_TRUE(run.WaitFor("reset | ")) << run.output();
  EXPECT_TRUE(run.WaitFor("console echo: type and see it come back")) << run.output();
  run.Type("\x1dq");
  EXPECT_EQ(run.Finish(), 0) << run.output();

  // Compared with the settings saved before the fork, not with fixed values, so the check holds
  // whatever the system's defaults are.
  EXPECT_EQ(run.settings().c_lflag & kCookedFlags, run.initial().c_lflag & kCookedFlags);
  const std::string& out = run.output();
  // This sequence sets the scrolling region back to the full screen. The last one counts, and it
  // must fall between the final status line and the summary.
  const size_t undo = out.rfind("\x1b[r");
  ASSERT_NE(undo, std::string::npos) << "the status row is given back";
  EXPECT_GT(undo, out.rfind("Ctrl-] ? help")) << "after the last status line";
  EXPECT_LT(undo, out.find("--- interactive board ---")) << "before the summary";

  bool dunk_pressed = false, red_beacon = false;
  std::string keys, reset_cause;
  for (const nlohmann::json& record : ReadTrace(trace)) {
    if (record["kind"] == "button" && record["name"] == "dunk" && record["pressed"] == true) dunk_pressed = true;
    if (record["kind"] == "beacon" && record["hz"] == 3333.0) red_beacon = true;
    if (record["kind"] == "key") keys += static_cast<char>(record["byte"].get<int>());
    if (record["kind"] == "reset") reset_cause = record["cause"].get<std::string>();
  }
  EXPECT_TRUE(dunk_pressed);
  EXPECT_TRUE(red_beacon);
  // The q among the typed keys reached the firmware and did not quit the run: letters act as
  // commands only after Ctrl-].
  EXPECT_EQ(keys, "zq7") << "the typed keys, and no escape key or action letter";
  EXPECT_EQ(reset_cause, "MCLR: the reset pin was pulled low");
}

// What a person does on the interactive board, written at the end as a scenario
// (--record) that replays it: the stimuli at their virtual times, the answers expected.
TEST(LeaderSimTerminal, InteractiveBoardRecordsWhatWasDoneAsAScenarioThatReplays) {
  const std::string recorded = ::testing::TempDir() + "interactive-record.yaml";
  TerminalRun run({"--interactive", "--firmware", LEADER_GAME_IMAGE, "--record", recorded});
  // The game image is used here because the echo firmware would give no follower events to record.
  // Each answer is awaited before the next key, which fixes the order of stimuli and answers in
  // the recording.
  ASSERT_TRUE(run.WaitFor("Press any other key to test no event")) << run.output();
  run.Type("\x1dl");
  ASSERT_TRUE(run.WaitFor("sending GAME_START event to follower")) << run.output();
  run.Type("\x1dr");
  ASSERT_TRUE(run.WaitFor("sending HW_BEACON event to follower")) << run.output();
  run.Type("x");
  ASSERT_TRUE(run.WaitFor("sent no event")) << run.output();
  run.Type("\x1dq");
  ASSERT_EQ(run.Finish(), 0) << run.output();

  std::ifstream in(recorded);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first three fragments are what was done, the last three what the firmware answered. Those
  // stop at "within:" because the time that follows is not checked here.
  for (const char* needed : {"press: load, hold: 150 ms}", "beacon: 3333 Hz}", "key: \"x\"}", "{spi: {mosi: 0x10}, within:",
                             "{spi: {mosi: 0x01}, within:", "{console: \"sent no event\", within:"}) {
    EXPECT_THAT(text, HasSubstr(needed)) << text;
  }
  const std::string replay = std::string(LEADER_SIM_EXE) + " " + recorded + " --quiet --firmware " LEADER_GAME_IMAGE;
  // A result of 0 from system means the shell ran the replay and it exited with 0, so every
  // recorded expectation has to pass on the same image.
  EXPECT_EQ(std::system(replay.c_str()), 0) << text;
}

TEST(LeaderSimTerminal, ASignalEndsAnInteractiveRunWithTheTerminalGivenBack) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    TerminalRun run({"--interactive", "--firmware", kEcho});
    // The status line shows that the terminal has been taken over, so there is something to give
    // back when the signal arrives.
    ASSERT_TRUE(run.WaitFor("Ctrl-] ? help")) << run.output();
    run.Signal(signal_number);
    // Finish returns the same number for a program killed by the signal as for one that exits with
    // 128 + N, for example 143 for SIGTERM. The settings and the summary below tell the two apart.
    EXPECT_EQ(run.Finish(), 128 + signal_number) << run.output();
    EXPECT_EQ(run.settings().c_lflag & kCookedFlags, run.initial().c_lflag & kCookedFlags) << signal_number;
    if (signal_number != SIGHUP) {
      EXPECT_THAT(run.output(), HasSubstr("--- interactive board ---"));
    }
  }
}

// A run stopped before the scenario's duration leaves expectations undecided: a signal
// still gives 128 + N, a quit key gives 3 unless --allow-undecided; either way the
// expectations are reported.
TEST(LeaderSimTerminal, ARunStoppedBeforeTheDurationReportsUndecidedExpectations) {
  const std::string scenario = ::testing::TempDir() + "stopped-early.yaml";
  std::ofstream(scenario) << "duration: 12 s\n"
                             "expect:\n"
                             "  - {spi: 0x42}\n"
                             "  - {console: \"GAME OVER\"}\n"
                             "  - {spi: 0x09, after: 11 s}\n";
  // The signal rows expect 130 (128 + 2) and 143 (128 + 15); the second shows that
  // --allow-undecided does not turn a signal into success. That option changes only the quit rows,
  // from 3 to 0.
  const struct {
    std::vector<std::string> options;
    int signal_number;  // 0: quit with Ctrl-] q
    int status;
  } cases[] = {
      {{"--realtime"}, SIGINT, 130},
      {{"--realtime", "--allow-undecided"}, SIGTERM, 143},
      {{"--interactive"}, 0, 3},
      {{"--interactive", "--allow-undecided"}, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{scenario, "--firmware", kEcho};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    TerminalRun run(arguments);
    // The banner shows that the firmware is running, and the stop then comes long before the 12
    // seconds are over.
    ASSERT_TRUE(run.WaitFor("come back")) << run.output();
    if (c.signal_number != 0) run.Signal(c.signal_number);
    else run.Type("\x1dq");
    EXPECT_EQ(run.Finish(), c.status) << c.options.back() << "\n" << run.output();
    EXPECT_THAT(run.output(), HasSubstr("expectations: 0 passed, 0 failed, 3 undecided (the run stopped at "))
        << "reported, not killed: " << run.output();
  }
}

TEST(LeaderSimTerminal, ConsoleOnAPseudoTerminalEchoesWhatIsWrittenToIt) {
  TerminalRun run({"--uart", "pty", "--firmware", kEcho});
  ASSERT_TRUE(run.WaitFor("(attach with: picocom -b 115200 ")) << run.output();
  const size_t at = run.output().find("console on /dev/");
  ASSERT_NE(at, std::string::npos) << run.output();
  // The device path runs from the end of the lead text to the next space.
  const size_t from = at + std::string("console on ").size();
  const std::string path = run.output().substr(from, run.output().find(' ', from) - from);
  struct stat device {};
  ASSERT_EQ(stat(path.c_str(), &device), 0);
  EXPECT_EQ(device.st_mode & 0777, 0600u) << "the invoking user's only";
  EXPECT_EQ(device.st_uid, getuid());

  // O_NOCTTY keeps the device from becoming the test process's controlling terminal.
  const int console = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(console, 0);
  std::string seen;
  EXPECT_TRUE(ReadUntil(console, seen, [&] { return seen.find("come back\r\n") != std::string::npos; }, 10s))
      << "the banner waited for the terminal: " << seen;
  // Needed before looking for the echo: the banner's "back" already contains a k.
  seen.clear();
  ASSERT_EQ(write(console, "k", 1), 1);
  EXPECT_TRUE(ReadUntil(console, seen, [&] { return seen.find('k') != std::string::npos; }, 10s)) << seen;
  close(console);

  // A terminal program may leave and attach again.
  const int again = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  seen.clear();
  // The second attach is judged by the echo of a new key alone, and no second banner is expected.
  ASSERT_EQ(write(again, "j", 1), 1);
  EXPECT_TRUE(ReadUntil(again, seen, [&] { return seen.find('j') != std::string::npos; }, 10s)) << seen;
  close(again);

  run.Signal(SIGTERM);
  EXPECT_EQ(run.Finish(), 128 + SIGTERM) << run.output();
  EXPECT_THAT(run.output(), HasSubstr("--- interactive board ---"));
  EXPECT_THAT(run.output(), ::testing::Not(HasSubstr("come back"))) << "the console is on the pty only";
}

TEST(LeaderSimTerminal, WaitPowersTheBoardOnOnlyOnceATerminalAttaches) {
  TerminalRun run({"--uart", "pty", "--wait", "--for", "1s", "--firmware", kEcho});
  ASSERT_TRUE(run.WaitFor("; the board powers on when one attaches\r\n")) << run.output();
  const std::string lead = "waiting for a terminal on ";
  const size_t at = run.output().find(lead);
  ASSERT_NE(at, std::string::npos) << run.output();
  const size_t from = at + lead.size();
  const std::string path = run.output().substr(from, run.output().find(';', from) - from);

  // Longer than the 1 s run, so a clock started at launch would have ended the program by now.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(run.Running()) << "a 1 s run still waits after 1.5 s: " << run.output();
  const int console = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(console, 0) << path;
  const auto attached = std::chrono::steady_clock::now();
  std::string seen;
  EXPECT_TRUE(ReadUntil(console, seen, [&] { return seen.find("come back\r\n") != std::string::npos; }, 10s)) << seen;
  // Searching at position 0 only demands that nothing comes before the clear-screen sequence and
  // that nothing of the banner was lost before the attach.
  EXPECT_EQ(seen.rfind("\x1b[2Jconsole echo: type and see it come back\r\n", 0), 0u) << "the banner from its first byte";
  EXPECT_EQ(run.Finish(), 0) << run.output();
  // The time is taken just after open returns, when the board may already have started, so 900 ms
  // leaves a margin below the full second.
  EXPECT_GE(std::chrono::steady_clock::now() - attached, 900ms) << "the second of real time starts at the attach";
  close(console);
  EXPECT_THAT(run.output(), HasSubstr("simulated:      1.000 s in "));
}

TEST(LeaderSimTerminal, ALongRunShowsProgressAndErasesItBeforeTheSummary) {
  const std::string scenario = ::testing::TempDir() + "progress.yaml";
  std::ofstream(scenario) << "duration: 1.6 s\n";
  TerminalRun run({scenario, "--realtime", "--firmware", kEcho});
  EXPECT_EQ(run.Finish(), 0) << run.output();
  const std::string& out = run.output();
  // Progress is printed repeatedly, so the last one is taken: the erasing sequence must follow it
  // and come before the summary.
  const size_t progress = out.rfind("of 1.6 s simulated (");
  ASSERT_NE(progress, std::string::npos) << out;
  EXPECT_THAT(out.substr(progress), ::testing::ContainsRegex("^of 1.6 s simulated \\([0-9]+%\\), [0-9.]+x real time"));
  const size_t undo = out.find("\x1b[r", progress);
  ASSERT_NE(undo, std::string::npos) << "the line is erased";
  EXPECT_LT(undo, out.find("--- summary ---"));
}

}  // namespace
