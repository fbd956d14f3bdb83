// Checks that several fuzz targets make of what the code under test says.
#pragma once

#include <string>

#include "fuzz_input.h"

namespace fuzz {

// A refusal or a message for a terminal: one line, no control character in it.
inline void CheckOneLine(const std::string& what, const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) Broken(what + " is one line without control characters", text);
  }
}

}  // namespace fuzz
