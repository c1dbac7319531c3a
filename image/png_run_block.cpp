// The deflate block of a run of rows equal to the row above, each filtered
// Up: its codes are known in advance, per row a literal 2 (the filter byte), a
// literal 0 and back-references at distance 1, so a run of any length costs
// a few dozen bytes and no scan.
#include "image/png_run_block.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace kestrova {

namespace {

// PNG's filter type Up.
constexpr int UpFilter = 2;

// Bits of a deflate stream, least significant bit first.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void Put(std::uint32_t value, int count) {
        bits_ |= std::uint64_t{value} << count_;
        count_ += count;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }

    void PadToByte() {
        if (count_ > 0) Put(0, 8 - count_);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// Huffman code lengths for the used symbols (frequency above 0), no longer
// than maxBits. A single used symbol gets a partner so that the code is
// complete, as inflaters require for every alphabet but the distances.
template <std::size_t N>
std::array<int, N> HuffmanLengths(std::array<std::uint64_t, N> frequency, int maxBits) {
    std::array<int, N> lengths{};
    for (;;) {
        std::vector<std::size_t> used;
        for (std::size_t s = 0; s < N; ++s) {
            if (frequency[s] > 0) used.push_back(s);
        }
        if (used.size() == 1) {
            const std::size_t partner = used[0] == 0 ? 1 : 0;
            frequency[partner] = 1;
            used.push_back(partner);
        }
        // Plain Huffman merging over a handful of symbols: each node keeps the
        // symbols beneath it, whose lengths grow by one at every merge.
        struct Node {
            std::uint64_t weight;
            std::vector<std::size_t> symbols;
        };
        std::vector<Node> nodes;
        for (std::size_t s : used) nodes.push_back({frequency[s], {s}});
        lengths.fill(0);
        while (nodes.size() > 1) {
            std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.weight > b.weight; });
            Node low = std::move(nodes.back());
            nodes.pop_back();
            Node& other = nodes.back();
            for (std::size_t s : low.symbols) ++lengths[s];
            for (std::size_t s : other.symbols) ++lengths[s];
            other.weight += low.weight;
            other.symbols.insert(other.symbols.end(), low.symbols.begin(), low.symbols.end());
        }
        if (*std::max_element(lengths.begin(), lengths.end()) <= maxBits) return lengths;
        // Too deep: flatten the frequencies and build again.
        for (std::uint64_t& f : frequency) {
            if (f > 0) f = (f + 1) / 2;
        }
    }
}

// Canonical codes for the lengths, bit-reversed for least-significant-first
// writing.
template <std::size_t N>
std::array<std::uint32_t, N> CanonicalCodes(const std::array<int, N>& lengths) {
    std::array<int, 16> count{};
    for (int length : lengths) ++count[length];
    count[0] = 0;
    std::array<std::uint32_t, 16> next{};
    std::uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::array<std::uint32_t, N> codes{};
    for (std::size_t s = 0; s < N; ++s) {
        const int length = lengths[s];
        if (length == 0) continue;
        std::uint32_t value = next[length]++;
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i, value >>= 1) reversed = (reversed << 1) | (value & 1);
        codes[s] = reversed;
    }
    return codes;
}

// Deflate length symbols: base length and extra bits of codes 257 to 285.
constexpr std::array<int, 29> LengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> LengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int EndOfBlock = 256;
constexpr int MaxMatch = 258;

int LengthSymbol(int length) {
    int code = 28;
    while (LengthBase[static_cast<std::size_t>(code)] > length) --code;
    return code;
}

// One symbol of the run block: a literal byte or a match at distance 1.
struct RunSymbol {
    int symbol;  // 0 to 255 literal, 257 to 285 length
    int extraBits;
    std::uint32_t extraValue;
};

// The symbols of one row of the run: the Up filter byte, then rowBytes zero
// bytes, the first as a literal and the rest copied from the byte before.
std::vector<RunSymbol> RunRowSymbols(std::size_t rowBytes) {
    std::vector<RunSymbol> symbols = {{UpFilter, 0, 0}, {0, 0, 0}};
    std::size_t left = rowBytes - 1;
    while (left >= 3) {
        std::size_t length = std::min<std::size_t>(left, MaxMatch);
        // Never leave one or two bytes, which no match can carry.
        if (left - length > 0 && left - length < 3) length = left - 3;
        const int code = LengthSymbol(static_cast<int>(length));
        symbols.push_back({257 + code, LengthExtra[static_cast<std::size_t>(code)],
                           static_cast<std::uint32_t>(length - LengthBase[static_cast<std::size_t>(code)])});
        left -= length;
    }
    for (; left > 0; --left) symbols.push_back({0, 0, 0});
    return symbols;
}

constexpr std::array<int, 19> CodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int FixedLength(int symbol) {
    if (symbol < 144) return 8;
    if (symbol < 256) return 9;
    if (symbol < 280) return 7;
    return 8;
}

// A deflate block of rowCount rows equal to the row above, each filtered Up.
void WriteRunBlock(BitWriter& bits, std::size_t rowBytes, std::uint64_t rowCount, bool final) {
    const std::vector<RunSymbol> row = RunRowSymbols(rowBytes);
    std::array<std::uint64_t, 288> frequency{};
    std::uint64_t matchesPerRow = 0;
    for (const RunSymbol& s : row) {
        frequency[static_cast<std::size_t>(s.symbol)] += rowCount;
        if (s.symbol > EndOfBlock) ++matchesPerRow;
    }
    frequency[EndOfBlock] = 1;

    const auto litLengths = HuffmanLengths(frequency, 15);
    int lastLiteral = 285;
    while (litLengths[static_cast<std::size_t>(lastLiteral)] == 0) --lastLiteral;

    // Code lengths of the literal/length alphabet and of the one distance
    // code, zero runs folded into codes 17 and 18.
    std::vector<int> sequence(litLengths.begin(), litLengths.begin() + lastLiteral + 1);
    sequence.push_back(1);
    struct LengthCode {
        int symbol;
        int extraBits;
        int extraValue;
    };
    std::vector<LengthCode> lengthCodes;
    for (std::size_t i = 0; i < sequence.size();) {
        std::size_t run = 1;
        while (sequence[i] == 0 && i + run < sequence.size() && sequence[i + run] == 0 && run < 138) ++run;
        if (sequence[i] == 0 && run >= 11) {
            lengthCodes.push_back({18, 7, static_cast<int>(run - 11)});
        } else if (sequence[i] == 0 && run >= 3) {
            lengthCodes.push_back({17, 3, static_cast<int>(run - 3)});
        } else {
            run = 1;
            lengthCodes.push_back({sequence[i], 0, 0});
        }
        i += run;
    }
    std::array<std::uint64_t, 19> lengthFrequency{};
    for (const LengthCode& c : lengthCodes) ++lengthFrequency[static_cast<std::size_t>(c.symbol)];
    const auto codeLengthLengths = HuffmanLengths(lengthFrequency, 7);
    int codeLengthCount = 19;
    while (codeLengthCount > 4 && codeLengthLengths[static_cast<std::size_t>(CodeLengthOrder[codeLengthCount - 1])] == 0)
        --codeLengthCount;

    // Choose the cheaper of this dynamic code and the fixed one.
    std::uint64_t dynamicBits = 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(codeLengthCount);
    for (const LengthCode& c : lengthCodes) {
        dynamicBits += static_cast<std::uint64_t>(codeLengthLengths[static_cast<std::size_t>(c.symbol)] + c.extraBits);
    }
    std::uint64_t fixedBits = static_cast<std::uint64_t>(FixedLength(EndOfBlock));
    for (std::size_t s = 0; s < frequency.size(); ++s) {
        dynamicBits += frequency[s] * static_cast<std::uint64_t>(litLengths[s]);
        fixedBits += frequency[s] * static_cast<std::uint64_t>(FixedLength(static_cast<int>(s)));
    }
    dynamicBits += rowCount * matchesPerRow;  // the one distance code, one bit
    fixedBits += rowCount * matchesPerRow * 5;

    std::array<int, 288> lengths{};
    std::array<std::uint32_t, 288> codes{};
    int distanceBits = 0;
    bits.Put(final ? 1 : 0, 1);
    if (dynamicBits < fixedBits) {
        bits.Put(2, 2);
        bits.Put(static_cast<std::uint32_t>(lastLiteral + 1 - 257), 5);
        bits.Put(0, 5);  // one distance code
        bits.Put(static_cast<std::uint32_t>(codeLengthCount - 4), 4);
        for (int i = 0; i < codeLengthCount; ++i) {
            bits.Put(static_cast<std::uint32_t>(codeLengthLengths[static_cast<std::size_t>(CodeLengthOrder[i])]), 3);
        }
        const auto codeLengthCodes = CanonicalCodes(codeLengthLengths);
        for (const LengthCode& c : lengthCodes) {
            const auto s = static_cast<std::size_t>(c.symbol);
            bits.Put(codeLengthCodes[s], codeLengthLengths[s]);
            if (c.extraBits > 0) bits.Put(static_cast<std::uint32_t>(c.extraValue), c.extraBits);
        }
        lengths = litLengths;
        codes = CanonicalCodes(lengths);
        distanceBits = 1;  // the distance code 0, alone, is the one-bit code 0
    } else {
        bits.Put(1, 2);
        for (std::size_t s = 0; s < lengths.size(); ++s) lengths[s] = FixedLength(static_cast<int>(s));
        codes = CanonicalCodes(lengths);
        distanceBits = 5;  // fixed distance code 0 is five zero bits
    }
    for (std::uint64_t r = 0; r < rowCount; ++r) {
        for (const RunSymbol& s : row) {
            const auto symbol = static_cast<std::size_t>(s.symbol);
            bits.Put(codes[symbol], lengths[symbol]);
            if (s.symbol > EndOfBlock) {
                if (s.extraBits > 0) bits.Put(s.extraValue, s.extraBits);
                bits.Put(0, distanceBits);
            }
        }
    }
    bits.Put(codes[EndOfBlock], lengths[EndOfBlock]);
}

}  // namespace

void AppendRunBlock(std::vector<std::uint8_t>& out, std::size_t pixelBytes, std::uint64_t rowCount, bool last) {
    BitWriter bits(out);
    WriteRunBlock(bits, pixelBytes, rowCount, last);
    if (!last) {
        // An empty stored block, as a sync flush writes it, brings the stream
        // to a byte for the blocks that follow.
        bits.Put(0, 3);
        bits.PadToByte();
        out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
        return;
    }
    bits.PadToByte();
}

}  // namespace kestrova
