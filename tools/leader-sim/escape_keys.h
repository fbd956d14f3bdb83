// The keys of the interactive board. Typed bytes go to the firmware's console, except
// the escape key, Ctrl-] (as in telnet and picocom), whose next key is a board action,
// and Ctrl-C, which quits. Ctrl-] followed by Ctrl-] or Ctrl-C types that byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace leader_sim {

enum class BoardAction : uint8_t {
  kType,  // `bytes` go to the console
  kPressDunk,
  kPressLoad,
  kBeaconRed,
  kBeaconBlue,
  kBeaconOff,
  kFollowerTargetReached,
  kReset,  // the reset pin: upper-case R only, so that a slip on r (beacon red) cannot reset
  kQuit,
  kHelp,
  kUnknown,  // an escape followed by a key without a meaning; `bytes` holds the key
};

struct KeyEvent {
  BoardAction action;
  std::string bytes;
  bool operator==(const KeyEvent&) const = default;
};

class EscapeKeys {
 public:
  static constexpr char kEscape = 0x1D;  // Ctrl-]
  static constexpr char kInterrupt = 0x03;  // Ctrl-C

  // What `input` means, in order; an escape at its end waits for the next call.
  std::vector<KeyEvent> Feed(std::string_view input);

  static const char* HintText();  // for start-up
  static const char* HelpText();  // for Ctrl-] ?

 private:
  bool escaped_ = false;
};

}  // namespace leader_sim
