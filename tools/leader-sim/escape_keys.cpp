/*
 * Turns raw keystrokes into an ordered list of events for the caller to act on. One flag, kept
 * between calls, says whether the next byte is a command or plain typing, so a command split over
 * two reads still works.
 */
#include "escape_keys.h"

namespace leader_sim {

std::vector<KeyEvent> EscapeKeys::Feed(std::string_view input) {
  std::vector<KeyEvent> events;
  auto type = [&](char byte) {
    // Adjacent typed bytes share one event and an action between them starts a new one: a, b,
    // Ctrl-], d, c gives type "ab", press Dunk, type "c".
    if (events.empty() || events.back().action != BoardAction::kType) events.push_back({BoardAction::kType, ""});
    events.back().bytes += byte;
  };
  for (const char byte : input) {
    if (!escaped_) {
      if (byte == kEscape) {
        escaped_ = true;
      } else if (byte == kInterrupt) {
        events.push_back({BoardAction::kQuit, ""});
      } else {
        type(byte);
      }
      continue;
    }
    // Cleared before the lookup, so that an unknown key also ends the escape and the byte after it
    // is typed normally.
    escaped_ = false;
    switch (byte) {
      case kEscape:
      case kInterrupt: type(byte); break;
      case 'd': case 'D': events.push_back({BoardAction::kPressDunk, ""}); break;
      case 'l': case 'L': events.push_back({BoardAction::kPressLoad, ""}); break;
      case 'r': events.push_back({BoardAction::kBeaconRed, ""}); break;
      case 'R': events.push_back({BoardAction::kReset, ""}); break;
      case 'b': case 'B': events.push_back({BoardAction::kBeaconBlue, ""}); break;
      case 'o': case 'O': events.push_back({BoardAction::kBeaconOff, ""}); break;
      case 'f': case 'F': events.push_back({BoardAction::kFollowerTargetReached, ""}); break;
      case 'q': case 'Q': events.push_back({BoardAction::kQuit, ""}); break;
      case '?': case 'h': case 'H': events.push_back({BoardAction::kHelp, ""}); break;
      default: events.push_back({BoardAction::kUnknown, std::string(1, byte)}); break;
    }
  }
  return events;
}

const char* EscapeKeys::HintText() {
  return "leader-sim: interactive board in real time; keys go to the console. "
         "Ctrl-] then ? for help, Ctrl-] q or Ctrl-C to quit.";
}

// The frequencies and the 3 transfers repeat constants in live_run.cpp; change both together.
const char* EscapeKeys::HelpText() {
  return "Ctrl-] then: d press Dunk, l press Load, r beacon red (3333 Hz), b beacon blue (909 Hz), "
         "o beacon off, f follower answers 0x04 (next 3 transfers), R (upper case) reset the board, q quit, ? or h this help, "
         "Ctrl-] or Ctrl-C types that key.";
}

}  // namespace leader_sim
