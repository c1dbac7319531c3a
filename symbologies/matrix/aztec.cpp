// Aztec Code as ISO/IEC 24778 defines it: compact symbols of 1 to 4 layers
// and full-range ones of 1 to 32 around the bull's-eye, the upper, lower,
// mixed, punctuation and digit modes and binary shift with the fewest bits,
// bit stuffing, Reed-Solomon over the field that the layers call for, and
// runes.
#include "symbologies/matrix/aztec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "core/text_conversion.h"
#include "symbologies/matrix/galois.h"
#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {

namespace aztec {

namespace {

// The fields: the mode message's and the data's by codeword size.
constexpr GaloisField<4, 0x13> Field4{};
constexpr GaloisField<6, 0x43> Field6{};
constexpr GaloisField<8, 0x12D> Field8{};
constexpr GaloisField<10, 0x409> Field10{};
constexpr GaloisField<12, 0x1069> Field12{};

template <class Field>
std::vector<int> CheckWords(const Field& field, const std::vector<int>& data, int count) {
    const std::vector<int> generator = GeneratorPolynomial(field, count, 1);
    std::vector<int> check(static_cast<std::size_t>(count));
    ReedSolomonCheck(field, generator, data, check);
    return check;
}

std::vector<int> CheckWordsOf(int wordBits, const std::vector<int>& data, int count) {
    switch (wordBits) {
        case 4: return CheckWords(Field4, data, count);
        case 6: return CheckWords(Field6, data, count);
        case 8: return CheckWords(Field8, data, count);
        case 10: return CheckWords(Field10, data, count);
        default: return CheckWords(Field12, data, count);
    }
}

void Append(std::vector<bool>& bits, int value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
}

// The character modes, and the width of their codes.
enum Mode : int { Upper, Lower, Mixed, Punct, Digit, ModeCount };
constexpr int Width[] = {5, 5, 5, 5, 4};

// A mode's code for a byte, or -1.
int CodeIn(Mode mode, unsigned char c) {
    switch (mode) {
        case Upper:
            if (c == ' ') return 1;
            return c >= 'A' && c <= 'Z' ? c - 'A' + 2 : -1;
        case Lower:
            if (c == ' ') return 1;
            return c >= 'a' && c <= 'z' ? c - 'a' + 2 : -1;
        case Mixed: {
            if (c == ' ') return 1;
            if (c >= 1 && c <= 13) return c + 1;
            if (c >= 27 && c <= 31) return c - 12;
            constexpr const char* rest = "@\\^_`|~";
            if (c != 0) {
                if (const char* at = std::strchr(rest, c)) return static_cast<int>(at - rest) + 20;
            }
            return c == 127 ? 27 : -1;
        }
        case Punct: {
            if (c == '\r') return 1;
            constexpr const char* marks = "!\"#$%&'()*+,-./:;<=>?[]{}";
            if (c != 0) {
                if (const char* at = std::strchr(marks, c)) return static_cast<int>(at - marks) + 6;
            }
            return -1;
        }
        case Digit:
            if (c == ' ') return 1;
            if (c >= '0' && c <= '9') return c - '0' + 2;
            if (c == ',') return 12;
            return c == '.' ? 13 : -1;
        default: return -1;
    }
}

// The punctuation mode's pairs: CR LF, ". ", ", " and ": ".
int PairCode(unsigned char first, unsigned char second) {
    if (first == '\r' && second == '\n') return 2;
    if (second != ' ') return -1;
    return first == '.' ? 3 : first == ',' ? 4 : first == ':' ? 5 : -1;
}

// The shortest latch from one mode to another, as codes in the modes they
// are read in.
struct LatchStep {
    Mode In;
    int Code;
};
struct Latch {
    int Bits;
    std::array<LatchStep, 3> Steps;
    int Count;
};
constexpr int UpperLatchFromDigit = 14, UpperShiftFromDigit = 15, UpperShiftFromLower = 28;
constexpr int ShiftPunct = 0, BinaryShift = 31;
constexpr Latch Latches[ModeCount][ModeCount] = {
    // From upper: to lower L/L, mixed M/L, punctuation M/L P/L, digit D/L.
    {{0, {}, 0}, {5, {{{Upper, 28}}}, 1}, {5, {{{Upper, 29}}}, 1}, {10, {{{Upper, 29}, {Mixed, 30}}}, 2},
     {5, {{{Upper, 30}}}, 1}},
    // From lower: to upper D/L U/L, mixed M/L, punctuation M/L P/L, digit D/L.
    {{9, {{{Lower, 30}, {Digit, 14}}}, 2}, {0, {}, 0}, {5, {{{Lower, 29}}}, 1}, {10, {{{Lower, 29}, {Mixed, 30}}}, 2},
     {5, {{{Lower, 30}}}, 1}},
    // From mixed: to upper U/L, lower L/L, punctuation P/L, digit U/L D/L.
    {{5, {{{Mixed, 29}}}, 1}, {5, {{{Mixed, 28}}}, 1}, {0, {}, 0}, {5, {{{Mixed, 30}}}, 1},
     {10, {{{Mixed, 29}, {Upper, 30}}}, 2}},
    // From punctuation: U/L, then as from upper.
    {{5, {{{Punct, 31}}}, 1}, {10, {{{Punct, 31}, {Upper, 28}}}, 2}, {10, {{{Punct, 31}, {Upper, 29}}}, 2},
     {0, {}, 0}, {10, {{{Punct, 31}, {Upper, 30}}}, 2}},
    // From digit: U/L, then as from upper.
    {{4, {{{Digit, 14}}}, 1}, {9, {{{Digit, 14}, {Upper, 28}}}, 2}, {9, {{{Digit, 14}, {Upper, 29}}}, 2},
     {14, {{{Digit, 14}, {Upper, 29}, {Mixed, 30}}}, 3}, {0, {}, 0}},
};

// Binary shift runs: up to 31 bytes with a 5-bit length, up to 2078 with
// 11 more bits.
constexpr int ShortRun = 31, LongRun = 2078;

enum class Move : std::uint8_t { None, Latched, Char, Pair, PunctShift, PairShift, UpperShift, Binary };

struct Node {
    int Cost = std::numeric_limits<int>::max() / 2;
    int From = -1;      // position before
    int FromMode = -1;  // mode before
    Move How = Move::None;
    int Length = 0;     // characters the move takes
};

constexpr int Unreached = std::numeric_limits<int>::max() / 2;

// The mode that a binary shift leaves the encoder in: the one it was in,
// but punctuation and digit, which have no binary shift and go by upper.
Mode BinaryHome(Mode mode) { return mode == Punct || mode == Digit ? Upper : mode; }
int BinaryEntry(Mode mode) { return mode == Punct ? 5 : mode == Digit ? 4 : 0; }

}  // namespace

int SymbolSide(bool compact, int layers) {
    if (compact) return 11 + 4 * layers;
    const int base = 14 + 4 * layers;
    return base + 1 + 2 * ((base / 2 - 1) / 15);
}

int LayerBits(bool compact, int layers) { return ((compact ? 88 : 112) + 16 * layers) * layers; }

int WordBits(int layers) { return layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12; }

std::vector<bool> HighLevelBits(std::string_view data, bool eci) {
    const int n = static_cast<int>(data.size());
    const auto c = [&](int i) { return static_cast<unsigned char>(data[static_cast<std::size_t>(i)]); };
    std::vector<std::array<Node, ModeCount>> nodes(static_cast<std::size_t>(n) + 1);
    const auto at = [&](int i, int mode) -> Node& { return nodes[static_cast<std::size_t>(i)][static_cast<std::size_t>(mode)]; };
    const auto offer = [&](int i, int mode, int cost, int from, int fromMode, Move how, int length) {
        Node& node = at(i, mode);
        if (cost < node.Cost) node = {cost, from, fromMode, how, length};
    };
    at(0, Upper).Cost = 0;
    for (int i = 0; i <= n; ++i) {
        // Latches take no character; the table's are the shortest, so one
        // round from each mode reaches every other.
        std::array<Node, ModeCount> before = nodes[static_cast<std::size_t>(i)];
        for (int from = 0; from < ModeCount; ++from) {
            if (before[static_cast<std::size_t>(from)].Cost >= Unreached) continue;
            for (int to = 0; to < ModeCount; ++to) {
                if (to == from) continue;
                offer(i, to, before[static_cast<std::size_t>(from)].Cost + Latches[from][to].Bits, i, from, Move::Latched, 0);
            }
        }
        if (i == n) break;
        for (int m = 0; m < ModeCount; ++m) {
            const int cost = at(i, m).Cost;
            if (cost >= Unreached) continue;
            const Mode mode = static_cast<Mode>(m);
            if (CodeIn(mode, c(i)) >= 0) offer(i + 1, m, cost + Width[m], i, m, Move::Char, 1);
            if (i + 1 < n && PairCode(c(i), c(i + 1)) >= 0) {
                if (mode == Punct) offer(i + 2, m, cost + 5, i, m, Move::Pair, 2);
                if (mode != Punct) offer(i + 2, m, cost + Width[m] + 5, i, m, Move::PairShift, 2);
            }
            if (mode != Punct && CodeIn(Punct, c(i)) >= 0) offer(i + 1, m, cost + Width[m] + 5, i, m, Move::PunctShift, 1);
            if ((mode == Lower || mode == Digit) && CodeIn(Upper, c(i)) >= 0) {
                offer(i + 1, m, cost + Width[m] + 5, i, m, Move::UpperShift, 1);
            }
            // A binary shift of k bytes: its code, the length, the bytes.
            const int home = BinaryHome(mode);
            const int entry = cost + BinaryEntry(mode) + 5;
            for (int k = 1; k <= std::min(LongRun, n - i); ++k) {
                offer(i + k, home, entry + (k <= ShortRun ? 5 : 16) + 8 * k, i, m, Move::Binary, k);
            }
        }
    }

    // Back from the cheapest end.
    int mode = 0;
    for (int m = 1; m < ModeCount; ++m) {
        if (at(n, m).Cost < at(n, mode).Cost) mode = m;
    }
    struct Taken {
        int Position, Mode;
        Node How;
    };
    std::vector<Taken> path;
    for (int i = n, m = mode; !(i == 0 && m == Upper && at(i, m).How == Move::None);) {
        const Node node = at(i, m);
        path.push_back({i, m, node});
        i = node.From;
        m = node.FromMode;
    }
    std::reverse(path.begin(), path.end());

    std::vector<bool> bits;
    if (eci) {
        // P/S, FLG(2), then the designator's two digits in digit mode's codes.
        Append(bits, ShiftPunct, 5);
        Append(bits, 0, 5);
        Append(bits, 2, 3);
        Append(bits, 2 + 2, 4);
        Append(bits, 6 + 2, 4);
    }
    for (const Taken& step : path) {
        const Node& how = step.How;
        const Mode from = static_cast<Mode>(how.FromMode);
        const int begin = how.From;
        switch (how.How) {
            case Move::None: break;
            case Move::Latched: {
                const Latch& latch = Latches[from][step.Mode];
                for (int s = 0; s < latch.Count; ++s) {
                    Append(bits, latch.Steps[static_cast<std::size_t>(s)].Code, Width[latch.Steps[static_cast<std::size_t>(s)].In]);
                }
                break;
            }
            case Move::Char: Append(bits, CodeIn(from, c(begin)), Width[from]); break;
            case Move::Pair: Append(bits, PairCode(c(begin), c(begin + 1)), 5); break;
            case Move::PairShift:
                Append(bits, ShiftPunct, Width[from]);
                Append(bits, PairCode(c(begin), c(begin + 1)), 5);
                break;
            case Move::PunctShift:
                Append(bits, ShiftPunct, Width[from]);
                Append(bits, CodeIn(Punct, c(begin)), 5);
                break;
            case Move::UpperShift:
                Append(bits, from == Digit ? UpperShiftFromDigit : UpperShiftFromLower, Width[from]);
                Append(bits, CodeIn(Upper, c(begin)), 5);
                break;
            case Move::Binary:
                if (from == Punct || from == Digit) Append(bits, from == Punct ? 31 : UpperLatchFromDigit, Width[from]);
                Append(bits, BinaryShift, 5);
                if (how.Length <= ShortRun) {
                    Append(bits, how.Length, 5);
                } else {
                    Append(bits, 0, 5);
                    Append(bits, how.Length - ShortRun, 11);
                }
                for (int k = 0; k < how.Length; ++k) Append(bits, c(begin + k), 8);
                break;
        }
    }
    return bits;
}

std::vector<int> StuffedWords(const std::vector<bool>& bits, int wordBits) {
    std::vector<int> words;
    const int mask = (1 << wordBits) - 2;
    const auto size = static_cast<int>(bits.size());
    for (int i = 0; i < size; i += wordBits) {
        int word = 0;
        for (int j = 0; j < wordBits; ++j) {
            if (i + j >= size || bits[static_cast<std::size_t>(i + j)]) word |= 1 << (wordBits - 1 - j);
        }
        if ((word & mask) == mask) {
            words.push_back(word & mask);
            --i;
        } else if ((word & mask) == 0) {
            words.push_back(word | 1);
            --i;
        } else {
            words.push_back(word);
        }
    }
    return words;
}

std::vector<bool> ModeMessage(bool compact, int layers, int dataWords) {
    std::vector<int> words;
    if (compact) {
        const int value = (layers - 1) << 6 | (dataWords - 1);
        words = {value >> 4, value & 15};
    } else {
        const int value = (layers - 1) << 11 | (dataWords - 1);
        words = {value >> 12, (value >> 8) & 15, (value >> 4) & 15, value & 15};
    }
    const std::vector<int> check = CheckWordsOf(4, words, compact ? 5 : 6);
    std::vector<bool> bits;
    for (const int word : words) Append(bits, word, 4);
    for (const int word : check) Append(bits, word, 4);
    return bits;
}

std::vector<bool> RuneMessage(int value) {
    const std::vector<int> words = {value >> 4, value & 15};
    const std::vector<int> check = CheckWordsOf(4, words, 5);
    std::vector<bool> bits;
    for (const int word : words) Append(bits, word, 4);
    for (const int word : check) Append(bits, word, 4);
    for (std::size_t i = 0; i < bits.size(); i += 2) bits[i] = !bits[i];
    return bits;
}

}  // namespace aztec

namespace {

using namespace aztec;

// The symbol in its coordinates: the bull's-eye and its orientation marks,
// the mode message around it, the reference grid of a full symbol, and the
// layers of data from the outermost in.
class Drawing {
public:
    Drawing(bool compact, int layers) : compact_(compact), layers_(layers), side_(SymbolSide(compact, layers)) {
        grid_.assign(static_cast<std::size_t>(side_ * side_), false);
        // Where the layers' coordinates, without the reference grid, land.
        base_ = compact ? 11 + 4 * layers : 14 + 4 * layers;
        map_.resize(static_cast<std::size_t>(base_));
        if (compact) {
            for (int i = 0; i < base_; ++i) map_[static_cast<std::size_t>(i)] = i;
        } else {
            const int baseCentre = base_ / 2, centre = side_ / 2;
            for (int i = 0; i < baseCentre; ++i) {
                const int offset = i + i / 15;
                map_[static_cast<std::size_t>(baseCentre - i - 1)] = centre - offset - 1;
                map_[static_cast<std::size_t>(baseCentre + i)] = centre + offset + 1;
            }
        }
    }

    void Set(int x, int y) { grid_[static_cast<std::size_t>(y * side_ + x)] = true; }

    void DrawCore() {
        const int centre = side_ / 2, radius = compact_ ? 5 : 7;
        // Rings at even distances from the centre are dark.
        for (int d = 0; d < radius; d += 2) {
            for (int k = centre - d; k <= centre + d; ++k) {
                Set(k, centre - d);
                Set(k, centre + d);
                Set(centre - d, k);
                Set(centre + d, k);
            }
        }
        // The orientation marks: three modules at the top left, two at the
        // top right, one at the bottom right.
        Set(centre - radius, centre - radius);
        Set(centre - radius + 1, centre - radius);
        Set(centre - radius, centre - radius + 1);
        Set(centre + radius, centre - radius);
        Set(centre + radius, centre - radius + 1);
        Set(centre + radius, centre + radius - 1);
        if (!compact_) {
            // The reference grid: lines every 16 modules from the centre,
            // dark on every other module.
            for (int j = 0; j < side_ / 2; j += 16) {
                for (int k = centre & 1; k < side_; k += 2) {
                    Set(centre - j, k);
                    Set(centre + j, k);
                    Set(k, centre - j);
                    Set(k, centre + j);
                }
            }
        }
    }

    // The mode message clockwise around the core from the top left, a side
    // at a time; a full symbol's sides step over the reference grid's centre line.
    void DrawModeMessage(const std::vector<bool>& bits) {
        const int centre = side_ / 2;
        const int perSide = compact_ ? 7 : 10, radius = compact_ ? 5 : 7;
        for (int i = 0; i < perSide; ++i) {
            const int offset = compact_ ? centre - 3 + i : centre - 5 + i + i / 5;
            if (bits[static_cast<std::size_t>(i)]) Set(offset, centre - radius);
            if (bits[static_cast<std::size_t>(i + perSide)]) Set(centre + radius, offset);
            if (bits[static_cast<std::size_t>(3 * perSide - 1 - i)]) Set(offset, centre + radius);
            if (bits[static_cast<std::size_t>(4 * perSide - 1 - i)]) Set(centre - radius, offset);
        }
    }

    // The message in two-module dominoes, layer by layer from the outside:
    // down the left side, along the bottom, up the right, back along the
    // top, each domino's outer module first.
    void DrawLayers(const std::vector<bool>& message) {
        std::size_t bit = 0;
        const auto take = [&]() { return message[bit++]; };
        const auto m = [&](int i) { return map_[static_cast<std::size_t>(i)]; };
        for (int layer = 0; layer < layers_; ++layer) {
            const int run = (layers_ - layer) * 4 + (compact_ ? 9 : 12);
            const int near = 2 * layer, far = base_ - 1 - 2 * layer;
            const std::size_t start = bit;
            for (int side = 0; side < 4; ++side) {
                bit = start + static_cast<std::size_t>(side * run * 2);
                for (int j = 0; j < run; ++j) {
                    for (int k = 0; k < 2; ++k) {
                        if (!take()) continue;
                        switch (side) {
                            case 0: Set(m(near + k), m(near + j)); break;
                            case 1: Set(m(near + j), m(far - k)); break;
                            case 2: Set(m(far - k), m(far - j)); break;
                            default: Set(m(far - j), m(near + k)); break;
                        }
                    }
                }
            }
            bit = start + static_cast<std::size_t>(8 * run);
        }
    }

    void CopyTo(ModuleGrid& grid) const {
        grid.Reset(side_, side_);
        for (std::size_t i = 0; i < grid_.size(); ++i) grid.Modules[i] = grid_[i] ? '1' : '0';
    }

private:
    bool compact_;
    int layers_;
    int side_;
    int base_ = 0;
    std::vector<int> map_;
    std::vector<bool> grid_;
};

// The error-correction share the ec-level option gives, in percent.
std::optional<int> SharePercent(const std::string& text) {
    if (text.empty()) return 23;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > 100) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 5 || value > 95) return std::nullopt;
    return value;
}

bool AllAscii(std::string_view data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

}  // namespace

int EncodeAztec(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    grid.Clear();
    const SymbolOptions& options = input.Options;
    const std::optional<int> share = SharePercent(options.EcLevel);
    if (!share) return Fail(workspace, ResultInvalidInput, "error: Aztec's ec-level is a share of 5 to 95 (percent)");
    if (options.Version != 0 || options.Mask != -1) {
        return Fail(workspace, ResultInvalidInput, "error: symbol-version and mask are QR Code's options");
    }
    const std::string& form = options.Size;
    if (!form.empty() && form != "compact" && form != "full") {
        return Fail(workspace, ResultInvalidInput, "error: Aztec's symbol-size is compact or full");
    }
    if (options.Layers != 0 && (options.Layers > (form == "compact" ? MaxCompactLayers : MaxFullLayers))) {
        return Fail(workspace, ResultInvalidInput,
                    form == "compact" ? "error: a compact Aztec symbol has 1 to 4 layers"
                                      : "error: an Aztec symbol has 1 to 32 layers");
    }
    if (input.Data.empty()) return Fail(workspace, ResultBadLength, "error: no input data");

    const std::vector<bool> bits = HighLevelBits(input.Data, options.Eci && !AllAscii(input.Data));
    // The symbols in the order of their size; a full one of 1 to 3 layers
    // holds less than the compact one of its size, so only its form asks for it.
    struct Candidate {
        bool Compact;
        int Layers;
    };
    std::vector<Candidate> candidates;
    for (int layers = 1; layers <= MaxCompactLayers; ++layers) {
        if (form != "full") candidates.push_back({true, layers});
    }
    for (int layers = form == "full" || options.Layers != 0 ? 1 : 4; layers <= MaxFullLayers; ++layers) {
        if (form != "compact") candidates.push_back({false, layers});
    }
    if (options.Layers != 0) {
        std::erase_if(candidates, [&](const Candidate& c) { return c.Layers != options.Layers; });
    }
    for (const Candidate& candidate : candidates) {
        const int wordBits = WordBits(candidate.Layers);
        const int totalWords = LayerBits(candidate.Compact, candidate.Layers) / wordBits;
        std::vector<int> words = StuffedWords(bits, wordBits);
        const int dataWords = static_cast<int>(words.size());
        const int checkWords = totalWords - dataWords;
        // The share is of the symbol's codewords, as ISO/IEC 24778 recommends it.
        if (checkWords < (totalWords * *share + 99) / 100 + 3) continue;
        if (candidate.Compact && dataWords > 64) continue;
        const std::vector<int> check = CheckWordsOf(wordBits, words, checkWords);
        // The layers' bits: the ones left over in front, then the codewords.
        std::vector<bool> message(static_cast<std::size_t>(LayerBits(candidate.Compact, candidate.Layers) % wordBits), false);
        words.insert(words.end(), check.begin(), check.end());
        for (const int word : words) {
            for (int b = wordBits - 1; b >= 0; --b) message.push_back(((word >> b) & 1) != 0);
        }
        Drawing drawing(candidate.Compact, candidate.Layers);
        drawing.DrawCore();
        drawing.DrawModeMessage(ModeMessage(candidate.Compact, candidate.Layers, dataWords));
        drawing.DrawLayers(message);
        drawing.CopyTo(grid);
        StoreMatrixCaption(workspace, input.Data);
        return ResultOk;
    }
    char message[TextCapacity];
    const Candidate& largest = candidates.back();
    std::snprintf(message, sizeof message, "error: input too long for a %s Aztec symbol of %d layer%s at %d%%",
                  largest.Compact ? "compact" : "full-range", largest.Layers, largest.Layers == 1 ? "" : "s", *share);
    return Fail(workspace, ResultBadLength, message);
}

int EncodeAztecRune(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    grid.Clear();
    int value = 0;
    bool digits = !input.Data.empty() && input.Data.size() <= 3;
    for (std::size_t i = 0; digits && i < input.Data.size(); ++i) {
        const char c = input.Data[i];
        digits = c >= '0' && c <= '9';
        value = value * 10 + (c - '0');
    }
    if (!digits || value > 255) return Fail(workspace, ResultInvalidInput, "error: an Aztec rune is a number from 0 to 255");
    Drawing drawing(true, 0);
    drawing.DrawCore();
    drawing.DrawModeMessage(RuneMessage(value));
    drawing.CopyTo(grid);
    StoreMatrixCaption(workspace, input.Data);
    return ResultOk;
}

}  // namespace kestrova
