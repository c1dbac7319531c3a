// Pieces the postal encoders share, and the check computations and tables of
// Australia Post and Intelligent Mail, each a step that can be checked alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/workspace.h"

namespace kestrova {

// Draws a four-state bar string ('0' full bar, '1' ascender, '2' descender,
// '3' tracker) from row 0: rows 0 and 1 the ascenders, row 2 the tracker,
// rows 3 and 4 the descenders, one module per bar and a light one after it.
// Sets Rows to 5 and Width to end with the last bar.
void WriteFourStateRows(Workspace& workspace, const char* bars);

// The four Reed-Solomon check symbols of the data symbols over GF(64), in the
// order they are drawn (the coefficient of x^3 first).
std::array<int, 4> AustraliaPostRsParity(std::span<const int> symbols);

// The 13-bit characters of the 5-of-13 table (entries 0 to 1286), an unused 0,
// and the 2-of-13 table (entries 1288 to 1365).
extern const std::array<std::uint16_t, 1366> IntelligentMailCharacters;

// Entry 13 * k + b: the bar position (1 to 65 descenders, 66 to 130 ascenders)
// that shows bit b of character k, A being 0.
extern const std::array<std::uint8_t, 130> IntelligentMailBarMap;

using IntelligentMailBytes = std::array<std::uint8_t, 13>;

// The value of a 20-digit tracking code and a routing code of 0 to 11 digits
// (checked by the encoder), most significant byte first.
IntelligentMailBytes IntelligentMailValue(std::string_view tracking, std::string_view routing);

// The 11-bit frame check sequence of the 102 value bits.
int IntelligentMailCrc(std::span<const std::uint8_t, 13> bytes);

// Codewords A to J, J doubled and A carrying the frame check's top bit.
std::array<int, 10> IntelligentMailCodewords(const IntelligentMailBytes& value, int fcs);

// Characters A to J, inverted where the frame check's low ten bits say so.
std::array<int, 10> IntelligentMailCharactersOf(const std::array<int, 10>& codewords, int fcs);

// The 65 bars, '0' to '3', and a terminator.
std::array<char, 66> IntelligentMailBars(const std::array<int, 10>& characters);

}  // namespace kestrova
