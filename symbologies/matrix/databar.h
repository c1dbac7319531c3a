// GS1 DataBar (ISO/IEC 24724): the pieces that the encoders are made of,
// open to the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova::databar {

// The widths of a character's elements that its value gives among the
// combinations of elements elements summing to modules, none wider than
// widest; with noNarrow, the combinations without a 1-module element are
// left out, so that one element is narrow.
std::vector<int> Widths(int value, int modules, int elements, int widest, bool noNarrow);

// The number of ways to choose r of n.
std::int64_t Combinations(int n, int r);

// The 46 element widths of an omnidirectional symbol of the GTIN's first 13
// digits (the check digit left out), from its left guard's space to its
// right guard's bar.
std::array<int, 46> OmnidirectionalWidths(std::uint64_t value);

}  // namespace kestrova::databar
