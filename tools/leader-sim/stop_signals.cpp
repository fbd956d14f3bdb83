/*
 * Keeps the first stop signal in an atomic that Received reads, while OnStop itself ends the
 * program on the next one, whichever of the three it is.
 */
#include "stop_signals.h"

#include <atomic>
#include <csignal>

#include "terminal_restore.h"

namespace leader_sim::stop_signals {
namespace {

std::atomic<int> received{0};

void OnStop(int signal_number) {
  int expected = 0;
  if (received.compare_exchange_strong(expected, signal_number)) return;
  terminal_restore::RestoreAll();
  std::signal(signal_number, SIG_DFL);
  // SA_NODEFER leaves the signal unblocked inside its handler, so this takes effect at once.
  std::raise(signal_number);
}

}  // namespace

void Install() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;  // no SA_RESTART: a wait in poll() returns at once
    sigaction(signal_number, &action, nullptr);
  }
}

int Received() { return received.load(); }

}  // namespace leader_sim::stop_signals
