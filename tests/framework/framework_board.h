// A framework test firmware on a chip, with the scenario chosen before it first runs,
// and readers for what it recorded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/framework_probe.h"
#include "fixtures.h"

namespace fwtest {

// One logged call, as the tests compare them.
struct Call {
  uint8_t kind;
  uint8_t who;
  uint8_t type;
  uint16_t param;
  uint8_t result = 0;  // checkers: what they returned
  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  static constexpr const char* kKinds[] = {"?", "init", "run", "witness", "check"};
  return os << kKinds[c.kind < 5 ? c.kind : 0] << "(" << int{c.who} << ", type " << int{c.type} << ", param 0x"
            << std::hex << c.param << std::dec << (c.kind == kCheckCall ? (c.result != 0 ? ", found" : ", none") : "") << ")";
}

inline Call Ran(uint8_t service, uint8_t type, uint16_t param = 0) { return {kRunCall, service, type, param}; }
inline Call RanInit(uint8_t service) { return Ran(service, 2 /* ES_INIT */); }
inline Call Witness(uint8_t timer) { return {kWitness, timer, 3 /* ES_TIMEOUT */, timer}; }
inline Call Init(uint8_t service) { return {kInitCall, service, 0, service}; }

constexpr uint8_t kTimeout = 3;  // ES_TIMEOUT
constexpr int32_t kTimerOk = 0;
constexpr int32_t kTimerErr = -1;
constexpr uint32_t kTickPeriod = 20000;  // core-timer counts per 1 ms tick

struct FrameworkBoard {
  explicit FrameworkBoard(Scenario scenario, uint32_t arg = 0, const std::string& firmware = "fw_framework")
      : board(firmware) {
    *Probe<volatile uint32_t>("fw_scenario") = scenario;
    *Probe<volatile uint32_t>("fw_arg") = arg;
  }

  template <typename T>
  T* Probe(const char* name) const {
    T* probe = board.image->Get<T>(name);
    EXPECT_NE(probe, nullptr) << name;
    return probe;
  }

  void RunFor(double seconds) { board.RunFor(seconds); }

  std::vector<LogEntry> Log() const {
    const LogEntry* log = Probe<LogEntry>("fw_log");
    const uint32_t logged = *Probe<volatile uint32_t>("fw_log_size");
    const uint32_t size = std::min(logged, kLogCapacity);
    std::vector<LogEntry> entries;
    if (log != nullptr) entries.assign(log, log + size);
    return entries;
  }
  // The logged calls of the given kinds, in order.
  std::vector<Call> Calls(std::initializer_list<uint8_t> kinds = {kRunCall, kWitness}) const {
    std::vector<Call> calls;
    for (const LogEntry& e : Log()) {
      for (uint8_t k : kinds) {
        if (e.kind == k) calls.push_back({e.kind, e.who, e.type, e.param, e.result});
      }
    }
    return calls;
  }
  // Log entries of one run function call (service, type, param).
  std::vector<LogEntry> RunsOf(uint8_t service, uint8_t type, uint16_t param) const {
    std::vector<LogEntry> runs;
    for (const LogEntry& e : Log()) {
      if (e.kind == kRunCall && e.who == service && e.type == type && e.param == param) runs.push_back(e);
    }
    return runs;
  }
  LogEntry InitRunOf(uint8_t service) const {
    const auto runs = RunsOf(service, 2, 0);
    EXPECT_EQ(runs.size(), 1u) << "ES_INIT runs of service " << int{service};
    return runs.empty() ? LogEntry{} : runs.front();
  }

  int32_t Result(int i) const { return Probe<volatile int32_t>("fw_results")[i]; }
  uint32_t U32(const char* name) const { return *Probe<volatile uint32_t>(name); }

  test::Board board;
};

}  // namespace fwtest
