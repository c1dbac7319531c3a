// PDF417 (ISO/IEC 15438): the pieces that the encoder is made of, open to
// the tests.
#pragma once

#include <string_view>
#include <vector>

#include "symbologies/matrix/module_grid.h"

namespace kestrova::pdf417 {

inline constexpr int MaxColumns = 30;
inline constexpr int MinRows = 3;
inline constexpr int MaxRows = 90;
inline constexpr int MaxCodewords = 928;  // in a symbol: its length descriptor, data, padding and check codewords
// The file ID of a Macro PDF417 segment that names none.
inline constexpr std::string_view DefaultMacroFileId = "000";

// The data codewords of a text, in text, byte and numeric compaction with
// the fewest codewords that their rules allow; the ECI for UTF-8 first when
// asked.
std::vector<int> DataCodewords(std::string_view data, bool utf8Eci);

// The check codewords of level 0 to 8 (2 to 512 of them) over the
// codewords given, the length descriptor first.
std::vector<int> CheckCodewords(const std::vector<int>& codewords, int level);

// The 17 modules of a codeword value in a cluster (0, 3 or 6) as bits, the
// first module the highest.
int CodewordPattern(int cluster, int value);

// Draws the symbol of the codewords (length descriptor, data, padding,
// check codewords; rows * columns of them) on the grid.
void DrawSymbol(const std::vector<int>& codewords, int columns, int rows, int level, bool compact, int rowHeight,
                ModuleGrid& grid);

}  // namespace kestrova::pdf417
