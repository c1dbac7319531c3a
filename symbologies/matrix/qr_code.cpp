// QR Code model 2 as ISO/IEC 18004 defines it: versions 1 to 40, levels L,
// M, Q and H, the numeric, alphanumeric, byte and Kanji modes with the text
// cut into segments for the fewest bits, Reed-Solomon blocks over GF(256),
// the eight masks scored by the four penalty rules.
#include "symbologies/matrix/qr_code.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/text_conversion.h"
#include "core/thread_cache.h"
#include "symbologies/gs1.h"
#include "symbologies/matrix/galois.h"
#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {

namespace qr {

namespace {

// The field of the symbol's Reed-Solomon code: x^8 + x^4 + x^3 + x^2 + 1.
constexpr GaloisField<8, 0x11D> Field{};

// Error-correction codewords per block and blocks per symbol, by level (L,
// M, Q, H) and version (1 to 40), as the standard's table gives them.
constexpr int EcCodewordsPerBlock[4][MaxVersion] = {
    {7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr int Blocks[4][MaxVersion] = {
    {1, 1, 1, 1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7,  8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// The format information's two bits for each level.
constexpr int LevelIndicator[] = {0b01, 0b00, 0b11, 0b10};

constexpr int ModeIndicator[] = {0b0001, 0b0010, 0b0100, 0b1000};
constexpr int EciIndicator = 0b0111;
constexpr int Utf8Eci = 26;
constexpr int PadCodewords[] = {0xEC, 0x11};

// Character count bits by mode and size class (versions 1-9, 10-26, 27-40).
constexpr int CountBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};

constexpr const char* AlphanumericSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

int SizeClass(int version) { return version <= 9 ? 0 : version <= 26 ? 1 : 2; }

int AlphanumericValue(unsigned char c) {
    const char* at = c == 0 ? nullptr : std::strchr(AlphanumericSet, c);
    return at == nullptr ? -1 : static_cast<int>(at - AlphanumericSet);
}

struct KanjiCode {
    char32_t CodePoint;
    std::uint16_t Value;
};

constexpr KanjiCode KanjiCodes[] = {
#include "symbologies/matrix/kanji_table.inc"
};

constexpr bool KanjiCodesSorted() {
    for (std::size_t i = 1; i < std::size(KanjiCodes); ++i) {
        if (KanjiCodes[i - 1].CodePoint >= KanjiCodes[i].CodePoint) return false;
    }
    return true;
}
static_assert(KanjiCodesSorted(), "the Kanji table is sorted by code point, for the search");

// Bits appended most significant first.
class BitStream {
public:
    // count is at most 24.
    void Put(std::uint32_t value, int count) {
        pending_ = pending_ << count | (value & ((std::uint32_t{1} << count) - 1));
        pendingBits_ += count;
        size_ += static_cast<std::size_t>(count);
        while (pendingBits_ >= 8) {
            pendingBits_ -= 8;
            bytes_.push_back(static_cast<std::uint8_t>(pending_ >> pendingBits_));
        }
    }
    std::size_t Size() const { return size_; }
    // The bytes, the last one padded with light bits.
    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> bytes = bytes_;
        if (pendingBits_ > 0) bytes.push_back(static_cast<std::uint8_t>(pending_ << (8 - pendingBits_)));
        return bytes;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t pending_ = 0;
    int pendingBits_ = 0;
    std::size_t size_ = 0;
};

// One character of the text, with the modes that can take it.
struct Unit {
    std::size_t Begin;
    int Length;      // bytes
    bool Digit;
    bool Letter;     // in the alphanumeric set
    int KanjiCode;   // -1 when Kanji mode cannot take it
    bool ByteMode;   // whether byte mode may take it
};

// Bits of a segmentation that cannot be.
constexpr int UnreachedBits = std::numeric_limits<int>::max() / 2;

constexpr unsigned char Fnc1Marker = 0x1D;
constexpr int Fnc1FirstIndicator = 0b0101;

// The segmentation's states: the mode of the segment that the text has
// reached, and for the numeric and alphanumeric modes how many characters
// of their last group it holds, which decides what the next one costs.
enum State : int { N0, N1, N2, A0, A1, B, K, StateCount };

constexpr Mode ModeOf(int state) {
    return state <= N2 ? Numeric : state <= A1 ? Alphanumeric : state == B ? Byte : Kanji;
}

// The four penalty rules: runs of five or more, 2 x 2 blocks of one colour,
// the finder-like 1:1:3:1:1 pattern with four light modules on a side (light
// past the symbol's edge, as the quiet zone is), and the share of dark
// modules away from half.
template <class DarkAt>
long PenaltyOf(int side, DarkAt dark) {
    long score = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < side; ++a) {
            const auto at = [&](int b) { return pass == 0 ? dark(b, a) : dark(a, b); };
            int run = 1;
            for (int b = 1; b <= side; ++b) {
                if (b < side && at(b) == at(b - 1)) {
                    ++run;
                    continue;
                }
                if (run >= 5) score += 3 + (run - 5);
                run = 1;
            }
            // 1011101 with 0000 before or after.
            const auto lightAt = [&](int b) { return b < 0 || b >= side || !at(b); };
            for (int b = 0; b + 7 <= side; ++b) {
                if (!(at(b) && !at(b + 1) && at(b + 2) && at(b + 3) && at(b + 4) && !at(b + 5) && at(b + 6))) continue;
                const bool before = lightAt(b - 1) && lightAt(b - 2) && lightAt(b - 3) && lightAt(b - 4);
                const bool after = lightAt(b + 7) && lightAt(b + 8) && lightAt(b + 9) && lightAt(b + 10);
                if (before) score += 40;
                if (after) score += 40;
            }
        }
    }
    long darkModules = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (dark(x, y)) ++darkModules;
            if (x + 1 < side && y + 1 < side && dark(x, y) == dark(x + 1, y) && dark(x, y) == dark(x, y + 1) &&
                dark(x, y) == dark(x + 1, y + 1)) {
                score += 3;
            }
        }
    }
    const long total = static_cast<long>(side) * side;
    score += (std::labs(darkModules * 20 - total * 10) / total) * 10;
    return score;
}

}  // namespace

long Penalty(const ModuleGrid& grid) {
    return PenaltyOf(grid.Columns, [&grid](int x, int y) { return grid.Dark(x, y); });
}

int TotalCodewords(int version) {
    int modules = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int patterns = version / 7 + 2;
        modules -= (25 * patterns - 10) * patterns - 55;
        if (version >= 7) modules -= 36;
    }
    return modules / 8;
}

int DataCodewords(int version, Level level) {
    return TotalCodewords(version) - EcCodewordsPerBlock[level][version - 1] * Blocks[level][version - 1];
}

std::vector<int> AlignmentCentres(int version) {
    if (version == 1) return {};
    const int count = version / 7 + 2;
    const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    std::vector<int> centres(static_cast<std::size_t>(count));
    centres[0] = 6;
    for (int i = count - 1, position = Side(version) - 7; i >= 1; --i, position -= step) {
        centres[static_cast<std::size_t>(i)] = position;
    }
    return centres;
}

int FormatBits(Level level, int mask) {
    const int data = LevelIndicator[level] << 3 | mask;
    int remainder = data;
    for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    return (data << 10 | remainder) ^ 0x5412;
}

int VersionBits(int version) {
    int remainder = version;
    for (int i = 0; i < 12; ++i) remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25);
    return version << 12 | remainder;
}

int KanjiValue(char32_t codePoint) {
    const auto* end = std::end(KanjiCodes);
    const auto* found = std::lower_bound(std::begin(KanjiCodes), end, codePoint,
                                         [](const KanjiCode& code, char32_t c) { return code.CodePoint < c; });
    return found != end && found->CodePoint == codePoint ? found->Value : -1;
}

namespace {

// The fewest bits for the units with the modes each may take: a shortest
// path over the modes, then the segments it cuts.
std::optional<Segmentation> SearchSegments(std::string_view data, std::vector<Unit>& units, int version, bool eci,
                                           bool gs1) {
    Segmentation result;
    result.Eci = eci;
    result.Gs1 = gs1;
    const int sizeClass = SizeClass(version);
    const auto header = [&](Mode mode) { return 4 + CountBits[mode][sizeClass]; };
    const std::size_t n = units.size();
    // cost[i][s]: the fewest bits for the first i characters, ending in state
    // s; from[i][s]: the state before, or -1 for a new segment from the start.
    std::vector<std::array<int, StateCount>> cost(n + 1), from(n + 1);
    std::vector<std::array<bool, StateCount>> fresh(n + 1);
    for (auto& row : cost) row.fill(UnreachedBits);
    for (std::size_t i = 0; i < n; ++i) {
        const Unit& unit = units[i];
        // The cheapest way to have read the first i characters, for a new segment.
        int best = i == 0 ? 0 : UnreachedBits, bestState = -1;
        for (int s = 0; s < StateCount && i > 0; ++s) {
            if (cost[i][s] < best) {
                best = cost[i][s];
                bestState = s;
            }
        }
        const auto offer = [&](int to, int bits, int previous, bool isNew) {
            if (bits < cost[i + 1][to]) {
                cost[i + 1][to] = bits;
                from[i + 1][to] = previous;
                fresh[i + 1][to] = isNew;
            }
        };
        if (best < UnreachedBits) {
            if (unit.Digit) offer(N1, best + header(Numeric) + 4, bestState, true);
            if (unit.Letter) offer(A1, best + header(Alphanumeric) + 6, bestState, true);
            if (unit.ByteMode) offer(B, best + header(Byte) + 8 * unit.Length, bestState, true);
            if (unit.KanjiCode >= 0) offer(K, best + header(Kanji) + 13, bestState, true);
        }
        if (i == 0) continue;
        const auto& before = cost[i];
        if (unit.Digit) {
            if (before[N0] < UnreachedBits) offer(N1, before[N0] + 4, N0, false);
            if (before[N1] < UnreachedBits) offer(N2, before[N1] + 3, N1, false);
            if (before[N2] < UnreachedBits) offer(N0, before[N2] + 3, N2, false);
        }
        if (unit.Letter) {
            if (before[A0] < UnreachedBits) offer(A1, before[A0] + 6, A0, false);
            if (before[A1] < UnreachedBits) offer(A0, before[A1] + 5, A1, false);
        }
        if (unit.ByteMode && before[B] < UnreachedBits) offer(B, before[B] + 8 * unit.Length, B, false);
        if (unit.KanjiCode >= 0 && before[K] < UnreachedBits) offer(K, before[K] + 13, K, false);
    }
    if (n == 0) return result;
    int state = static_cast<int>(std::min_element(cost[n].begin(), cost[n].end()) - cost[n].begin());
    if (cost[n][state] >= UnreachedBits) return std::nullopt;
    result.Bits = cost[n][state];

    // Back from the end: each fresh step begins a segment.
    std::vector<Segment> reversed;
    std::size_t end = n;
    int characters = 0;
    for (std::size_t i = n; i > 0; --i) {
        ++characters;
        const bool isNew = fresh[i][state];
        const int previous = from[i][state];
        if (isNew) {
            const Unit& first = units[i - 1];
            const std::size_t endByte = end < n ? units[end].Begin : data.size();
            reversed.push_back({ModeOf(state), first.Begin, endByte, characters});
            end = i - 1;
            characters = 0;
        }
        state = previous;
    }
    result.Segments.assign(reversed.rbegin(), reversed.rend());
    for (Segment& segment : result.Segments) {
        if (segment.SegmentMode == Byte) segment.Characters = static_cast<int>(segment.End - segment.Begin);
        // A segment too long for its count field is only ever one of a text
        // too long for every version of the class.
        if (segment.Characters >= (1 << CountBits[segment.SegmentMode][sizeClass])) result.Bits = UnreachedBits;
    }
    return result;
}

}  // namespace

std::optional<Segmentation> CutSegments(std::string_view data, int version, bool eci, bool gs1) {
    // A text that is not all ASCII is read back as UTF-8 through the ECI,
    // where byte mode carries its characters; without the ECI, Kanji mode is
    // the only one that carries them unambiguously, so where it can take
    // every one of them it does, and the text needs no ECI.
    std::vector<Unit> units;
    bool ascii = true, allKanji = true;
    for (std::size_t at = 0; at < data.size();) {
        const auto lead = static_cast<unsigned char>(data[at]);
        Unit unit{at, 1, lead >= '0' && lead <= '9', AlphanumericValue(lead) >= 0, -1, true};
        if (gs1 && lead == Fnc1Marker) unit.Letter = true;
        // The alphanumeric mode writes a '%' of GS1 data twice, which some
        // readers take apart wrongly; byte mode, no longer, takes it as it is.
        if (gs1 && lead == '%') unit.Letter = false;
        if (lead >= 0x80) {
            ascii = false;
            if (const std::optional<Utf8Character> c = NextUtf8Character(data, at)) {
                unit.Length = c->Length;
                unit.KanjiCode = KanjiValue(c->CodePoint);
            }
            if (unit.KanjiCode < 0) allKanji = false;
        }
        units.push_back(unit);
        at += static_cast<std::size_t>(unit.Length);
    }
    // With the ECI, every character that is not ASCII goes as UTF-8 bytes.
    // Without it, Kanji mode carries them; a byte-mode \\ or ~ beside Kanji
    // would read as a yen sign or an overline under the older JIS8 default,
    // so they may not go in byte mode then. Where both are open, the fewer
    // bits win.
    const auto cut = [&](bool withEci) {
        std::vector<Unit> chosen = units;
        for (Unit& unit : chosen) {
            const auto lead = static_cast<unsigned char>(data[unit.Begin]);
            if (withEci) unit.KanjiCode = -1;
            if (eci && !withEci && (lead >= 0x80 || lead == '\\' || lead == '~')) unit.ByteMode = false;
        }
        return SearchSegments(data, chosen, version, withEci, gs1);
    };
    if (!(eci && !ascii && allKanji)) return cut(eci && !ascii);
    const std::optional<Segmentation> kanji = cut(false), utf8 = cut(true);
    if (!kanji || kanji->Bits >= UnreachedBits) return utf8;
    if (!utf8 || utf8->Bits >= UnreachedBits) return kanji;
    return kanji->Bits <= utf8->Bits + 12 ? kanji : utf8;
}


std::vector<std::uint8_t> InterleavedCodewords(const std::vector<std::uint8_t>& data, int version, Level level) {
    const int blocks = Blocks[level][version - 1];
    const int ecPerBlock = EcCodewordsPerBlock[level][version - 1];
    const int dataTotal = DataCodewords(version, level);
    const int shortLength = dataTotal / blocks;
    const int longBlocks = dataTotal % blocks;
    // The generator depends on the check words' count alone; the last is kept.
    struct KeptGenerator {
        std::vector<int> Coefficients;
    };
    std::vector<int>& generator = ThreadCache<KeptGenerator>().Coefficients;
    if (generator.size() != static_cast<std::size_t>(ecPerBlock)) generator = GeneratorPolynomial(Field, ecPerBlock, 0);

    std::vector<std::vector<int>> dataBlocks, checkBlocks;
    std::size_t at = 0;
    for (int b = 0; b < blocks; ++b) {
        // The shorter blocks come first.
        const int length = shortLength + (b >= blocks - longBlocks ? 1 : 0);
        std::vector<int> block(data.begin() + static_cast<std::ptrdiff_t>(at),
                               data.begin() + static_cast<std::ptrdiff_t>(at) + length);
        at += static_cast<std::size_t>(length);
        std::vector<int> check(static_cast<std::size_t>(ecPerBlock));
        ReedSolomonCheck(Field, generator, block, check);
        dataBlocks.push_back(std::move(block));
        checkBlocks.push_back(std::move(check));
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(TotalCodewords(version)));
    for (int i = 0; i <= shortLength; ++i) {
        for (const std::vector<int>& block : dataBlocks) {
            if (i < static_cast<int>(block.size())) out.push_back(static_cast<std::uint8_t>(block[static_cast<std::size_t>(i)]));
        }
    }
    for (int i = 0; i < ecPerBlock; ++i) {
        for (const std::vector<int>& block : checkBlocks) out.push_back(static_cast<std::uint8_t>(block[static_cast<std::size_t>(i)]));
    }
    return out;
}

}  // namespace qr

namespace {

using namespace qr;

// The symbol while it is built: the modules, and which of them belong to the
// function patterns and so take neither data nor mask.
class Symbol {
public:
    explicit Symbol(int version) : version_(version), side_(Side(version)) {
        dark_.assign(static_cast<std::size_t>(side_ * side_), 0);
        function_.assign(static_cast<std::size_t>(side_ * side_), 0);
    }

    int SideLength() const { return side_; }
    int Version() const { return version_; }
    bool Dark(int x, int y) const { return dark_[Index(x, y)] != 0; }
    bool Function(int x, int y) const { return function_[Index(x, y)] != 0; }

    void DrawFunctionPatterns() {
        for (int i = 0; i < side_; ++i) {
            SetFunction(6, i, i % 2 == 0);
            SetFunction(i, 6, i % 2 == 0);
        }
        DrawFinder(3, 3);
        DrawFinder(side_ - 4, 3);
        DrawFinder(3, side_ - 4);
        const std::vector<int> centres = AlignmentCentres(version_);
        const std::size_t count = centres.size();
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = 0; j < count; ++j) {
                // Not over the three finder patterns.
                if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0)) continue;
                DrawAlignment(centres[i], centres[j]);
            }
        }
        // Reserved now, written once the mask is known.
        DrawFormat(0);
        DrawVersion();
    }

    void DrawFormat(int bits) {
        const auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
        for (int i = 0; i <= 5; ++i) SetFunction(8, i, bit(i));
        SetFunction(8, 7, bit(6));
        SetFunction(8, 8, bit(7));
        SetFunction(7, 8, bit(8));
        for (int i = 9; i < 15; ++i) SetFunction(14 - i, 8, bit(i));
        for (int i = 0; i < 8; ++i) SetFunction(side_ - 1 - i, 8, bit(i));
        for (int i = 8; i < 15; ++i) SetFunction(8, side_ - 15 + i, bit(i));
        SetFunction(8, side_ - 8, true);  // the dark module
    }

    // The codewords' bits in the data modules' order; remainder bits stay
    // light.
    void DrawCodewords(const std::vector<std::uint8_t>& codewords, const std::vector<std::uint16_t>& order) {
        const std::size_t bits = std::min(codewords.size() * 8, order.size());
        for (std::size_t bit = 0; bit < bits; ++bit) {
            dark_[order[bit]] = (codewords[bit >> 3] >> (7 - (bit & 7))) & 1;
        }
    }

    // The modules that are no function pattern, in the two-column zigzag
    // from the bottom right that skips the vertical timing pattern.
    std::vector<std::uint16_t> DataModuleOrder() const {
        std::vector<std::uint16_t> order;
        for (int right = side_ - 1; right >= 1; right -= 2) {
            if (right == 6) right = 5;
            const bool upward = ((right + 1) & 2) == 0;
            for (int step = 0; step < side_; ++step) {
                for (int j = 0; j < 2; ++j) {
                    const int x = right - j;
                    const int y = upward ? side_ - 1 - step : step;
                    if (!Function(x, y)) order.push_back(static_cast<std::uint16_t>(Index(x, y)));
                }
            }
        }
        return order;
    }

    void ApplyMask(int mask) {
        switch (mask) {
            case 0: ApplyMask<0>(); break;
            case 1: ApplyMask<1>(); break;
            case 2: ApplyMask<2>(); break;
            case 3: ApplyMask<3>(); break;
            case 4: ApplyMask<4>(); break;
            case 5: ApplyMask<5>(); break;
            case 6: ApplyMask<6>(); break;
            default: ApplyMask<7>(); break;
        }
    }

    void CopyTo(ModuleGrid& grid) const {
        grid.Reset(side_, side_);
        for (std::size_t i = 0; i < dark_.size(); ++i) grid.Modules[i] = static_cast<char>('0' + dark_[i]);
    }

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * side_ + x); }

    void SetFunction(int x, int y, bool dark) {
        dark_[Index(x, y)] = dark ? 1 : 0;
        function_[Index(x, y)] = 1;
    }

    // The 7 x 7 finder centred at (cx, cy) with its light separator.
    void DrawFinder(int cx, int cy) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= side_ || y >= side_) continue;
                const int ring = std::max(std::abs(dx), std::abs(dy));
                SetFunction(x, y, ring != 2 && ring != 4);
            }
        }
    }

    void DrawAlignment(int cx, int cy) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) SetFunction(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
        }
    }

    void DrawVersion() {
        if (version_ < 7) return;
        const int bits = VersionBits(version_);
        for (int i = 0; i < 18; ++i) {
            const bool dark = ((bits >> i) & 1) != 0;
            const int a = side_ - 11 + i % 3, b = i / 3;
            SetFunction(a, b, dark);
            SetFunction(b, a, dark);
        }
    }

    template <int Mask>
    void ApplyMask() {
        for (int y = 0; y < side_; ++y) {
            for (int x = 0; x < side_; ++x) {
                const std::size_t i = Index(x, y);
                dark_[i] ^= static_cast<std::uint8_t>(function_[i] == 0 && MaskFlips(Mask, x, y));
            }
        }
    }

public:
    static constexpr bool MaskFlips(int mask, int x, int y) {
        const int i = y, j = x;
        switch (mask) {
            case 0: return (i + j) % 2 == 0;
            case 1: return i % 2 == 0;
            case 2: return j % 3 == 0;
            case 3: return (i + j) % 3 == 0;
            case 4: return (i / 2 + j / 3) % 2 == 0;
            case 5: return (i * j) % 2 + (i * j) % 3 == 0;
            case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
            default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        }
    }

    int version_;
    int side_;
    std::vector<std::uint8_t> dark_;
    std::vector<std::uint8_t> function_;
};

// A version's symbol with its function patterns drawn and the format
// reserved, and the order of its data modules. They depend on the version
// alone: the last version's is kept.
struct EmptySymbol {
    Symbol Modules{0};
    std::vector<std::uint16_t> DataOrder;
};

const EmptySymbol& EmptySymbolOf(int version) {
    EmptySymbol& empty = ThreadCache<EmptySymbol>();
    if (empty.Modules.Version() != version) {
        empty.Modules = Symbol(version);
        empty.Modules.DrawFunctionPatterns();
        empty.DataOrder = empty.Modules.DataModuleOrder();
    }
    return empty;
}

// Bits set in a word, without relying on the processor having the instruction.
constexpr int BitsSet(std::uint64_t word) {
    if (word == 0) return 0;
    word = word - ((word >> 1) & 0x5555555555555555ULL);
    word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((word * 0x0101010101010101ULL) >> 56);
}

// Where the two copies of the format information lie: module (x, y) holds
// bit i of the 15.
template <class Visit>
void ForEachFormatModule(int side, Visit visit) {
    for (int i = 0; i <= 5; ++i) visit(8, i, i);
    visit(8, 7, 6);
    visit(8, 8, 7);
    visit(7, 8, 8);
    for (int i = 9; i < 15; ++i) visit(14 - i, 8, i);
    for (int i = 0; i < 8; ++i) visit(side - 1 - i, 8, i);
    for (int i = 8; i < 15; ++i) visit(8, side - 15 + i, i);
}

// A row or column of modules as bits, with room for four light modules on
// each side when the finder-like pattern is looked for: one word up to
// version 9, three for version 40.
template <int Words>
struct Line {
    std::array<std::uint64_t, Words> W{};

    void Set(int i) { W[static_cast<std::size_t>(i / 64)] |= std::uint64_t{1} << (i % 64); }
    void Put(int i, bool on) {
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        std::uint64_t& word = W[static_cast<std::size_t>(i / 64)];
        word = on ? word | bit : word & ~bit;
    }
    Line operator^(const Line& o) const {
        Line out;
        for (int w = 0; w < Words; ++w) out.W[w] = W[w] ^ o.W[w];
        return out;
    }
    Line operator&(const Line& o) const {
        Line out;
        for (int w = 0; w < Words; ++w) out.W[w] = W[w] & o.W[w];
        return out;
    }
    Line operator~() const {
        Line out;
        for (int w = 0; w < Words; ++w) out.W[w] = ~W[w];
        return out;
    }
    // Bit i of the result is bit i + k of the line (k below 64).
    Line Down(int k) const {
        Line out;
        for (int w = 0; w < Words; ++w) {
            out.W[w] = W[w] >> k;
            if (w + 1 < Words && k > 0) out.W[w] |= W[w + 1] << (64 - k);
        }
        return out;
    }
    // Bit i of the result is bit i - k of the line.
    Line Up(int k) const {
        Line out;
        for (int w = Words - 1; w >= 0; --w) {
            out.W[w] = W[w] << k;
            if (w > 0 && k > 0) out.W[w] |= W[w - 1] >> (64 - k);
        }
        return out;
    }
    int Count() const {
        int n = 0;
        for (const std::uint64_t word : W) n += BitsSet(word);
        return n;
    }
    static Line Low(int count) {
        Line out;
        for (int i = 0; i < count; ++i) out.Set(i);
        return out;
    }
};

// The four penalty rules on a symbol's rows and columns as bit sets: runs,
// 2 x 2 blocks and the finder-like pattern are found by shifts and counted
// by population count, for every position of a line at once.
template <int Words>
class MaskScorer {
public:
    using Bits = Line<Words>;

    MaskScorer(const Symbol& symbol, int version)
        : side_(symbol.SideLength()), windows_(Bits::Low(side_ - 4)), pairs_(Bits::Low(side_ - 1)) {
        rows_.assign(static_cast<std::size_t>(side_), {});
        columns_.assign(static_cast<std::size_t>(side_), {});
        for (int y = 0; y < side_; ++y) {
            for (int x = 0; x < side_; ++x) {
                if (!symbol.Dark(x, y)) continue;
                rows_[static_cast<std::size_t>(y)].Set(x);
                columns_[static_cast<std::size_t>(x)].Set(y);
            }
        }
        flips_ = &FlipsOf(symbol, version);
    }

    // The penalty of the symbol with the mask and its format information.
    long Penalty(int mask, int formatBits) {
        masked_.resize(2 * static_cast<std::size_t>(side_));
        Bits* rows = masked_.data();
        Bits* columns = rows + side_;
        const Bits* flips = flips_->data() + static_cast<std::size_t>(mask) * 2 * static_cast<std::size_t>(side_);
        for (int i = 0; i < side_; ++i) {
            rows[i] = rows_[static_cast<std::size_t>(i)] ^ flips[i];
            columns[i] = columns_[static_cast<std::size_t>(i)] ^ flips[side_ + i];
        }
        ForEachFormatModule(side_, [&](int x, int y, int bit) {
            const bool dark = ((formatBits >> bit) & 1) != 0;
            rows[y].Put(x, dark);
            columns[x].Put(y, dark);
        });
        long score = 0, dark = 0;
        for (int i = 0; i < side_; ++i) {
            score += LinePenalty(rows[i]) + LinePenalty(columns[i]);
            dark += rows[i].Count();
        }
        for (int y = 0; y + 1 < side_; ++y) {
            const Bits& a = rows[y];
            const Bits& b = rows[y + 1];
            score += 3 * (~(a ^ a.Down(1)) & ~(b ^ b.Down(1)) & ~(a ^ b) & pairs_).Count();
        }
        const long total = static_cast<long>(side_) * side_;
        score += (std::labs(dark * 20 - total * 10) / total) * 10;
        return score;
    }

private:
    // The modules each mask flips, rows then columns, for all eight masks:
    // they depend on the version alone, so the last version's are kept.
    static const std::vector<Bits>& FlipsOf(const Symbol& symbol, int version) {
        struct KeptFlips {
            int Version = 0;
            std::vector<Bits> Flips;
        };
        KeptFlips& kept = ThreadCache<KeptFlips>();
        std::vector<Bits>& flips = kept.Flips;
        if (kept.Version == version) return flips;
        const int side = symbol.SideLength();
        flips.assign(static_cast<std::size_t>(side) * 16, {});
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (symbol.Function(x, y)) continue;
                for (int mask = 0; mask < 8; ++mask) {
                    if (!Symbol::MaskFlips(mask, x, y)) continue;
                    flips[static_cast<std::size_t>(mask * 2 * side + y)].Set(x);
                    flips[static_cast<std::size_t>(mask * 2 * side + side + x)].Set(y);
                }
            }
        }
        kept.Version = version;
        return flips;
    }

    // Runs of five or more of one colour, and the 1:1:3:1:1 pattern with
    // four light modules before or after it, past the edge included.
    long LinePenalty(const Bits& line) const {
        // A window of five alike starts at i; a run of n >= 5 holds n - 4 of
        // them, and its first adds 2, for 3 + (n - 5) a run.
        Bits alike = ~(line ^ line.Down(1));
        for (int k = 2; k <= 4; ++k) alike = alike & ~(line ^ line.Down(k));
        alike = alike & windows_;
        Bits starts = line ^ line.Up(1);
        starts.W[0] |= 1;  // every line's first module begins a run
        long score = alike.Count() + 2 * (alike & starts).Count();

        // Dark, light, dark three times, light, dark from position i; and four
        // light from i, in the line with four light modules in front.
        const Bits padded = line.Up(4);
        const Bits core = padded & ~padded.Down(1) & padded.Down(2) & padded.Down(3) & padded.Down(4) &
                          ~padded.Down(5) & padded.Down(6);
        const Bits light = ~padded & ~padded.Down(1) & ~padded.Down(2) & ~padded.Down(3);
        const Bits after = core & light.Down(7);
        const Bits before = light & core.Down(4);
        return score + 40 * (after.Count() + before.Count());
    }

    int side_;
    Bits windows_, pairs_;
    std::vector<Bits> rows_, columns_, masked_;
    const std::vector<Bits>* flips_ = nullptr;
};

// The mask of the lowest penalty, scored at the width the version needs.
template <int Words>
int BestMask(const Symbol& symbol, int version, Level level) {
    MaskScorer<Words> scorer(symbol, version);
    int best = 0;
    long lowest = std::numeric_limits<long>::max();
    for (int mask = 0; mask < 8; ++mask) {
        const long penalty = scorer.Penalty(mask, FormatBits(level, mask));
        if (penalty < lowest) {
            lowest = penalty;
            best = mask;
        }
    }
    return best;
}

int BestMask(const Symbol& symbol, int version, Level level) {
    const int bits = Side(version) + 8;
    if (bits <= 64) return BestMask<1>(symbol, version, level);
    if (bits <= 128) return BestMask<2>(symbol, version, level);
    return BestMask<3>(symbol, version, level);
}

std::optional<Level> LevelOf(const std::string& text) {
    if (text.empty()) return LevelM;
    if (text.size() != 1) return std::nullopt;
    switch (text[0]) {
        case 'L': case 'l': return LevelL;
        case 'M': case 'm': return LevelM;
        case 'Q': case 'q': return LevelQ;
        case 'H': case 'h': return LevelH;
        default: return std::nullopt;
    }
}

constexpr char LevelLetter[] = {'L', 'M', 'Q', 'H'};

int NeededBits(const Segmentation& segmentation) {
    return segmentation.Bits + (segmentation.Eci ? 12 : 0) + (segmentation.Gs1 ? 4 : 0);
}

void AppendSegments(std::string_view data, const Segmentation& segmentation, int version, BitStream& bits) {
    const int sizeClass = SizeClass(version);
    if (segmentation.Gs1) bits.Put(Fnc1FirstIndicator, 4);
    if (segmentation.Eci) {
        bits.Put(EciIndicator, 4);
        bits.Put(Utf8Eci, 8);
    }
    for (const Segment& segment : segmentation.Segments) {
        bits.Put(static_cast<std::uint32_t>(ModeIndicator[segment.SegmentMode]), 4);
        bits.Put(static_cast<std::uint32_t>(segment.Characters), CountBits[segment.SegmentMode][sizeClass]);
        const std::string_view part = data.substr(segment.Begin, segment.End - segment.Begin);
        switch (segment.SegmentMode) {
            case Numeric:
                for (std::size_t i = 0; i < part.size(); i += 3) {
                    const std::size_t group = std::min<std::size_t>(3, part.size() - i);
                    int value = 0;
                    for (std::size_t k = 0; k < group; ++k) value = value * 10 + (part[i + k] - '0');
                    bits.Put(static_cast<std::uint32_t>(value), group == 3 ? 10 : group == 2 ? 7 : 4);
                }
                break;
            case Alphanumeric: {
                // In GS1 data, FNC1 is written '%'.
                std::string letters(part);
                for (char& c : letters) {
                    if (segmentation.Gs1 && static_cast<unsigned char>(c) == Fnc1Marker) c = '%';
                }
                for (std::size_t i = 0; i < letters.size(); i += 2) {
                    const int first = AlphanumericValue(static_cast<unsigned char>(letters[i]));
                    if (i + 1 < letters.size()) {
                        bits.Put(static_cast<std::uint32_t>(first * 45 + AlphanumericValue(static_cast<unsigned char>(letters[i + 1]))), 11);
                    } else {
                        bits.Put(static_cast<std::uint32_t>(first), 6);
                    }
                }
                break;
            }
            case Byte:
                for (const char c : part) bits.Put(static_cast<unsigned char>(c), 8);
                break;
            case Kanji:
                for (std::size_t i = 0; i < part.size();) {
                    const std::optional<Utf8Character> c = NextUtf8Character(part, i);
                    bits.Put(static_cast<std::uint32_t>(KanjiValue(c->CodePoint)), 13);
                    i += static_cast<std::size_t>(c->Length);
                }
                break;
        }
    }
}

// Numbers of characters of one kind that a version holds at a level, for
// the refusal's message.
int Capacity(int version, Level level, Mode mode) {
    const int bits = DataCodewords(version, level) * 8 - 4 - CountBits[mode][SizeClass(version)];
    switch (mode) {
        case Numeric: return bits / 10 * 3 + (bits % 10 >= 7 ? 2 : bits % 10 >= 4 ? 1 : 0);
        case Alphanumeric: return bits / 11 * 2 + (bits % 11 >= 6 ? 1 : 0);
        case Byte: return bits / 8;
        default: return bits / 13;
    }
}

int TooLong(Workspace& workspace, int version, Level level) {
    char message[TextCapacity];
    std::snprintf(message, sizeof message, "error: input too long: QR Code %d-%c holds %d digits, %d A-Z or %d bytes",
                  version, LevelLetter[level], Capacity(version, level, Numeric), Capacity(version, level, Alphanumeric),
                  Capacity(version, level, Byte));
    return Fail(workspace, ResultBadLength, message);
}

}  // namespace

std::vector<std::uint8_t> qr::DataCodewordsOf(std::string_view data, const Segmentation& segmentation, int version,
                                              Level level) {
    BitStream bits;
    AppendSegments(data, segmentation, version, bits);
    const std::size_t capacity = static_cast<std::size_t>(DataCodewords(version, level)) * 8;
    bits.Put(0, static_cast<int>(std::min<std::size_t>(4, capacity - bits.Size())));
    if (bits.Size() % 8 != 0) bits.Put(0, static_cast<int>(8 - bits.Size() % 8));
    std::vector<std::uint8_t> codewords = bits.Bytes();
    for (std::size_t i = 0; codewords.size() < capacity / 8; ++i) {
        codewords.push_back(static_cast<std::uint8_t>(PadCodewords[i % 2]));
    }
    return codewords;
}

namespace {

int EncodeSymbol(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid, bool gs1) {
    grid.Clear();
    const SymbolOptions& options = input.Options;
    const std::optional<Level> level = LevelOf(options.EcLevel);
    if (!level) return Fail(workspace, ResultInvalidInput, "error: QR Code's ec-level is L, M, Q or H");
    if (options.Version != 0 && (options.Version < MinVersion || options.Version > MaxVersion)) {
        return Fail(workspace, ResultInvalidInput, "error: QR Code's symbol-version is 1 to 40");
    }
    if (options.Mask < -1 || options.Mask > 7) return Fail(workspace, ResultInvalidInput, "error: QR Code's mask is 0 to 7");
    if (input.Data.empty()) return Fail(workspace, ResultBadLength, "error: no input data");
    const gs1::ElementStrings text = gs1::SymbolText(input.Data, gs1);
    if (!text.Error.empty()) return Fail(workspace, text.Result, text.Error.c_str());
    const std::string& data = text.Data;

    // The smallest version that holds the segments cut for its size class.
    int version = 0;
    std::optional<Segmentation> segmentation;
    const int first = options.Version != 0 ? options.Version : MinVersion;
    const int last = options.Version != 0 ? options.Version : MaxVersion;
    for (int v = first; v <= last; ++v) {
        if (v == first || SizeClass(v) != SizeClass(v - 1)) {
            segmentation = CutSegments(data, v, options.Eci && !gs1, gs1);
            if (!segmentation) return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
        }
        if (NeededBits(*segmentation) <= DataCodewords(v, *level) * 8) {
            version = v;
            break;
        }
    }
    if (version == 0) return TooLong(workspace, last, *level);

    const EmptySymbol& empty = EmptySymbolOf(version);
    Symbol symbol = empty.Modules;
    symbol.DrawCodewords(InterleavedCodewords(DataCodewordsOf(data, *segmentation, version, *level), version, *level),
                         empty.DataOrder);
    const int mask = options.Mask >= 0 ? options.Mask : BestMask(symbol, version, *level);
    symbol.ApplyMask(mask);
    symbol.DrawFormat(FormatBits(*level, mask));
    symbol.CopyTo(grid);

    StoreMatrixCaption(workspace, text.Caption);
    return ResultOk;
}

}  // namespace

int EncodeQrCode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return EncodeSymbol(workspace, input, grid, false);
}

int EncodeGs1QrCode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return EncodeSymbol(workspace, input, grid, true);
}

}  // namespace kestrova
