// Fuzz target: --registers-filter, the comma-separated glob patterns of register names.
//
// The input is the option's text. A refusal is one line however the text is made; an
// accepted filter keeps at least one register of the chip, and a list keeps exactly what
// its first pattern and the rest keep between them.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "pic32/sfr_info.h"
#include "sim/core/register_log.h"

namespace {

using fuzz::Broken;

const std::vector<std::string>& RegisterNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const pic32::SfrInfo& info : pic32::kSfrInfo) {
      all.emplace_back(info.name);
      if (info.aliases != pic32::Aliases::kClrSetInv) continue;
      for (const char* suffix : {"CLR", "SET", "INV"}) all.push_back(std::string(info.name) + suffix);
    }
    return all;
  }();
  return names;
}

std::optional<sim::RegisterFilter> Parse(std::string_view text) {
  std::string error;
  std::optional<sim::RegisterFilter> filter = sim::RegisterFilter::Parse(text, error);
  if (filter && !error.empty()) Broken("an accepted filter has no error", error);
  if (!filter) {
    if (error.empty()) Broken("a refusal says why", std::string(text));
    fuzz::CheckOneLine("a refusal", error);
  }
  return filter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<sim::RegisterFilter> filter = Parse(text);
  if (!filter) return 0;
  bool keeps_one = false;
  for (const std::string& name : RegisterNames()) keeps_one |= filter->Matches(name.c_str());
  if (!keeps_one) Broken("an accepted filter keeps a register", std::string(text));
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return 0;
  const std::optional<sim::RegisterFilter> first = Parse(text.substr(0, comma)), rest = Parse(text.substr(comma + 1));
  if (!first || !rest) Broken("each part of an accepted list is accepted", std::string(text));
  for (const std::string& name : RegisterNames()) {
    if (filter->Matches(name.c_str()) != (first->Matches(name.c_str()) || rest->Matches(name.c_str()))) {
      Broken("a list keeps what its parts keep", std::string(text) + " on " + name);
    }
  }
  return 0;
}
