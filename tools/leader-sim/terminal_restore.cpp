/*
 * Keeps up to four terminal records in static storage, where a signal handler can reach them
 * without allocating. Add fills a free record and SetUndoText replaces its text; RestoreAll goes
 * through the active ones and leaves them active. The `active` flag guards the other fields: it is
 * set only once they are complete. The crash handlers restore first, then put the earlier signal
 * action back.
 */
#include "terminal_restore.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace leader_sim::terminal_restore {
namespace {

struct Record {
  std::atomic<bool> active{false};
  int fd = -1;
  bool has_settings = false;
  termios settings{};
  std::array<char, 128> text{};
  size_t text_length = 0;
};

std::array<Record, 4> records;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_actions[std::size(kCrashSignals)];

void OnCrash(int signal_number) {
  RestoreAll();
  // Hand the signal to what was there before (the default, or a sanitizer's report):
  // a fault happens again on return, an abort raises it again.
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
  }
  if (signal_number == SIGABRT) raise(signal_number);
}

void InstallCrashHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(kCrashSignals[i], &action, &previous_actions[i]);
  }
}

// Keeps at most 128 bytes; the rest of a longer text is cut off.
void StoreText(Record& record, std::string_view text) {
  record.text_length = std::min(text.size(), record.text.size());
  std::memcpy(record.text.data(), text.data(), record.text_length);
}

}  // namespace

int Add(int fd, const termios* saved, std::string_view undo_text) {
  InstallCrashHandlers();
  for (size_t i = 0; i < records.size(); ++i) {
    Record& record = records[i];
    if (record.active.load()) continue;
    record.fd = fd;
    // Without saved settings the record only writes its text, and RestoreAll leaves the terminal's
    // modes alone.
    record.has_settings = saved != nullptr;
    if (saved != nullptr) record.settings = *saved;
    StoreText(record, undo_text);
    record.active.store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void SetUndoText(int record, std::string_view undo_text) {
  if (record < 0) return;
  Record& r = records[static_cast<size_t>(record)];
  // A handler that interrupts the copy skips this record rather than write a half-changed text.
  r.active.store(false);
  StoreText(r, undo_text);
  r.active.store(true);
}

void Remove(int record) {
  if (record >= 0) records[static_cast<size_t>(record)].active.store(false);
}

void RestoreAll() {
  for (Record& record : records) {
    // An empty text skips only the write; the second loop still restores the record's settings.
    if (!record.active.load() || record.text_length == 0) continue;
    const ssize_t ignored = write(record.fd, record.text.data(), record.text_length);
    (void)ignored;
  }
  for (Record& record : records) {
    if (record.active.load() && record.has_settings) tcsetattr(record.fd, TCSANOW, &record.settings);
  }
}

}  // namespace leader_sim::terminal_restore
