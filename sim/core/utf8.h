// Well-formed UTF-8, for texts that came from a file or the console as raw bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// The length of the well-formed UTF-8 sequence at text[i], or 0 for a byte that does not
// start one (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t Utf8Length(std::string_view text, size_t i);

// Text from the user or a file, fit to quote in a one-line message: line breaks, tabs
// and other control characters as \n, \r, \t and \xNN, bytes that are not well-formed
// UTF-8 as \xNN, and at most `max` bytes of it (then "...").
std::string Shown(std::string_view text, size_t max = 200);

}  // namespace sim
