// GS1 DataBar (ISO/IEC 24724): the pieces that the encoders are made of,
// open to the tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "symbologies/gs1.h"
#include "symbologies/matrix/symbol_options.h"

namespace kestrova::databar {

// The widths of a character's elements that its value gives among the
// combinations of elements elements summing to modules, none wider than
// widest; without noNarrow, the combinations without a 1-module element are
// left out, so that one element is narrow.
std::vector<int> Widths(int value, int modules, int elements, int widest, bool noNarrow);
// The same into widths, elements of them.
void Widths(int value, int modules, int elements, int widest, bool noNarrow, int* widths);

// A character group: the value it starts at, its odd and even elements'
// module counts and widest elements, and the count of combinations (of the
// even elements or the odd) that divides a value.
struct Group {
    int Start, OddModules, EvenModules, OddWidest, EvenWidest, Divisor;
};

// The eight element widths of a character of value, odd element first, in
// the group that holds it: the odd elements' value is the quotient by the
// divisor when oddDivided, else the remainder; the odd elements may go
// without a narrow one when oddNoNarrow, the even ones otherwise.
std::array<int, 8> GroupWidths(std::span<const Group> groups, int value, bool oddDivided, bool oddNoNarrow);

// Whether a request gives one of the matrix symbols' options (level,
// version, mask, size, layers), which no DataBar form takes.
bool GivesMatrixOptions(const SymbolOptions& options);

// The number of ways to choose r of n.
std::int64_t Combinations(int n, int r);

// The 46 element widths of an omnidirectional symbol of the GTIN's first 13
// digits (the check digit left out), from its left guard's space to its
// right guard's bar.
std::array<int, 46> OmnidirectionalWidths(std::uint64_t value);

// The eight element widths of a DataBar Expanded character, odd element first.
std::array<int, 8> ExpandedCharacterWidths(int value);

// The data bits of a DataBar Expanded symbol, before its padding: the
// encodation method that the AIs allow, then the general-purpose field.
struct ExpandedData {
    std::string Bits;
    // Where the two bits of the symbol's length stand; 0 for a method that
    // has a fixed length and no padding.
    std::size_t LengthFieldAt = 0;
    // Whether the general-purpose field ends in its numeric mode.
    bool EndsNumeric = false;
};
ExpandedData ExpandedBits(const std::vector<gs1::Element>& elements);

}  // namespace kestrova::databar
