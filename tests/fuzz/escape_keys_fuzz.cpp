// Fuzz target: the key stream of the interactive board (Ctrl-] escapes, Ctrl-C).
//
// The input is the bytes typed, cut into reads at places the input chooses (a read may
// end between Ctrl-] and its key). Whatever the cuts, the events are the same as for
// the whole stream at once; typed bytes come in runs, never empty and never two runs in
// a row; an unknown escape holds its one key; and nothing is made up: typed bytes and
// actions together are no more than the bytes read.
#include <string>
#include <string_view>
#include <vector>

#include "escape_keys.h"
#include "fuzz_input.h"

namespace {

using fuzz::Broken;
using leader_sim::BoardAction;
using leader_sim::KeyEvent;

// Adjacent runs of typed bytes joined: a cut may split one run into two reads.
std::vector<KeyEvent> Joined(const std::vector<KeyEvent>& events) {
  std::vector<KeyEvent> joined;
  for (const KeyEvent& event : events) {
    if (event.action == BoardAction::kType && !joined.empty() && joined.back().action == BoardAction::kType) {
      joined.back().bytes += event.bytes;
    } else {
      joined.push_back(event);
    }
  }
  return joined;
}

std::string Describe(const std::vector<KeyEvent>& events) {
  std::string text;
  for (const KeyEvent& event : events) text += std::to_string(static_cast<int>(event.action)) + ":" + event.bytes + " ";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte seeds the cuts; the rest is what is typed.
  const uint8_t cuts = data[0];
  const std::string_view typed(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<KeyEvent> whole = leader_sim::EscapeKeys().Feed(typed);
  size_t typed_bytes = 0, actions = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const KeyEvent& event = whole[i];
    if (event.action == BoardAction::kType) {
      if (event.bytes.empty()) Broken("a run of typed bytes is not empty", Describe(whole));
      if (i > 0 && whole[i - 1].action == BoardAction::kType) Broken("no two runs of typed bytes in a row", Describe(whole));
      typed_bytes += event.bytes.size();
    } else {
      ++actions;
      if (event.action == BoardAction::kUnknown && event.bytes.size() != 1) Broken("an unknown escape holds its key", Describe(whole));
      if (event.action != BoardAction::kUnknown && !event.bytes.empty()) Broken("an action holds no bytes", Describe(whole));
    }
  }
  if (typed_bytes + actions > typed.size()) Broken("nothing made up", Describe(whole));

  leader_sim::EscapeKeys keys;
  std::vector<KeyEvent> pieces;
  uint32_t state = cuts * 2654435761u + 1;
  for (size_t at = 0; at < typed.size();) {
    state = state * 1103515245u + 12345u;
    const size_t length = std::min(typed.size() - at, size_t{1} + (state >> 16) % 8);
    for (KeyEvent& event : keys.Feed(typed.substr(at, length))) pieces.push_back(std::move(event));
    at += length;
  }
  if (Joined(pieces) != whole) Broken("the cuts change nothing", Describe(whole) + "\n" + Describe(pieces));
  return 0;
}
