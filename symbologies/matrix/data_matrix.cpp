// Data Matrix ECC 200 as ISO/IEC 16022 defines it: the 24 square and 6
// rectangular sizes, the ASCII, C40, Text, X12, EDIFACT and Base 256
// schemes switched within the text for the fewest codewords, pad
// codewords, Reed-Solomon blocks over GF(256) and the standard's placement.
#include "symbologies/matrix/data_matrix.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string>

#include "core/text_conversion.h"
#include "core/thread_cache.h"
#include "symbologies/gs1.h"
#include "symbologies/matrix/galois.h"
#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {

namespace datamatrix {

namespace {

// x^8 + x^5 + x^3 + x^2 + 1.
constexpr GaloisField<8, 0x12D> Field{};

constexpr SymbolSize SizeTable[] = {
    // Square.
    {10, 10, 8, 8, 3, 5, 1},
    {12, 12, 10, 10, 5, 7, 1},
    {14, 14, 12, 12, 8, 10, 1},
    {16, 16, 14, 14, 12, 12, 1},
    {18, 18, 16, 16, 18, 14, 1},
    {20, 20, 18, 18, 22, 18, 1},
    {22, 22, 20, 20, 30, 20, 1},
    {24, 24, 22, 22, 36, 24, 1},
    {26, 26, 24, 24, 44, 28, 1},
    {32, 32, 14, 14, 62, 36, 1},
    {36, 36, 16, 16, 86, 42, 1},
    {40, 40, 18, 18, 114, 48, 1},
    {44, 44, 20, 20, 144, 56, 1},
    {48, 48, 22, 22, 174, 68, 1},
    {52, 52, 24, 24, 204, 84, 2},
    {64, 64, 14, 14, 280, 112, 2},
    {72, 72, 16, 16, 368, 144, 4},
    {80, 80, 18, 18, 456, 192, 4},
    {88, 88, 20, 20, 576, 224, 4},
    {96, 96, 22, 22, 696, 272, 4},
    {104, 104, 24, 24, 816, 336, 6},
    {120, 120, 18, 18, 1050, 408, 6},
    {132, 132, 20, 20, 1304, 496, 8},
    {144, 144, 22, 22, 1558, 620, 10},
    // Rectangular.
    {8, 18, 6, 16, 5, 7, 1},
    {8, 32, 6, 14, 10, 11, 1},
    {12, 26, 10, 24, 16, 14, 1},
    {12, 36, 10, 16, 22, 18, 1},
    {16, 36, 14, 16, 32, 24, 1},
    {16, 48, 14, 22, 49, 28, 1},
};

// Every size's codewords fill its mapping matrix, but for the four modules
// of the corner that some sizes leave.
constexpr bool SizesFillTheirMatrices() {
    for (const SymbolSize& size : SizeTable) {
        const int rows = size.Rows / (size.RegionRows + 2) * size.RegionRows;
        const int columns = size.Columns / (size.RegionColumns + 2) * size.RegionColumns;
        const int bits = 8 * (size.DataCodewords + size.CheckCodewords);
        if (bits != rows * columns && bits + 4 != rows * columns) return false;
        if (size.CheckCodewords % size.Blocks != 0) return false;
    }
    return true;
}
static_assert(SizesFillTheirMatrices());

// The scheme's codewords.
constexpr int LatchC40 = 230, LatchBase256 = 231, LatchX12 = 238, LatchText = 239, LatchEdifact = 240;
constexpr int UpperShift = 235, Unlatch = 254, Eci = 241, Pad = 129, EdifactUnlatchValue = 31;
constexpr int Utf8Eci = 26;
// FNC1: the first codeword of a GS1 symbol, and in its data the separator
// that GS (0x1D) stands for.
constexpr int Fnc1 = 232;
constexpr unsigned char Fnc1Marker = 0x1D;

// Costs in twelfths of a codeword: a C40, Text or X12 value is two thirds
// of one, an EDIFACT value three quarters.
constexpr int Codeword = 12, TripletValue = 8, EdifactValue = 9;

// The values that C40 or Text gives a byte: the basic set, or a shift and a
// value, and for bytes past 127 an upper shift before the low byte's values.
int TripletValues(unsigned char c, bool text, bool gs1, int* out) {
    int n = 0;
    if (gs1 && c == Fnc1Marker) {
        out[n++] = 1;   // shift 2
        out[n++] = 27;  // FNC1
        return n;
    }
    if (c >= 128) {
        out[n++] = 1;   // shift 2
        out[n++] = 30;  // upper shift
        c = static_cast<unsigned char>(c - 128);
    }
    const auto letter = [&](unsigned char upper, unsigned char lower) {
        if (text) return c >= lower && c < lower + 26 ? c - lower + 14 : -1;
        return c >= upper && c < upper + 26 ? c - upper + 14 : -1;
    };
    if (c == ' ') {
        out[n++] = 3;
    } else if (c >= '0' && c <= '9') {
        out[n++] = c - '0' + 4;
    } else if (const int l = letter('A', 'a'); l >= 0) {
        out[n++] = l;
    } else if (c < 32) {
        out[n++] = 0;  // shift 1
        out[n++] = c;
    } else if (c <= 47) {
        out[n++] = 1;
        out[n++] = c - 33;
    } else if (c >= 58 && c <= 64) {
        out[n++] = 1;
        out[n++] = c - 58 + 15;
    } else if (c >= 91 && c <= 95) {
        out[n++] = 1;
        out[n++] = c - 91 + 22;
    } else if (text) {
        // Shift 3 of Text: the grave accent, the capitals, then { | } ~ DEL.
        out[n++] = 2;
        out[n++] = c == 96 ? 0 : c >= 'A' && c <= 'Z' ? c - 'A' + 1 : c - 123 + 27;
    } else {
        // Shift 3 of C40: the grave accent, the small letters, then { | } ~ DEL.
        out[n++] = 2;
        out[n++] = c - 96;
    }
    return n;
}

int X12Value(unsigned char c) {
    if (c == '\r') return 0;
    if (c == '*') return 1;
    if (c == '>') return 2;
    if (c == ' ') return 3;
    if (c >= '0' && c <= '9') return c - '0' + 4;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 14;
    return -1;
}

bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The states of the search: the scheme, and what a group of the scheme
// holds so far (C40, Text and X12 values of a triplet, EDIFACT values of a
// quartet, Base 256 bytes, 250 meaning 250 or more).
constexpr int MaxBase256Count = 250;
enum StateBase : int {
    AsciiState = 0,
    C40State = 1,       // + values held, 0 to 2
    TextState = 4,      // likewise
    X12State = 7,       // likewise
    EdifactState = 10,  // + values held, 0 to 3
    Base256State = 14,  // + bytes - 1
};

// What the EDIFACT unlatch and the padding of the last group cost, with
// held values already counted.
constexpr int EdifactClose[] = {Codeword, 2 * Codeword - EdifactValue, 3 * Codeword - 2 * EdifactValue,
                                3 * Codeword - 3 * EdifactValue};

enum Step : std::uint8_t { None, AsciiOne, AsciiPair, AsciiUpper, Value, Latch, UnlatchStep, ImpliedUnlatch, Base256Byte };

constexpr int Unreached = std::numeric_limits<int>::max() / 2;

struct Node {
    int Cost = Unreached;
    int FromPosition = -1;
    int FromState = -1;
    Step How = None;
};

// The cheapest way, in twelfths of a codeword, to reach each state after
// each character: a shortest path over the schemes. A reader takes EDIFACT
// values only while three codewords or more are left, so no EDIFACT group
// may begin past groupLimit twelfths; past it, the scheme ends without an
// unlatch and ASCII follows.
class Search {
public:
    Search(std::string_view data, int groupLimit, bool gs1) : data_(data), groupLimit_(groupLimit), gs1_(gs1) {
        n_ = static_cast<int>(data.size());
        base256States_ = std::max(1, std::min(n_, MaxBase256Count));
        states_ = Base256State + base256States_;
        nodes_.assign(static_cast<std::size_t>(n_ + 1) * static_cast<std::size_t>(states_), Node{});
        At(0, AsciiState).Cost = 0;
        for (int i = 0; i <= n_; ++i) {
            Close(i);
            if (i < n_) Advance(i);
        }
    }

    Node& At(int position, int state) {
        return nodes_[static_cast<std::size_t>(position) * static_cast<std::size_t>(states_) + static_cast<std::size_t>(state)];
    }
    int Length() const { return n_; }
    unsigned char Char(int i) const { return static_cast<unsigned char>(data_[static_cast<std::size_t>(i)]); }
    bool Gs1() const { return gs1_; }
    // A separator of GS1 data: FNC1, which only ASCII, C40 and Text hold.
    bool Fnc1At(int i) const { return gs1_ && Char(i) == Fnc1Marker; }

private:
    void Offer(int position, int state, int cost, int fromPosition, int fromState, Step how) {
        Node& node = At(position, state);
        if (cost < node.Cost) node = {cost, fromPosition, fromState, how};
    }

    // The steps that take no character: back to ASCII from a finished
    // group, then latches out of ASCII.
    void Close(int i) {
        for (const int base : {C40State, TextState, X12State}) {
            if (const int cost = At(i, base).Cost; cost < Unreached) Offer(i, AsciiState, cost + Codeword, i, base, UnlatchStep);
        }
        for (int held = 0; held < 4; ++held) {
            const int cost = At(i, EdifactState + held).Cost;
            if (cost >= Unreached) continue;
            if (held == 0 && cost > groupLimit_) {
                Offer(i, AsciiState, cost, i, EdifactState, ImpliedUnlatch);
            } else {
                Offer(i, AsciiState, cost + EdifactClose[held], i, EdifactState + held, UnlatchStep);
            }
        }
        for (int k = 0; k < base256States_; ++k) {
            if (const int cost = At(i, Base256State + k).Cost; cost < Unreached) Offer(i, AsciiState, cost, i, Base256State + k, UnlatchStep);
        }
        if (const int cost = At(i, AsciiState).Cost; cost < Unreached) {
            for (const int base : {C40State, TextState, X12State, EdifactState}) Offer(i, base, cost + Codeword, i, AsciiState, Latch);
        }
    }

    void Advance(int i) {
        const unsigned char c = Char(i);
        if (const int cost = At(i, AsciiState).Cost; cost < Unreached) {
            if (i + 1 < n_ && Digit(c) && Digit(Char(i + 1))) Offer(i + 2, AsciiState, cost + Codeword, i, AsciiState, AsciiPair);
            Offer(i + 1, AsciiState, cost + (c >= 128 ? 2 : 1) * Codeword, i, AsciiState, c >= 128 ? AsciiUpper : AsciiOne);
            // A latch, the length and the byte.
            if (!Fnc1At(i)) Offer(i + 1, Base256State, cost + 3 * Codeword, i, AsciiState, Base256Byte);
        }
        int values[4];
        for (const int base : {C40State, TextState}) {
            const int count = TripletValues(c, base == TextState, gs1_, values);
            for (int held = 0; held < 3; ++held) {
                const int cost = At(i, base + held).Cost;
                if (cost < Unreached) Offer(i + 1, base + (held + count) % 3, cost + count * TripletValue, i, base + held, Value);
            }
        }
        if (X12Value(c) >= 0) {
            for (int held = 0; held < 3; ++held) {
                const int cost = At(i, X12State + held).Cost;
                if (cost < Unreached) Offer(i + 1, X12State + (held + 1) % 3, cost + TripletValue, i, X12State + held, Value);
            }
        }
        if (c >= 32 && c <= 94) {
            for (int held = 0; held < 4; ++held) {
                const int cost = At(i, EdifactState + held).Cost;
                if (cost >= Unreached || (held == 0 && cost > groupLimit_)) continue;
                Offer(i + 1, EdifactState + (held + 1) % 4, cost + EdifactValue, i, EdifactState + held, Value);
            }
        }
        for (int k = 0; k < base256States_ && !Fnc1At(i); ++k) {
            const int cost = At(i, Base256State + k).Cost;
            if (cost >= Unreached) continue;
            // k + 1 bytes so far; the 250th needs a second length codeword.
            const int next = std::min(k + 1, base256States_ - 1);
            const int extra = k + 2 == MaxBase256Count ? Codeword : 0;
            Offer(i + 1, Base256State + next, cost + Codeword + extra, i, Base256State + k, Base256Byte);
        }
    }

    std::string_view data_;
    int groupLimit_;
    bool gs1_;
    int n_ = 0;
    int base256States_ = 0;
    int states_ = 0;
    std::vector<Node> nodes_;
};

// How an encodation ends.
enum class Ending {
    InState,       // in ASCII, or after a finished triplet, with room for an unlatch or a pad
    ShiftPad,      // C40 or Text two values into a triplet: a shift 1 completes it
    ImpliedAscii,  // the last character in ASCII as the symbol's last codeword, without an unlatch
    Full,          // EDIFACT quartets that fill the symbol: no unlatch
};

struct End {
    int Position;  // where the search's path ends
    int State;
    int Codewords;
    Ending How;
};

constexpr int Units(int codewords) { return codewords * Codeword; }

// The end with the fewest codewords that the capacity allows.
std::optional<End> BestEnd(Search& search, int capacity, int prefix) {
    const int n = search.Length();
    std::optional<End> best;
    // Without a capacity (negative) every ending counts, those that need an
    // exact fit too: the fewest codewords that any size could take.
    const auto consider = [&](int position, int state, int cost, Ending how, bool exact) {
        if (cost >= Unreached) return;
        const int codewords = prefix + (cost + Codeword - 1) / Codeword;
        if (capacity >= 0 && (codewords > capacity || (exact && codewords != capacity))) return;
        if (!best || codewords < best->Codewords) best = End{position, state, codewords, how};
    };
    consider(n, AsciiState, search.At(n, AsciiState).Cost, Ending::InState, false);
    for (const int base : {C40State, TextState, X12State}) {
        // A finished triplet needs no unlatch when one codeword at most is
        // left: a reader takes the last one as ASCII.
        consider(n, base, search.At(n, base).Cost, Ending::InState, false);
        if (base != X12State) {
            consider(n, base + 2, search.At(n, base + 2).Cost + TripletValue, Ending::ShiftPad, false);
        }
        if (n > 0 && search.Char(n - 1) < 128) {
            consider(n - 1, base, search.At(n - 1, base).Cost + Codeword, Ending::ImpliedAscii, true);
        }
    }
    consider(n, EdifactState, search.At(n, EdifactState).Cost, Ending::Full, true);
    return best;
}

// Codewords as the path gives them: each step's, with C40, Text and X12
// values packed in triplets, EDIFACT values in quartets, and each Base 256
// run behind its latch and length, randomised once its place is known.
class Emitter {
public:
    explicit Emitter(std::vector<std::uint8_t>& out) : out_(out) {}

    void Ascii(int value) { out_.push_back(static_cast<std::uint8_t>(value)); }

    void TripletValue(int value) {
        pending_.push_back(value);
        if (pending_.size() == 3) {
            const int packed = 1600 * pending_[0] + 40 * pending_[1] + pending_[2] + 1;
            Ascii(packed / 256);
            Ascii(packed % 256);
            pending_.clear();
        }
    }

    void EdifactValue(int value) {
        pending_.push_back(value & 0x3F);
        if (pending_.size() == 4) FlushEdifact();
    }

    // The unlatch, then zero bits to the byte's end.
    void EdifactUnlatch() {
        pending_.push_back(EdifactUnlatchValue);
        FlushEdifact();
    }

    void Base256Begin() {
        Ascii(LatchBase256);
        base256Bytes_.clear();
    }
    void Base256ByteOf(unsigned char byte) { base256Bytes_.push_back(byte); }
    void Base256End() {
        const std::size_t length = base256Bytes_.size();
        std::vector<int> field;
        if (length < 250) {
            field.push_back(static_cast<int>(length));
        } else {
            field.push_back(static_cast<int>(249 + length / 250));
            field.push_back(static_cast<int>(length % 250));
        }
        for (const int value : field) Randomised(value);
        for (const unsigned char byte : base256Bytes_) Randomised(byte);
    }

private:
    // The 255-state randomising of the codeword at the next position (from 1).
    void Randomised(int value) {
        const int position = static_cast<int>(out_.size()) + 1;
        const int random = 149 * position % 255 + 1;
        Ascii((value + random) % 256);
    }

    void FlushEdifact() {
        std::uint32_t bits = 0;
        int count = 0;
        for (const int value : pending_) {
            bits = bits << 6 | static_cast<std::uint32_t>(value);
            count += 6;
        }
        pending_.clear();
        const int bytes = (count + 7) / 8;
        bits <<= bytes * 8 - count;
        for (int b = bytes - 1; b >= 0; --b) Ascii(static_cast<int>((bits >> (8 * b)) & 0xFF));
    }

    std::vector<std::uint8_t>& out_;
    std::vector<int> pending_;
    std::vector<unsigned char> base256Bytes_;
};

Scheme SchemeOfState(int state) {
    if (state == AsciiState) return Ascii;
    if (state < TextState) return C40;
    if (state < X12State) return Text;
    if (state < EdifactState) return X12;
    if (state < Base256State) return Edifact;
    return Base256;
}

// The steps of the path to the end, first to last.
struct PathStep {
    int Position;
    int State;  // the state the step leads to
    int FromState;
    Step How;
};

std::vector<PathStep> PathTo(Search& search, int position, int state) {
    std::vector<PathStep> steps;
    while (!(position == 0 && state == AsciiState && search.At(position, state).How == None)) {
        const Node& node = search.At(position, state);
        steps.push_back({position, state, node.FromState, node.How});
        const int fromPosition = node.FromPosition;
        state = node.FromState;
        position = fromPosition;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

void EmitPath(Search& search, const std::vector<PathStep>& steps, Emitter& emit, std::vector<Scheme>& schemes) {
    int values[4];
    bool inBase256 = false;
    for (const PathStep& step : steps) {
        const Scheme scheme = SchemeOfState(step.State);
        const Scheme from = SchemeOfState(step.FromState);
        if (inBase256 && !(step.How == Base256Byte && from == Base256)) {
            emit.Base256End();
            inBase256 = false;
        }
        switch (step.How) {
            case None: break;
            case AsciiOne: {
                const unsigned char c = search.Char(step.Position - 1);
                emit.Ascii(search.Fnc1At(step.Position - 1) ? Fnc1 : c + 1);
                schemes.push_back(Ascii);
                break;
            }
            case AsciiPair: {
                const int pair = 10 * (search.Char(step.Position - 2) - '0') + (search.Char(step.Position - 1) - '0');
                emit.Ascii(130 + pair);
                schemes.push_back(Ascii);
                schemes.push_back(Ascii);
                break;
            }
            case AsciiUpper:
                emit.Ascii(UpperShift);
                emit.Ascii(search.Char(step.Position - 1) - 128 + 1);
                schemes.push_back(Ascii);
                break;
            case Value: {
                const unsigned char c = search.Char(step.Position - 1);
                if (scheme == C40 || scheme == Text) {
                    const int count = TripletValues(c, scheme == Text, search.Gs1(), values);
                    for (int k = 0; k < count; ++k) emit.TripletValue(values[k]);
                } else if (scheme == X12) {
                    emit.TripletValue(X12Value(c));
                } else {
                    emit.EdifactValue(c);
                }
                schemes.push_back(scheme);
                break;
            }
            case Latch:
                emit.Ascii(scheme == C40 ? LatchC40 : scheme == Text ? LatchText : scheme == X12 ? LatchX12 : LatchEdifact);
                break;
            case UnlatchStep:
                if (from == C40 || from == Text || from == X12) emit.Ascii(Unlatch);
                if (from == Edifact) emit.EdifactUnlatch();
                break;
            case ImpliedUnlatch: break;
            case Base256Byte:
                if (!inBase256) {
                    emit.Base256Begin();
                    inBase256 = true;
                }
                emit.Base256ByteOf(search.Char(step.Position - 1));
                schemes.push_back(Base256);
                break;
        }
    }
    if (inBase256) emit.Base256End();
}

bool Ascii7(std::string_view data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

}  // namespace

std::span<const SymbolSize> Sizes() { return SizeTable; }

std::optional<Encodation> Encode(std::string_view data, int capacity, bool eci, bool gs1) {
    Encodation encodation;
    // Room for the prefix first: GCC 12 warns falsely of a write past the
    // buffer that a second push into an empty vector reallocates.
    encodation.Codewords.reserve(3);
    if (gs1) encodation.Codewords.push_back(Fnc1);
    if (eci && !Ascii7(data)) {
        encodation.Codewords.push_back(Eci);
        encodation.Codewords.push_back(Utf8Eci + 1);
    }
    const int prefix = static_cast<int>(encodation.Codewords.size());
    Search search(data, Units(capacity - 3 - prefix), gs1);
    const std::optional<End> end = BestEnd(search, capacity, prefix);
    if (!end) return std::nullopt;
    Emitter emit(encodation.Codewords);
    EmitPath(search, PathTo(search, end->Position, end->State), emit, encodation.SchemeOf);
    switch (end->How) {
        case Ending::ShiftPad:
            emit.TripletValue(0);
            [[fallthrough]];
        case Ending::InState:
            // A finished triplet with two codewords or more left unlatches;
            // with one left, the reader takes the pad that follows as ASCII.
            if (SchemeOfState(end->State) != Ascii && capacity - static_cast<int>(encodation.Codewords.size()) >= 2) {
                emit.Ascii(Unlatch);
            }
            break;
        case Ending::ImpliedAscii:
            emit.Ascii(search.Fnc1At(search.Length() - 1) ? Fnc1 : search.Char(search.Length() - 1) + 1);
            encodation.SchemeOf.push_back(Ascii);
            break;
        case Ending::Full: break;
    }
    return encodation;
}

int FewestCodewords(std::string_view data, bool eci, bool gs1) {
    const int prefix = (eci && !Ascii7(data) ? 2 : 0) + (gs1 ? 1 : 0);
    Search search(data, Unreached, gs1);
    const std::optional<End> end = BestEnd(search, -1, prefix);
    return end ? end->Codewords : -1;
}

std::vector<std::uint8_t> SymbolCodewords(std::vector<std::uint8_t> data, const SymbolSize& size) {
    // Pads: 129, then 129 plus a 253-state pseudo-random number of each
    // pad's position (from 1).
    for (bool first = true; data.size() < static_cast<std::size_t>(size.DataCodewords); first = false) {
        const int position = static_cast<int>(data.size()) + 1;
        int pad = Pad;
        if (!first) {
            pad = Pad + 149 * position % 253 + 1;
            if (pad > 254) pad -= 254;
        }
        data.push_back(static_cast<std::uint8_t>(pad));
    }
    // Codeword i belongs to block i modulo the blocks, the data as the check
    // codewords; a block's check codewords come from its data alone. Where
    // the blocks differ in length (144 x 144: eight of 156, two of 155) the
    // check codewords start with the first short block, in the order that
    // ZXing and the scanners that agree with it read (libdmtx reads them
    // from block 0).
    const int blocks = size.Blocks;
    const int longBlocks = size.DataCodewords % blocks;
    const int checkPerBlock = size.CheckCodewords / blocks;
    struct KeptGenerator {
        std::vector<int> Coefficients;
    };
    std::vector<int>& generator = ThreadCache<KeptGenerator>().Coefficients;
    if (generator.size() != static_cast<std::size_t>(checkPerBlock)) generator = GeneratorPolynomial(Field, checkPerBlock, 1);
    std::vector<std::uint8_t> out = data;
    out.resize(static_cast<std::size_t>(size.DataCodewords + size.CheckCodewords));
    std::vector<int> block, check(static_cast<std::size_t>(checkPerBlock));
    for (int b = 0; b < blocks; ++b) {
        block.clear();
        for (int i = b; i < size.DataCodewords; i += blocks) block.push_back(data[static_cast<std::size_t>(i)]);
        ReedSolomonCheck(Field, generator, block, check);
        for (int j = 0; j < checkPerBlock; ++j) {
            const int slot = longBlocks == 0 ? b : (b - longBlocks + blocks) % blocks;
            out[static_cast<std::size_t>(size.DataCodewords + j * blocks + slot)] =
                static_cast<std::uint8_t>(check[static_cast<std::size_t>(j)]);
        }
    }
    return out;
}

std::vector<int> Placement(int rows, int columns) {
    std::vector<int> matrix(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), -3);
    const auto at = [&](int row, int column) -> int& {
        return matrix[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
    };
    // One module: bit 0 is the codeword's most significant. Past an edge,
    // the position wraps to the other side with the standard's offset.
    const auto module = [&](int row, int column, int codeword, int bit) {
        if (row < 0) {
            row += rows;
            column += 4 - (rows + 4) % 8;
        }
        if (column < 0) {
            column += columns;
            row += 4 - (columns + 4) % 8;
        }
        at(row, column) = 8 * codeword + bit;
    };
    // The usual shape of a codeword's eight modules, its last at (row, column).
    const auto utah = [&](int row, int column, int codeword) {
        module(row - 2, column - 2, codeword, 0);
        module(row - 2, column - 1, codeword, 1);
        module(row - 1, column - 2, codeword, 2);
        module(row - 1, column - 1, codeword, 3);
        module(row - 1, column, codeword, 4);
        module(row, column - 2, codeword, 5);
        module(row, column - 1, codeword, 6);
        module(row, column, codeword, 7);
    };
    // The four corner shapes, (row, column) for each of the eight bits.
    using Corner = std::array<std::array<int, 2>, 8>;
    const Corner corners[4] = {
        {{{rows - 1, 0}, {rows - 1, 1}, {rows - 1, 2}, {0, columns - 2}, {0, columns - 1}, {1, columns - 1},
          {2, columns - 1}, {3, columns - 1}}},
        {{{rows - 3, 0}, {rows - 2, 0}, {rows - 1, 0}, {0, columns - 4}, {0, columns - 3}, {0, columns - 2},
          {0, columns - 1}, {1, columns - 1}}},
        {{{rows - 3, 0}, {rows - 2, 0}, {rows - 1, 0}, {0, columns - 2}, {0, columns - 1}, {1, columns - 1},
          {2, columns - 1}, {3, columns - 1}}},
        {{{rows - 1, 0}, {rows - 1, columns - 1}, {0, columns - 3}, {0, columns - 2}, {0, columns - 1},
          {1, columns - 3}, {1, columns - 2}, {1, columns - 1}}},
    };
    const auto corner = [&](int which, int codeword) {
        for (int bit = 0; bit < 8; ++bit) {
            module(corners[which][static_cast<std::size_t>(bit)][0], corners[which][static_cast<std::size_t>(bit)][1], codeword, bit);
        }
    };
    int codeword = 0, row = 4, column = 0;
    do {
        if (row == rows && column == 0) corner(0, codeword++);
        if (row == rows - 2 && column == 0 && columns % 4 != 0) corner(1, codeword++);
        if (row == rows - 2 && column == 0 && columns % 8 == 4) corner(2, codeword++);
        if (row == rows + 4 && column == 2 && columns % 8 == 0) corner(3, codeword++);
        // Up and to the right, then down and to the left.
        do {
            if (row < rows && column >= 0 && at(row, column) == -3) utah(row, column, codeword++);
            row -= 2;
            column += 2;
        } while (row >= 0 && column < columns);
        row += 1;
        column += 3;
        do {
            if (row >= 0 && column < columns && at(row, column) == -3) utah(row, column, codeword++);
            row += 2;
            column -= 2;
        } while (row < rows && column >= 0);
        row += 3;
        column += 1;
    } while (row < rows || column < columns);
    // The corner that some sizes leave: dark, light / light, dark.
    if (at(rows - 1, columns - 1) == -3) {
        at(rows - 1, columns - 1) = -2;
        at(rows - 2, columns - 2) = -2;
        at(rows - 1, columns - 2) = -1;
        at(rows - 2, columns - 1) = -1;
    }
    return matrix;
}

}  // namespace datamatrix

}  // namespace kestrova

namespace kestrova {

namespace {

using namespace datamatrix;

// The sizes that the symbol-size option allows, from the smallest; empty
// for a value that names none.
std::vector<const SymbolSize*> AllowedSizes(const std::string& option) {
    std::vector<const SymbolSize*> allowed;
    const bool any = option == "any";
    for (const SymbolSize& size : Sizes()) {
        const std::string name = std::to_string(size.Rows) + "x" + std::to_string(size.Columns);
        if (option == name || (option.empty() || option == "square" ? size.Square() : false) ||
            (option == "rectangular" && !size.Square()) || any) {
            allowed.push_back(&size);
        }
    }
    std::stable_sort(allowed.begin(), allowed.end(),
                     [](const SymbolSize* a, const SymbolSize* b) { return a->DataCodewords < b->DataCodewords; });
    return allowed;
}

int TooLong(Workspace& workspace, const SymbolSize& size) {
    char message[TextCapacity];
    const int bytes = size.DataCodewords - (size.DataCodewords - 2 < 250 ? 2 : 3);
    std::snprintf(message, sizeof message, "error: input too long: Data Matrix %dx%d holds %d digits or %d bytes",
                  size.Rows, size.Columns, 2 * size.DataCodewords, bytes);
    return Fail(workspace, ResultBadLength, message);
}

void DrawSymbol(const SymbolSize& size, const std::vector<std::uint8_t>& codewords, ModuleGrid& grid) {
    grid.Reset(size.Columns, size.Rows);
    const int regionHeight = size.RegionRows + 2, regionWidth = size.RegionColumns + 2;
    // Each region's finder (solid left and bottom edges) and timing
    // (alternating top and right edges, dark at the top left).
    for (int y = 0; y < size.Rows; ++y) {
        for (int x = 0; x < size.Columns; ++x) {
            const int ry = y % regionHeight, rx = x % regionWidth;
            if (rx == 0 || ry == regionHeight - 1) {
                grid.Set(x, y, true);
            } else if (ry == 0) {
                grid.Set(x, y, rx % 2 == 0);
            } else if (rx == regionWidth - 1) {
                grid.Set(x, y, ry % 2 == 1);
            }
        }
    }
    const int rows = size.Rows / regionHeight * size.RegionRows;
    const int columns = size.Columns / regionWidth * size.RegionColumns;
    // The placement depends on the size alone; the last one made is kept.
    struct KeptPlacement {
        int Rows = 0;
        int Columns = 0;
        std::vector<int> Modules;
    };
    KeptPlacement& kept = ThreadCache<KeptPlacement>();
    if (kept.Rows != rows || kept.Columns != columns) {
        kept.Modules = Placement(rows, columns);
        kept.Rows = rows;
        kept.Columns = columns;
    }
    const std::vector<int>& placement = kept.Modules;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int value = placement[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)];
            const bool dark = value >= 0 ? ((codewords[static_cast<std::size_t>(value / 8)] >> (7 - value % 8)) & 1) != 0 : value == -2;
            const int y = r / size.RegionRows * regionHeight + 1 + r % size.RegionRows;
            const int x = c / size.RegionColumns * regionWidth + 1 + c % size.RegionColumns;
            grid.Set(x, y, dark);
        }
    }
}

}  // namespace

namespace {

int EncodeSymbol(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid, bool gs1) {
    grid.Clear();
    const SymbolOptions& options = input.Options;
    if (!options.EcLevel.empty()) return Fail(workspace, ResultInvalidInput, "error: Data Matrix has no ec-level");
    if (options.Version != 0 || options.Mask != -1) {
        return Fail(workspace, ResultInvalidInput, "error: symbol-version and mask are QR Code's options");
    }
    const std::vector<const SymbolSize*> allowed = AllowedSizes(options.Size);
    if (allowed.empty()) {
        return Fail(workspace, ResultInvalidInput, "error: Data Matrix's symbol-size is RxC, square, rectangular or any");
    }
    if (input.Data.empty()) return Fail(workspace, ResultBadLength, "error: no input data");
    const gs1::ElementStrings text = gs1::SymbolText(input.Data, gs1);
    if (!text.Error.empty()) return Fail(workspace, text.Result, text.Error.c_str());
    const std::string& data = text.Data;
    const bool eci = options.Eci && !gs1;

    const int fewest = FewestCodewords(data, eci, gs1);
    const SymbolSize* chosen = nullptr;
    std::optional<Encodation> encodation;
    for (const SymbolSize* size : allowed) {
        if (size->DataCodewords < fewest) continue;
        encodation = Encode(data, size->DataCodewords, eci, gs1);
        if (encodation) {
            chosen = size;
            break;
        }
    }
    if (chosen == nullptr) return TooLong(workspace, *allowed.back());

    DrawSymbol(*chosen, SymbolCodewords(std::move(encodation->Codewords), *chosen), grid);
    StoreMatrixCaption(workspace, text.Caption);
    return ResultOk;
}

}  // namespace

int EncodeDataMatrix(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return EncodeSymbol(workspace, input, grid, false);
}

int EncodeGs1DataMatrix(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return EncodeSymbol(workspace, input, grid, true);
}

}  // namespace kestrova
