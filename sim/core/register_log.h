// The register access log: every read and write the firmware makes of the chip's
// registers, as JSON Lines (docs/trace.md), optionally kept to the registers whose names
// match a filter of glob patterns ("SPI1*,IC3*").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sim/core/output_file.h"
#include "sim/core/processor.h"

namespace sim {

class RegisterFilter {
 public:
  // Comma-separated glob patterns (*, ?, [...]), any letter case; each must match at
  // least one register of the chip. On a malformed list returns nothing and says why.
  static std::optional<RegisterFilter> Parse(std::string_view text, std::string& error);
  // Whether a register of this name is kept (every one when no pattern was given).
  bool Matches(const char* name) const;

 private:
  std::vector<std::string> patterns_;
};

class RegisterLog {
 public:
  // Starts logging the processor's accesses to `path`; check ok().
  RegisterLog(Processor& processor, const std::string& path, RegisterFilter filter = {},
              const OutputOptions& options = {});
  ~RegisterLog();
  RegisterLog(const RegisterLog&) = delete;
  RegisterLog& operator=(const RegisterLog&) = delete;

  // Stops logging and closes the file; then ok() says whether every line reached it.
  void Close();
  // Stops logging and drops the log: the file at the path stays as it was.
  void Discard();
  bool ok() const { return out_.ok(); }
  const std::string& error() const { return out_.error(); }

 private:
  void Write(const RegisterAccess& access);

  Processor& processor_;
  OutputFile out_;
  RegisterFilter filter_;
  std::unordered_map<const char*, bool> kept_;  // by the bus's name pointers, stable for its life
  bool closed_ = false;
};

// One line of the log, without its line end.
std::string RegisterLogLine(const RegisterAccess& access, const ClockTree& clocks);

}  // namespace sim
