// PDF417 as ISO/IEC 15438 defines it: text, byte and numeric compaction
// with the fewest codewords, Reed-Solomon over GF(929) at levels 0 to 8,
// 1 to 30 data columns and 3 to 90 rows with their row indicators, compact
// PDF417, and the Macro PDF417 control block.
#include "symbologies/matrix/pdf417.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {

namespace pdf417 {

namespace {

// Turns text into a PDF417 grid in stages that each feed the next. Encode checks the options, has
// Compaction find and write the data codewords, adds a macro block where one is asked for, settles
// the level and lets ChooseShape pick columns and rows. It then pads to that shape, writes the
// length descriptor, appends the check codewords and draws the rows. The order matters: the level
// depends on the count of codewords, the shape on both, and the check codewords cover descriptor,
// pads and macro block. Errors return before DrawSymbol, so the grid stays cleared.
constexpr std::uint32_t Patterns[3][929] = {
#include "symbologies/matrix/pdf417_patterns.inc"
};

constexpr int TextLatch = 900;
constexpr int ByteLatch = 901;
constexpr int NumericLatch = 902;
constexpr int ByteShift = 913;
constexpr int ByteLatchSix = 924;
constexpr int EciDesignator = 927;
constexpr int Utf8Eci = 26;
constexpr int MacroControlBlock = 928;
constexpr int MacroOptionalField = 923;
constexpr int MacroSegmentCountField = 1;
constexpr int MacroTerminator = 922;
// The same value as TextLatch: a pad reads as a latch into text compaction and adds no characters.
constexpr int Pad = 900;

constexpr int StartPattern = 0b11111111010101000;  // 17 modules
constexpr int StopPattern = 0b111111101000101001;  // 18 modules

// Text compaction's four submodes and the values of their characters.
enum Submode { Alpha, Lower, Mixed, Punct, Submodes };
constexpr int PunctShift = 29;
// In Alpha and Mixed the same value 27 latches to Lower instead, so a value has meaning only
// together with the current submode.
constexpr int AlphaShift = 27;  // in Lower
// Equal to PunctShift: a trailing shift with nothing after it in text is harmless filler. In
// Punct, though, 29 latches to Alpha, which TextSteps has to allow for.
constexpr int PadValue = 29;

// One table per submode, indexed by the unsigned byte; -1 marks a character that the submode
// lacks, so every lookup is tested for a negative value before use.
struct TextValues {
    std::array<std::array<signed char, 256>, Submodes> Of{};
};

constexpr TextValues MakeTextValues() {
    TextValues values;
    for (auto& submode : values.Of) submode.fill(-1);
    for (int c = 'A'; c <= 'Z'; ++c) values.Of[Alpha][c] = static_cast<signed char>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) values.Of[Lower][c] = static_cast<signed char>(c - 'a');
    // Punct has no space, so a space met there costs a latch or a byte shift.
    values.Of[Alpha][' '] = values.Of[Lower][' '] = values.Of[Mixed][' '] = 26;
    // A character's position is its value, so the order is fixed: '0' is 0, '&' is 10 and '^' is
    // 24, which leaves 25 for the latch to Punct and 26 for the space.
    constexpr std::string_view mixed = "0123456789&\r\t,:#-.$/+%*=^";
    for (std::size_t i = 0; i < mixed.size(); ++i)
        values.Of[Mixed][static_cast<unsigned char>(mixed[i])] = static_cast<signed char>(i);
    // Again the position is the value, from ';' at 0 to the apostrophe at 28; 29 stays free for
    // the latch to Alpha. Carriage return, tab and comma have the same values 11 to 13 as in
    // Mixed.
    constexpr std::string_view punct = ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'";
    for (std::size_t i = 0; i < punct.size(); ++i)
        values.Of[Punct][static_cast<unsigned char>(punct[i])] = static_cast<signed char>(i);
    return values;
}
constexpr TextValues Text = MakeTextValues();

// The values that latch from one submode to another.
struct Latch {
    int Count;
    int Values[2];
};
// Indexed by the submode left, then the one entered. Lower reaches Alpha by way of Mixed (28, 28),
// because 27 in Lower shifts a single character only.
constexpr Latch Latches[Submodes][Submodes] = {
    {{0, {}}, {1, {27}}, {1, {28}}, {2, {28, 25}}},      // from Alpha
    {{2, {28, 28}}, {0, {}}, {1, {28}}, {2, {28, 25}}},  // from Lower
    {{1, {28}}, {1, {27}}, {0, {}}, {1, {25}}},          // from Mixed
    {{1, {29}}, {2, {29, 27}}, {2, {29, 28}}, {0, {}}},  // from Punct
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The latch is not counted: 13 bytes make two groups of 5 codewords and one single byte, 11 in
// all.
int ByteCodewords(int bytes) { return bytes / 6 * 5 + bytes % 6; }

// The latch is not counted here either: 50 digits take 15 codewords for the first 44 and 6 / 3 + 1
// = 3 for the other six.
int NumericCodewords(int digits) { return digits / 44 * 15 + (digits % 44 == 0 ? 0 : digits % 44 / 3 + 1); }

// The shortest path over the text: costs in half codewords (a text value is
// one half), the states text in a submode with an even or odd count of
// values, byte and numeric compaction.
class Compaction {
public:
    // Keeps a view and no copy, so the text must outlive the object.
    explicit Compaction(std::string_view data) : data_(data), n_(static_cast<int>(data.size())) {}

    // The ECI pair goes in front of the searched part. It costs the same whichever path wins, so
    // Search leaves it out.
    std::vector<int> Codewords(bool utf8Eci) {
        Search();
        std::vector<int> out;
        out.reserve(data_.size() + 2);
        if (utf8Eci) {
            out.push_back(EciDesignator);
            out.push_back(Utf8Eci);
        }
        Emit(out);
        return out;
    }

private:
    static constexpr int TextStates = Submodes * 2;
    static constexpr int ByteState = TextStates;
    static constexpr int NumericState = TextStates + 1;
    static constexpr int States = TextStates + 2;
    // Half the largest int, so that the small costs added to an unreached node can't overflow and
    // still never look cheaper than a real path.
    static constexpr int Unreached = std::numeric_limits<int>::max() / 2;

    enum Step : std::uint8_t { None, Character, Shifted, ShiftedByte, Run, TextEntry };
    // The cheapest known way to have encoded the text before a position and be in a given state;
    // From and FromState link back to the node before it.
    struct Node {
        int Cost = Unreached;
        int From = -1;  // the position the step started at
        std::uint8_t FromState = 0;
        Step How = None;
    };

    // Submode and parity packed together, taken apart again as state / 2 and state % 2: Mixed with
    // an odd count is 2 * 2 + 1 = 5.
    static int TextState(int submode, int parity) { return submode * 2 + parity; }

    // Positions run from 0 to n_ inclusive, a position standing for the gap before that byte.
    Node& At(int position, int state) {
        return nodes_[static_cast<std::size_t>(position) * States + static_cast<std::size_t>(state)];
    }

    // Only a strictly lower cost replaces a node, so of equal paths the first offered stays, and
    // an offer made from an unreached node is dropped.
    void Offer(int position, int state, int cost, int from, int fromState, Step how) {
        Node& node = At(position, state);
        if (cost < node.Cost) node = {cost, from, static_cast<std::uint8_t>(fromState), how};
    }

    // The best start of a run for each residue of its start: a run's cost is
    // linear in its start within a residue class (modulo 6 for bytes, 44 for
    // digits), so one running minimum per class finds the cheapest run
    // ending anywhere.
    template <int Period>
    struct RunStarts {
        std::array<std::int64_t, Period> Key;
        // Left unset by Clear; it may be read only where Key of the same class is not the maximum.
        std::array<int, Period> Start;
        void Clear() { Key.fill(std::numeric_limits<std::int64_t>::max()); }
        // Starts 0 and 6 share a class modulo 6. For a run ending at 12 the earlier one pays 10
        // halves more for its extra six bytes, and the -10 * start in the key accounts for just
        // that difference.
        void Add(int start, std::int64_t key) {
            if (key < Key[start % Period]) {
                Key[start % Period] = key;
                Start[start % Period] = start;
            }
        }
    };

    // Positions are settled from left to right. At each one the runs ending there are offered
    // first, then the return from them to text, and only then are the costs of entering a new run
    // taken, since these read the finished states. TextSteps writes to the next position alone, so
    // a settled position doesn't change later.
    void Search() {
        nodes_.assign(static_cast<std::size_t>(n_ + 1) * States, Node{});
        At(0, TextState(Alpha, 0)).Cost = 0;
        // The cheapest way into byte or numeric compaction from each
        // position: a latch after the text's last value padded.
        std::vector<std::uint8_t> intoByteState(static_cast<std::size_t>(n_ + 1)), intoNumericState(intoByteState.size());
        RunStarts<6> byteStarts;
        RunStarts<44> digitStarts;
        byteStarts.Clear();
        digitStarts.Clear();
        for (int i = 0; i <= n_; ++i) {
            // Runs of bytes and digits that end here: 2 halves of latch and
            // 2 a codeword, 6 bytes in 5 codewords, 44 digits in 15.
            for (int r = 0; r < 6; ++r) {
                // No start in this class yet, or a character that is no digit has cleared them.
                if (byteStarts.Key[r] == std::numeric_limits<std::int64_t>::max()) continue;
                const int start = byteStarts.Start[r];
                // Undoes the key made in Add's call below, 6 * into - 10 * start, so the division
                // is exact and gives back the cost of reaching the start.
                const int into = static_cast<int>((byteStarts.Key[r] + 10LL * start) / 6);
                const int cost = into + 2 + 2 * ByteCodewords(i - start);
                Offer(i, ByteState, cost, start, intoByteState[start], Run);
            }
            for (int r = 0; r < 44; ++r) {
                if (digitStarts.Key[r] == std::numeric_limits<std::int64_t>::max()) continue;
                const int start = digitStarts.Start[r];
                // The same for digits, whose key is 44 * into - 30 * start: 44 digits cost 15
                // codewords, or 30 halves.
                const int into = static_cast<int>((digitStarts.Key[r] + 30LL * start) / 44);
                const int cost = into + 2 + 2 * NumericCodewords(i - start);
                Offer(i, NumericState, cost, start, intoNumericState[start], Run);
            }
            for (const int state : {ByteState, NumericState}) {
                // A latch back to text costs one codeword, lands in Alpha whatever submode came
                // before, and starts with an even count.
                Offer(i, TextState(Alpha, 0), At(i, state).Cost + 2, i, state, TextEntry);
            }
            // No run or character can start at the end of the text; the nodes there are complete
            // by now.
            if (i == n_) break;
            int intoByte = Unreached, intoNumeric = Unreached;
            for (int state = 0; state < States; ++state) {
                // An odd count of text values must be padded before a mode latch, which costs one
                // more half.
                const int cost = At(i, state).Cost + (state < TextStates ? state % 2 : 0);
                // A byte run isn't followed directly by another, as that would only pay for a
                // second latch.
                if (state != ByteState && cost < intoByte) {
                    intoByte = cost;
                    intoByteState[i] = static_cast<std::uint8_t>(state);
                }
                if (state != NumericState && cost < intoNumeric) {
                    intoNumeric = cost;
                    intoNumericState[i] = static_cast<std::uint8_t>(state);
                }
            }
            // Added after the runs ending here were offered, so that no run is empty.
            byteStarts.Add(i, 6LL * intoByte - 10LL * i);
            if (IsDigit(static_cast<unsigned char>(data_[i]))) {
                digitStarts.Add(i, 44LL * intoNumeric - 30LL * i);
            } else {
                // A numeric run can't cross this character. Runs that end just before it have been
                // offered already.
                digitStarts.Clear();
            }
            TextSteps(i);
        }
    }

    // Offers the ways to encode one byte from each text state: as a character of some submode,
    // after a shift to Punct or from Lower to Alpha, or as a shifted byte. The last works for any
    // byte, so every position stays reachable.
    void TextSteps(int i) {
        const auto c = static_cast<unsigned char>(data_[i]);
        for (int submode = 0; submode < Submodes; ++submode) {
            for (int parity = 0; parity < 2; ++parity) {
                const int state = TextState(submode, parity);
                const int cost = At(i, state).Cost;
                if (cost >= Unreached) continue;
                for (int to = 0; to < Submodes; ++to) {
                    if (Text.Of[to][c] < 0) continue;
                    // The latches and the character itself: 'a' from Alpha is 27 and 0, two
                    // values, so the parity stays as it was.
                    const int values = Latches[submode][to].Count + 1;
                    Offer(i + 1, TextState(to, (parity + values) % 2), cost + values, i, state, Character);
                }
                const bool shifts =
                    (submode != Punct && Text.Of[Punct][c] >= 0) || (submode == Lower && Text.Of[Alpha][c] >= 0);
                // Shift and character are two values, so both submode and parity are kept. '!' in
                // Alpha costs 2 this way, against 3 for latching to Punct.
                if (shifts) Offer(i + 1, state, cost + 2, i, state, Shifted);
                // The pad before the shift is value 29, which in Punct
                // latches to Alpha.
                const int after = submode == Punct && parity == 1 ? Alpha : submode;
                // The shift and the byte are two whole codewords, 4 halves, plus a half if a pad
                // is needed; the count of values starts even again.
                Offer(i + 1, TextState(after, 0), cost + parity + 4, i, state, ShiftedByte);
            }
        }
    }

    // Text values gathered two to a codeword, the last padded.
    void FlushText(std::vector<int>& out) {
        // Padding happens only where a codeword that is no text pair follows or the text ends, the
        // same places where the search added the parity.
        if (values_.size() % 2 != 0) values_.push_back(PadValue);
        // "AB" has the values 0 and 1 and gives 0 * 30 + 1 = 1; "A" alone is padded to 0 * 30 + 29
        // = 29.
        for (std::size_t i = 0; i < values_.size(); i += 2) out.push_back(values_[i] * 30 + values_[i + 1]);
        values_.clear();
    }

    void EmitCharacter(int from, int to, unsigned char c) {
        const Latch& latch = Latches[from][to];
        values_.insert(values_.end(), latch.Values, latch.Values + latch.Count);
        values_.push_back(Text.Of[to][c]);
    }

    // Tests Punct first. The search doesn't record which shift it meant, but either costs two
    // values, so the choice can't alter the length.
    void EmitShifted(int submode, unsigned char c) {
        if (submode != Punct && Text.Of[Punct][c] >= 0) {
            values_.insert(values_.end(), {PunctShift, Text.Of[Punct][c]});
        } else {
            values_.insert(values_.end(), {AlphaShift, Text.Of[Alpha][c]});
        }
    }

    // The latch tells the reader whether the bytes divide evenly into groups of six. Full groups
    // become five codewords each, and up to five bytes left over follow as one codeword each.
    void EmitBytes(std::string_view bytes, std::vector<int>& out) const {
        out.push_back(bytes.size() % 6 == 0 ? ByteLatchSix : ByteLatch);
        std::size_t i = 0;
        for (; i + 6 <= bytes.size(); i += 6) {
            std::uint64_t value = 0;
            // Six bytes form a 48-bit number, first byte highest; 900 to the fifth power is larger
            // than 2 to the 48th, so five base-900 digits hold it.
            for (std::size_t j = 0; j < 6; ++j) value = value << 8 | static_cast<unsigned char>(bytes[i + j]);
            int group[5];
            for (int j = 4; j >= 0; --j) {
                group[j] = static_cast<int>(value % 900);
                value /= 900;
            }
            out.insert(out.end(), group, group + 5);
        }
        for (; i < bytes.size(); ++i) out.push_back(static_cast<unsigned char>(bytes[i]));
    }

    // Each group of up to 44 digits is converted by itself. The leading 1 keeps zeros at the
    // front: "007" becomes 1007, which is the codewords 1 and 107.
    static void EmitDigits(std::string_view digits, std::vector<int>& out) {
        out.push_back(NumericLatch);
        for (std::size_t at = 0; at < digits.size(); at += 44) {
            // "1" and the digits, as a number in base 900: long division of
            // the decimal digits, most significant codeword first.
            std::string number(1, '1');
            number.append(digits.substr(at, 44));
            std::vector<int> group;
            while (!(number.size() == 1 && number[0] == '0')) {
                std::string quotient;
                int remainder = 0;
                for (const char d : number) {
                    remainder = remainder * 10 + (d - '0');
                    const int q = remainder / 900;
                    remainder %= 900;
                    // The remainder is below 900, so q is a single digit; leading zeros are
                    // skipped so that the number shrinks and the loop ends.
                    if (!quotient.empty() || q != 0) quotient += static_cast<char>('0' + q);
                }
                group.push_back(remainder);
                number = quotient.empty() ? "0" : quotient;
            }
            // The divisions gave the lowest codeword first, hence the reversal.
            out.insert(out.end(), group.rbegin(), group.rend());
        }
    }

    void Emit(std::vector<int>& out) {
        // The path back from the cheapest end, then its steps forwards.
        int best = TextState(Alpha, 0), bestCost = Unreached;
        for (int state = 0; state < States; ++state) {
            // Text that ends on an odd count still needs its pad, so the ends are compared with
            // that half included.
            const int cost = At(n_, state).Cost + (state < TextStates ? state % 2 : 0);
            if (cost < bestCost) {
                bestCost = cost;
                best = state;
            }
        }
        struct Taken {
            int Position, State;
        };
        std::vector<Taken> path;
        // Only the start node is reached with no step, so the walk back ends there.
        for (Taken at{n_, best}; At(at.Position, at.State).How != None;) {
            path.push_back(at);
            const Node& node = At(at.Position, at.State);
            at = {node.From, node.FromState};
        }
        int submode = Alpha;
        for (auto step = path.rbegin(); step != path.rend(); ++step) {
            const Node& node = At(step->Position, step->State);
            // A text latch at the very end would have From equal to n_, where there is no byte to
            // read.
            const auto c = node.From < n_ ? static_cast<unsigned char>(data_[static_cast<std::size_t>(node.From)]) : 0;
            switch (node.How) {
                case Character:
                    EmitCharacter(submode, step->State / 2, c);
                    submode = step->State / 2;
                    break;
                case Shifted:
                    EmitShifted(submode, c);
                    break;
                case ShiftedByte:
                    // Pending values must be written out before the shift, or the byte would come
                    // ahead of the characters preceding it.
                    FlushText(out);
                    out.insert(out.end(), {ByteShift, c});
                    // Taken from the node reached, which is Alpha where the pad has latched out of
                    // Punct.
                    submode = step->State / 2;
                    break;
                case Run: {
                    // The submode needs no update here, since text can follow a run only through
                    // TextEntry, which sets it to Alpha.
                    FlushText(out);
                    const std::string_view run = data_.substr(static_cast<std::size_t>(node.From),
                                                              static_cast<std::size_t>(step->Position - node.From));
                    if (step->State == ByteState) {
                        EmitBytes(run, out);
                    } else {
                        EmitDigits(run, out);
                    }
                    break;
                }
                case TextEntry:
                    out.push_back(TextLatch);
                    submode = Alpha;
                    break;
                case None:
                    break;
            }
        }
        FlushText(out);
    }

    std::string_view data_;
    int n_;
    std::vector<Node> nodes_;
    // Text values waiting to be paired; FlushText empties it before any other kind of codeword
    // goes out.
    std::vector<int> values_;
};

// The generator polynomial of a level, its coefficients lowest first without
// the leading 1: the product of (x - 3^i) for i = 1 to 2^(level+1). Each is
// made on first use and only read after.
template <int Level>
const std::array<int, (2 << Level)>& Generator() {
    // For level 0 the roots are 3 and 9: (x - 3)(x - 9) is x^2 - 12x + 27, kept modulo 929 as 27
    // and 917.
    static const std::array<int, (2 << Level)> coefficients = [] {
        constexpr int k = 2 << Level;
        std::array<int, k + 1> poly{};
        poly[0] = 1;
        int root = 1;
        for (int i = 1; i <= k; ++i) {
            root = root * 3 % 929;
            // Runs downwards because poly[j - 1] must still hold the coefficient from before this
            // factor. The added 929 keeps the difference from going negative.
            for (int j = i; j > 0; --j) poly[j] = (poly[j - 1] + 929 - poly[j] * root % 929) % 929;
            poly[0] = (929 - poly[0] * root % 929) % 929;
        }
        std::array<int, k> out{};
        std::copy_n(poly.begin(), k, out.begin());
        return out;
    }();
    return coefficients;
}

// The span points into a static array, so it stays valid after the return. Any level outside 0 to
// 7 gets the generator of level 8.
std::span<const int> GeneratorOf(int level) {
    switch (level) {
    case 0: return Generator<0>();
    case 1: return Generator<1>();
    case 2: return Generator<2>();
    case 3: return Generator<3>();
    case 4: return Generator<4>();
    case 5: return Generator<5>();
    case 6: return Generator<6>();
    case 7: return Generator<7>();
    default: return Generator<8>();
    }
}

// The level that the standard recommends for a count of data codewords.
int RecommendedLevel(int dataCodewords) {
    // The count passed in includes the length descriptor and the macro block. For example, 40
    // codewords get level 2 with 8 check codewords, 41 get level 3 with 16.
    if (dataCodewords <= 40) return 2;
    if (dataCodewords <= 160) return 3;
    if (dataCodewords <= 320) return 4;
    return 5;
}

int CheckCount(int level) { return 2 << level; }

// The bytes, or the digits, that data codewords can hold at most.
int BytesIn(int codewords) { return codewords <= 1 ? 0 : (codewords - 1) / 5 * 6 + (codewords - 1) % 5; }
// The inverse of NumericCodewords, with one codeword set aside for the latch: 3 codewords leave 2,
// which hold (2 - 1) * 3 + 2 = 5 digits.
int DigitsIn(int codewords) {
    const int groups = (codewords - 1) / 15, rest = (codewords - 1) % 15;
    return groups * 44 + (rest == 0 ? 0 : (rest - 1) * 3 + 2);
}

// The Macro PDF417 control block of one segment: its index (0 for the
// first), the file ID's codewords, the count of segments, the last
// segment's terminator.
std::vector<int> MacroBlock(const SymbolOptions& options) {
    // Needs options that Encode has already checked: a segment of at least 1, and an ID of whole
    // groups of digits, as std::stoi throws on anything else.
    std::vector<int> block = {MacroControlBlock};
    const auto fiveDigits = [&block](int value) {
        // "1" and five digits in base 900 take two codewords.
        const int number = 100000 + value;
        block.insert(block.end(), {number / 900, number % 900});
    };
    // Segments count from 1 in the options but from 0 in the symbol: segment 1 gives 100000, the
    // codewords 111 and 100.
    fiveDigits(options.MacroSegment - 1);
    const std::string& id = options.MacroFileId.empty() ? std::string(DefaultMacroFileId) : options.MacroFileId;
    for (std::size_t i = 0; i < id.size(); i += 3) block.push_back(std::stoi(id.substr(i, 3)));
    if (options.MacroCount != 0) {
        block.insert(block.end(), {MacroOptionalField, MacroSegmentCountField});
        fiveDigits(options.MacroCount);
        // The last segment can be known only when a count was given, so without one no terminator
        // is written.
        if (options.MacroSegment == options.MacroCount) block.push_back(MacroTerminator);
    }
    return block;
}

// Zero columns mean that no shape fits.
struct Shape {
    int Columns = 0;
    int Rows = 0;
};

// The shape for a count of codewords: the one asked, else the one whose
// width is closest to three times its height (rows drawn rowHeight modules
// high), the fewer codewords where two are as close.
Shape ChooseShape(int codewords, int columns, int rows, bool compact, int rowHeight) {
    // With only the rows given there is nothing to weigh: the fewest columns that hold the
    // codewords are taken.
    if (rows != 0 && columns == 0) {
        const int c = (codewords + rows - 1) / rows;
        return c <= MaxColumns && rows * c <= MaxCodewords ? Shape{c, rows} : Shape{};
    }
    Shape best;
    double bestDistance = 0;
    for (int c = columns != 0 ? columns : 1; c <= (columns != 0 ? columns : MaxColumns); ++c) {
        // Rounded up to whole rows. Where both dimensions were asked for, the loop runs once and
        // merely tests whether they hold enough.
        int r = rows != 0 ? rows : std::max(MinRows, (codewords + c - 1) / c);
        if (r > MaxRows || r * c < codewords || r * c > MaxCodewords) continue;
        // Start pattern and left indicator take 17 modules each; the full form adds a right
        // indicator of 17 and a stop pattern of 18, the compact one a single bar.
        const double width = 17.0 * c + (compact ? 35 : 69);
        // For 20 codewords in the full form, 3 modules high, 2 columns by 10 rows give 103 / 30 =
        // 3.43, closer to 3 than 1 column (1.43) or 3 columns (5.71).
        const double distance = std::abs(width / (r * rowHeight) - 3.0);
        // The small tolerance makes distances that differ only by rounding count as equal, so that
        // the symbol with fewer codewords wins.
        if (best.Columns == 0 || distance < bestDistance - 1e-9 ||
            (distance < bestDistance + 1e-9 && r * c < best.Rows * best.Columns)) {
            best = {c, r};
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

std::vector<int> DataCodewords(std::string_view data, bool utf8Eci) { return Compaction(data).Codewords(utf8Eci); }

// Divides by the generator with a shift register whose highest power sits at k - 1. For the single
// codeword 1 at level 0 the register ends as 902 and 12, and the result is 917 and 27.
std::vector<int> CheckCodewords(const std::vector<int>& codewords, int level) {
    const int k = CheckCount(level);
    const std::span<const int> g = GeneratorOf(level);
    std::vector<int> check(static_cast<std::size_t>(k), 0);
    for (const int d : codewords) {
        const int t = (d + check[static_cast<std::size_t>(k - 1)]) % 929;
        for (int j = k - 1; j > 0; --j) check[j] = (check[j - 1] + 929 - t * g[j] % 929) % 929;
        check[0] = (929 - t * g[0] % 929) % 929;
    }
    std::vector<int> out;
    // The register holds the remainder; its negative makes the whole codeword sequence divisible
    // by the generator. The outer modulo keeps a zero at 0 instead of 929.
    for (int j = k - 1; j >= 0; --j) out.push_back((929 - check[j]) % 929);
    return out;
}

// The cluster is 0, 3 or 6 and picks table 0, 1 or 2; the value must be below 929, as nothing
// checks it here.
int CodewordPattern(int cluster, int value) { return static_cast<int>(Patterns[cluster / 3][value]); }

// Expects exactly columns * rows codewords, check codewords included, and a size within the grid's
// limits.
void DrawSymbol(const std::vector<int>& codewords, int columns, int rows, int level, bool compact, int rowHeight,
                ModuleGrid& grid) {
    const int width = 17 * columns + (compact ? 35 : 69);
    grid.Reset(width, rows);
    // Set after Reset, which puts the height back to 1.
    grid.RowHeight = rowHeight;
    for (int r = 0; r < rows; ++r) {
        int x = 0;
        const auto put = [&](int bits, int count) {
            for (int b = count - 1; b >= 0; --b) grid.Set(x++, r, ((bits >> b) & 1) != 0);
        };
        // Neighbouring rows use different clusters, 0, 3, 6 and round again, which lets a reader
        // tell them apart.
        const int cluster = r % 3 * 3;
        const int base = r / 3 * 30;
        const int rowsPart = (rows - 1) / 3, levelPart = level * 3 + (rows - 1) % 3, columnsPart = columns - 1;
        // Three successive rows together state the row count, level and column count, each side in
        // its own order. With 10 rows, 2 columns and level 2, row 4 has cluster 3 and base 30, so
        // its left value is 30 + 6 = 36 and its right one 30 + 3 = 33.
        const int left = base + (cluster == 0 ? rowsPart : cluster == 3 ? levelPart : columnsPart);
        const int right = base + (cluster == 0 ? columnsPart : cluster == 3 ? rowsPart : levelPart);
        put(StartPattern, 17);
        put(CodewordPattern(cluster, left), 17);
        for (int c = 0; c < columns; ++c)
            put(CodewordPattern(cluster, codewords[static_cast<std::size_t>(r * columns + c)]), 17);
        if (compact) {
            put(1, 1);
        } else {
            put(CodewordPattern(cluster, right), 17);
            put(StopPattern, 18);
        }
    }
}

namespace {

// Both public encoders come here. Options are checked before the text, and the caption is stored
// only once the symbol is drawn.
int Encode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid, bool compact) {
    grid.Clear();
    const SymbolOptions& options = input.Options;
    // Stays -1 when no level was asked for, until the count of codewords is known.
    int level = -1;
    if (!options.EcLevel.empty()) {
        if (options.EcLevel.size() != 1 || options.EcLevel[0] < '0' || options.EcLevel[0] > '8') {
            return Fail(workspace, ResultInvalidInput, "error: PDF417's ec-level is 0 to 8");
        }
        level = options.EcLevel[0] - '0';
    }
    if (options.Version != 0 || options.Mask != -1) {
        return Fail(workspace, ResultInvalidInput, "error: symbol-version and mask are QR Code's options");
    }
    if (!options.Size.empty() || options.Layers != 0) {
        return Fail(workspace, ResultInvalidInput,
                    "error: symbol-size and layers are Data Matrix's and Aztec's options");
    }
    // The options' own checks again, for a host that sets them directly.
    if (options.Columns < 0 || options.Columns > MaxColumns)
        return Fail(workspace, ResultInvalidInput, "error: PDF417 has 1 to 30 columns");
    if (options.Rows != 0 && (options.Rows < MinRows || options.Rows > MaxRows)) {
        return Fail(workspace, ResultInvalidInput, "error: PDF417 has 3 to 90 rows");
    }
    if (options.RowHeight < 0 || options.RowHeight > 30)
        return Fail(workspace, ResultInvalidInput, "error: a PDF417 row is 1 to 30 modules high");
    if (options.MacroSegment < 0 || options.MacroSegment > 99999 || options.MacroCount < 0 ||
        options.MacroCount > 99999) {
        return Fail(workspace, ResultInvalidInput, "error: Macro PDF417 counts segments from 1 to 99999");
    }
    const std::string& id = options.MacroFileId;
    // An empty ID passes and stands for the default one. A first digit of at most 8 keeps each
    // group at 899 or less, and 90 digits make 30 codewords.
    bool idOk = id.size() % 3 == 0 && id.size() <= 90;
    for (std::size_t i = 0; idOk && i < id.size(); ++i)
        idOk = id[i] >= '0' && id[i] <= '9' && (i % 3 != 0 || id[i] <= '8');
    if (!idOk)
        return Fail(workspace, ResultInvalidInput,
                    "error: a Macro PDF417 file ID is digits in groups of three, each below 900");
    // Any one of the three options asks for a macro block, but a block can't be made without the
    // segment's number.
    const bool macro = options.MacroSegment != 0 || options.MacroCount != 0 || !options.MacroFileId.empty();
    if (macro && options.MacroSegment == 0) {
        return Fail(workspace, ResultInvalidInput,
                    "error: Macro PDF417 needs macro-segment, the segment's number from 1");
    }
    if (options.MacroCount != 0 && options.MacroSegment > options.MacroCount) {
        return Fail(workspace, ResultInvalidInput, "error: macro-segment is past macro-count");
    }
    if (input.Data.empty()) return Fail(workspace, ResultBadLength, "error: no input data");

    char message[TextCapacity];
    const auto tooLong = [&](int atLevel, int blockSize) {
        // What the check codewords and macro block leave; the length descriptor takes one more,
        // hence room - 1 below.
        const int room = MaxCodewords - CheckCount(atLevel) - blockSize;
        std::snprintf(message, sizeof message,
                      "error: input too long for PDF417 at level %d, which holds %d bytes or %d digits", atLevel,
                      BytesIn(room - 1), DigitsIn(room - 1));
        return Fail(workspace, ResultBadLength, message);
    };
    // No text longer than the most digits fits, and the search need not
    // look at one.
    if (static_cast<int>(input.Data.size()) > DigitsIn(MaxCodewords - 3)) return tooLong(level < 0 ? 5 : level, 0);

    const bool ascii =
        std::all_of(input.Data.begin(), input.Data.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    std::vector<int> codewords = {0};  // the length descriptor, set below
    // The ECI is written only when it is enabled and some byte is above 127, as plain ASCII reads
    // the same without it.
    const std::vector<int> data = DataCodewords(input.Data, options.Eci && !ascii);
    codewords.insert(codewords.end(), data.begin(), data.end());
    const std::vector<int> block = macro ? MacroBlock(options) : std::vector<int>{};
    const int used = static_cast<int>(codewords.size() + block.size());
    if (level < 0) level = RecommendedLevel(used);
    const int rowHeight = options.RowHeight != 0 ? options.RowHeight : 3;
    const int needed = used + CheckCount(level);
    if (needed > MaxCodewords) return tooLong(level, static_cast<int>(block.size()));
    const Shape shape = ChooseShape(needed, options.Columns, options.Rows, compact, rowHeight);
    if (shape.Columns == 0) {
        if (options.Columns != 0 && options.Rows != 0) {
            std::snprintf(message, sizeof message,
                          "error: %d rows of %d columns hold %d codewords; this text at level %d needs %d",
                          options.Rows, options.Columns, std::min(options.Rows * options.Columns, MaxCodewords), level,
                          needed);
        } else if (options.Columns != 0) {
            std::snprintf(message, sizeof message,
                          "error: at %d column%s this text at level %d needs more than %d rows", options.Columns,
                          options.Columns == 1 ? "" : "s", level, MaxRows);
        } else {
            std::snprintf(message, sizeof message, "error: in %d rows this text at level %d needs more than %d columns",
                          options.Rows, level, MaxColumns);
        }
        return Fail(workspace, ResultBadLength, message);
    }
    // The codewords left for everything but the check codewords. With 13 used at level 2, 21 are
    // needed; 2 columns by 11 rows hold 22, so slots is 14 and one pad is added.
    const int slots = shape.Columns * shape.Rows - CheckCount(level);
    // Pads go between the data and the macro block, which keeps the block last before the check
    // codewords. The shape holds at least the codewords needed, so this never cuts data.
    codewords.resize(static_cast<std::size_t>(slots - static_cast<int>(block.size())), Pad);
    codewords.insert(codewords.end(), block.begin(), block.end());
    // The descriptor counts itself, data, pads and macro block, but no check codewords. It must be
    // set before CheckCodewords runs, which covers it too.
    codewords[0] = slots;
    const std::vector<int> check = CheckCodewords(codewords, level);
    codewords.insert(codewords.end(), check.begin(), check.end());
    DrawSymbol(codewords, shape.Columns, shape.Rows, level, compact, rowHeight, grid);
    StoreMatrixCaption(workspace, input.Data);
    return ResultOk;
}

}  // namespace

}  // namespace pdf417

int EncodePdf417(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return pdf417::Encode(workspace, input, grid, false);
}

int EncodeCompactPdf417(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return pdf417::Encode(workspace, input, grid, true);
}

}  // namespace kestrova
