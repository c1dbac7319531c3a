// QR Code model 2 (ISO/IEC 18004): the pieces that the encoder is made of,
// open to the tests that check them against the standard.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "symbologies/matrix/module_grid.h"

namespace kestrova::qr {

inline constexpr int MinVersion = 1;
inline constexpr int MaxVersion = 40;

enum Level : int { LevelL, LevelM, LevelQ, LevelH };

constexpr int Side(int version) { return 17 + 4 * version; }

// Codewords of a symbol, and of them the data codewords at a level.
int TotalCodewords(int version);
int DataCodewords(int version, Level level);

// The row and column centres of the alignment patterns.
std::vector<int> AlignmentCentres(int version);

// The 15 bits of the format information (level and mask, BCH code, mask
// pattern applied) and the 18 bits of the version information.
int FormatBits(Level level, int mask);
int VersionBits(int version);

enum Mode : int { Numeric, Alphanumeric, Byte, Kanji };

// One segment of the bit stream: a mode over the bytes from Begin to End
// of the data (a Kanji segment counts its characters, two bytes in Shift JIS).
struct Segment {
    Mode SegmentMode;
    std::size_t Begin;
    std::size_t End;
    int Characters;
};

// How a text is cut into segments for the versions of one size class
// (1-9, 10-26, 27-40), with the fewest bits the mode rules allow; nullopt
// when the text holds a character that no allowed mode takes.
struct Segmentation {
    std::vector<Segment> Segments;
    int Bits = 0;       // the segments' headers and data, without ECI, FNC1 or terminator
    bool Eci = false;   // an ECI designator for UTF-8 goes first
    bool Gs1 = false;   // FNC1 in first position goes first
};
// With gs1, GS (0x1D) in the data is FNC1, which the alphanumeric mode
// writes '%' and byte mode as it is; a '%' of the data goes in byte mode.
std::optional<Segmentation> CutSegments(std::string_view data, int version, bool eci, bool gs1 = false);

// The 13-bit Kanji mode value of a character, or -1.
int KanjiValue(char32_t codePoint);

// The data codewords of the segments at a version and level: the bit
// stream, its terminator and the pad codewords.
std::vector<std::uint8_t> DataCodewordsOf(std::string_view data, const Segmentation& segmentation, int version,
                                          Level level);

// The penalty of a symbol's modules by the four rules, which the mask
// chosen keeps lowest.
long Penalty(const ModuleGrid& grid);

// The data and error-correction codewords, interleaved as they are placed.
std::vector<std::uint8_t> InterleavedCodewords(const std::vector<std::uint8_t>& data, int version, Level level);

}  // namespace kestrova::qr
