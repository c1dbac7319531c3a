// Data Matrix ECC 200 (ISO/IEC 16022): the pieces that the encoder is made
// of, open to the tests that check them against the standard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrova::datamatrix {

struct SymbolSize {
    int Rows, Columns;              // the whole symbol, finders and timing included
    int RegionRows, RegionColumns;  // one data region's modules, inside its finder and timing
    int DataCodewords, CheckCodewords;
    int Blocks;                     // interleaved Reed-Solomon blocks

    bool Square() const { return Rows == Columns; }
};

// The 24 square sizes, then the 6 rectangular ones, each group from the smallest.
std::span<const SymbolSize> Sizes();

// The encodation schemes.
enum Scheme : int { Ascii, C40, Text, X12, Edifact, Base256 };

// The fewest data codewords for the text that fit a symbol of the given
// capacity, and those codewords (before padding), by the schemes switched
// within the text; nullopt when they do not fit. eci puts the ECI for UTF-8
// in front; gs1 puts FNC1 first, and reads GS (0x1D) in the data as FNC1.
struct Encodation {
    std::vector<std::uint8_t> Codewords;
    std::vector<Scheme> SchemeOf;  // the scheme each character was encoded in
};
std::optional<Encodation> Encode(std::string_view data, int capacity, bool eci, bool gs1 = false);

// The fewest codewords any symbol needs for the text: the size of the
// smallest encodation that some capacity accepts.
int FewestCodewords(std::string_view data, bool eci, bool gs1 = false);

// The data codewords padded to the size's capacity, then its check
// codewords, interleaved as they are placed.
std::vector<std::uint8_t> SymbolCodewords(std::vector<std::uint8_t> data, const SymbolSize& size);

// The standard's module placement: for each module of the mapping matrix
// (the data regions side by side), 8 * codeword + bit (bit 0 the most
// significant), or -1 and -2 for the fixed light and dark modules of the
// unfilled corner.
std::vector<int> Placement(int rows, int columns);

}  // namespace kestrova::datamatrix
