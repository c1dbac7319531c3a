// Aztec Code (ISO/IEC 24778): the pieces that the encoder is made of, open
// to the tests that check them against the standard.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova::aztec {

inline constexpr int MaxCompactLayers = 4;
inline constexpr int MaxFullLayers = 32;

// Modules on a side: compact symbols have no reference grid.
int SymbolSide(bool compact, int layers);

// Bits the layers hold, and the bits of each codeword there.
int LayerBits(bool compact, int layers);
int WordBits(int layers);

// The bit stream of a text: the character modes and binary shift, with
// the latches and shifts that make it as short as the modes allow, behind
// the ECI designator for UTF-8 when eci is set; the fewest bits, and them.
std::vector<bool> HighLevelBits(std::string_view data, bool eci);

// Bits as codewords of wordBits bits, with the standard's bit stuffing: a
// codeword whose first wordBits - 1 bits are all alike takes the opposite
// bit last, and the bit it displaced begins the next; the last codeword is
// filled with ones.
std::vector<int> StuffedWords(const std::vector<bool>& bits, int wordBits);

// The mode message: the layers and the data codewords, with its check words
// over GF(16): 28 bits for a compact symbol, 40 for a full one.
std::vector<bool> ModeMessage(bool compact, int layers, int dataWords);

// A rune's mode message: the byte's value with its check words, every
// other bit inverted.
std::vector<bool> RuneMessage(int value);

}  // namespace kestrova::aztec
