// How far apart two texts are, in single-byte edits (insert, delete, replace, swap two
// neighbours): for "did
// you mean" on a mistyped word and for the console line that comes nearest to a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim::scenario {

// Edits that turn `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b);

// The fewest edits that make `pattern` appear somewhere inside `text` (0 when it is a
// substring): the measure for an expectation that looks for a text inside a line.
size_t SubstringEditDistance(std::string_view pattern, std::string_view text);

// The word of `candidates` nearest to `word`, when it is near enough to be what was
// meant (a third of the word's letters at most, letter case aside, or the start of a
// longer word); empty otherwise.
std::string NearestWord(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace sim::scenario
