/*
 * Turns the register accesses of a processor into JSON lines in an output file, limited to
 * registers whose names pass a filter. RegisterFilter::Parse checks a comma-separated list before
 * it hands out a filter, which RegisterLog then owns. While the log is open, the processor calls
 * back into Write, which asks the filter, formats the access with RegisterLogLine and appends it.
 * Close and Discard both detach that callback before they finish the file.
 */
#include "sim/core/register_log.h"

#include <fnmatch.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "pic32/sfr_info.h"
#include "sim/core/utf8.h"

namespace sim {
namespace {

bool GlobMatches(const std::string& pattern, const char* name) {
  return fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
}

// Why a pattern is not a glob of register names, or "".
std::string PatternError(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '[') {
      // Starting two past the bracket means that "[]" alone has no end and is refused. What stands
      // between the brackets is not checked, as i jumps to the closing one.
      const size_t close = pattern.find(']', i + 2);  // "[]...]" holds a ']' as its first member
      if (close == std::string_view::npos) return "a '[' without its ']'";
      i = close;
    } else if (c == ']') {
      return "a ']' without its '['";
    } else if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '*' || c == '?')) {
      return "'" + Shown(pattern.substr(i, 1)) + "' is neither a letter, a digit, '_' nor one of * ? [...]";
    }
  }
  return "";
}

bool MatchesAnyRegister(const std::string& pattern) {
  for (const pic32::SfrInfo& info : pic32::kSfrInfo) {
    const std::string name = info.name;
    if (GlobMatches(pattern, name.c_str())) return true;
    // An alias counts as a name of its own: for a register X with aliases, the pattern "XSET" is
    // accepted although it does not match X.
    if (info.aliases != pic32::Aliases::kClrSetInv) continue;
    for (const char* suffix : {"CLR", "SET", "INV"}) {
      if (GlobMatches(pattern, (name + suffix).c_str())) return true;
    }
  }
  return false;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<RegisterFilter> RegisterFilter::Parse(std::string_view text, std::string& error) {
  RegisterFilter filter;
  if (Trimmed(text).empty()) {
    error = "the filter is empty: give glob patterns of register names, such as 'SPI1*,IC3*'";
    return std::nullopt;
  }
  size_t start = 0;
  for (int index = 1;; ++index) {
    // The text is split before brackets are looked at, so "[1,2]" becomes "[1" and "2]" and the
    // first is refused. After a final comma, start equals the text's size, and the empty item is
    // reported.
    const size_t comma = text.find(',', start);
    const std::string_view item = Trimmed(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    const std::string position = "pattern " + std::to_string(index);
    if (item.empty()) {
      error = position + " is empty (two commas, or one at an end)";
      return std::nullopt;
    }
    const std::string pattern(item);
    if (const std::string why = PatternError(item); !why.empty()) {
      error = position + " '" + Shown(pattern) + "': " + why;
      return std::nullopt;
    }
    if (!MatchesAnyRegister(pattern)) {
      error = position + " '" + Shown(pattern) + "' matches no register of the chip";
      return std::nullopt;
    }
    filter.patterns_.push_back(pattern);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return filter;
}

bool RegisterFilter::Matches(const char* name) const {
  // Only a filter that did not come from Parse has no patterns, since Parse refuses an empty list.
  if (patterns_.empty()) return true;
  for (const std::string& pattern : patterns_) {
    if (GlobMatches(pattern, name)) return true;
  }
  return false;
}

std::string RegisterLogLine(const RegisterAccess& access, const ClockTree& clocks) {
  const uint64_t ns = clocks.Nanoseconds(access.time);
  char line[160];
  // The fraction is padded to nine digits: 1000000005 ns gives 1.000000005, where an unpadded 5
  // would read as half a second.
  std::snprintf(line, sizeof line,
                "{\"t\":%" PRIu64 ".%09" PRIu64 ",\"register\":\"%s\",\"access\":\"%s\",\"value\":%" PRIu32
                ",\"address\":%" PRIu32 ",\"level\":%u}",
                ns / 1'000'000'000, ns % 1'000'000'000, access.name,
                access.kind == AccessKind::kWrite ? "write" : "read", access.value, access.address,
                static_cast<unsigned>(access.level));
  return line;
}

RegisterLog::RegisterLog(Processor& processor, const std::string& path, RegisterFilter filter,
                         const OutputOptions& options)
    : processor_(processor), out_(path, options), filter_(std::move(filter)) {
  // With no usable file the callback is never installed, so Write does not run.
  if (!out_.ok()) return;
  processor_.set_register_sink([this](const RegisterAccess& access) { Write(access); });
}

RegisterLog::~RegisterLog() { Close(); }

void RegisterLog::Close() {
  if (closed_) return;
  closed_ = true;
  processor_.set_register_sink(nullptr);
  out_.Close();
}

void RegisterLog::Discard() {
  // Setting this here keeps the destructor's Close from closing the output again after the
  // discard.
  closed_ = true;
  processor_.set_register_sink(nullptr);
  out_.Discard();
}

void RegisterLog::Write(const RegisterAccess& access) {
  // RegisterLogLine calls whatever is not a write a "read", so other kinds must stop here.
  if (access.kind != AccessKind::kRead && access.kind != AccessKind::kWrite) return;
  // The patterns are tried once for each name pointer; later accesses reuse the stored answer.
  auto [entry, fresh] = kept_.try_emplace(access.name, false);
  if (fresh) entry->second = filter_.Matches(access.name);
  if (!entry->second) return;
  out_ << RegisterLogLine(access, processor_.clocks()) << '\n';
}

}  // namespace sim
