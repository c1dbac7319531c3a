// USPS Intelligent Mail: a tracking and a routing code as one number of up to
// 102 bits, an 11-bit frame check, ten codewords, ten 13-bit characters and 65
// four-state bars.
#include <bit>
#include <string_view>

#include "symbologies/encoders.h"
#include "symbologies/postal.h"

namespace kestrova {

namespace {

// An unsigned integer of 128 bits in 32-bit words, least significant first:
// room for the 102-bit value on every target, 32-bit ones included.
class WideValue {
public:
    static WideValue FromBytes(const IntelligentMailBytes& bytes) {
        WideValue value;
        for (std::uint8_t byte : bytes) value.MultiplyAdd(256, byte);
        return value;
    }

    void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::uint32_t& word : words_) {
            const std::uint64_t product = std::uint64_t{word} * factor + carry;
            word = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }

    // Divides in place and returns the remainder.
    std::uint32_t DivideBy(std::uint32_t divisor) {
        std::uint64_t remainder = 0;
        for (auto word = words_.rbegin(); word != words_.rend(); ++word) {
            const std::uint64_t dividend = (remainder << 32) | *word;
            *word = static_cast<std::uint32_t>(dividend / divisor);
            remainder = dividend % divisor;
        }
        return static_cast<std::uint32_t>(remainder);
    }

    std::uint32_t LowWord() const { return words_[0]; }

    IntelligentMailBytes Bytes() const {
        IntelligentMailBytes bytes{};
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            bytes[bytes.size() - 1 - j] = static_cast<std::uint8_t>(words_[j / 4] >> (8 * (j % 4)));
        }
        return bytes;
    }

private:
    std::array<std::uint32_t, 4> words_{};
};

constexpr std::size_t MaxLength = 32;
constexpr std::size_t TrackingLength = 20;
constexpr std::size_t MaxRoutingLength = 11;
constexpr int TableOneSize = 1287;  // the 5-of-13 characters
constexpr std::uint32_t CharacterMask = 0x1FFF;

constexpr int Mirror13(int c) {
    int mirror = 0;
    for (int bit = 0; bit < 13; ++bit) {
        if ((c >> bit & 1) != 0) mirror |= 1 << (12 - bit);
    }
    return mirror;
}

// Every 13-bit number with bitsSet bits, in increasing order, whose mirror
// image is not smaller: the number and then its mirror image go to the front;
// a number that is its own mirror image goes to the back, filled downwards.
constexpr void FillNOf13(std::span<std::uint16_t> table, int bitsSet) {
    std::size_t front = 0;
    std::size_t back = table.size();
    for (int c = 0; c <= static_cast<int>(CharacterMask); ++c) {
        const int mirror = Mirror13(c);
        if (std::popcount(static_cast<unsigned>(c)) != bitsSet || mirror < c) continue;
        if (mirror == c) {
            table[--back] = static_cast<std::uint16_t>(c);
        } else {
            table[front++] = static_cast<std::uint16_t>(c);
            table[front++] = static_cast<std::uint16_t>(mirror);
        }
    }
}

constexpr std::array<std::uint16_t, 1366> BuildIntelligentMailCharacters() {
    std::array<std::uint16_t, 1366> table{};
    FillNOf13(std::span(table).first(TableOneSize), 5);
    FillNOf13(std::span(table).subspan(TableOneSize + 1), 2);
    return table;
}

}  // namespace

constexpr std::array<std::uint16_t, 1366> IntelligentMailCharacters = BuildIntelligentMailCharacters();

constexpr std::array<std::uint8_t, 130> IntelligentMailBarMap = {
    // bit 0 to bit 12 of each character
     67,   6,  78,  16,  86,  95,  34,  40,  45, 113, 117, 121,  62,  // A
     87,  18, 104,  41,  76,  57, 119, 115,  72,  97,   2, 127,  26,  // B
    105,  35, 122,  52, 114,   7,  24,  82,  68,  63,  94,  44,  77,  // C
    112,  70, 100,  39,  30, 107,  15, 125,  85,  10,  65,  54,  88,  // D
     20, 106,  46,  66,   8, 116,  29,  61,  99,  80,  90,  37, 123,  // E
     51,  25,  84, 129,  56,   4, 109,  96,  28,  36,  47,  11,  71,  // F
     33, 102,  21,   9,  17,  49, 124,  79,  64,  91,  42,  69,  53,  // G
     60,  14,   1,  27, 103, 126,  75,  89,  50, 120,  19,  32, 110,  // H
     92, 111, 130,  59,  31,  12,  81,  43,  55,   5,  74,  22, 101,  // I
    128,  58, 118,  48, 108,  38,  98,  93,  23,  83,  13,  73,   3,  // J
};

IntelligentMailBytes IntelligentMailValue(std::string_view tracking, std::string_view routing) {
    WideValue value;
    for (char digit : routing) value.MultiplyAdd(10, static_cast<std::uint32_t>(DigitValue(digit)));
    // Each routing length range starts past the values of the shorter ones.
    const std::uint32_t addend = routing.empty()         ? 0
                                 : routing.size() <= 5 ? 1
                                 : routing.size() <= 9 ? 100001
                                                       : 1000100001;
    value.MultiplyAdd(1, addend);
    // The barcode identifier's second digit is a base-5 digit.
    for (std::size_t i = 0; i < tracking.size(); ++i) {
        value.MultiplyAdd(i == 1 ? 5 : 10, static_cast<std::uint32_t>(DigitValue(tracking[i])));
    }
    return value.Bytes();
}

int IntelligentMailCrc(std::span<const std::uint8_t, 13> bytes) {
    int fcs = 0x7FF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The value has 102 bits: the first byte holds only six of them.
        for (int bit = i == 0 ? 5 : 7; bit >= 0; --bit) {
            const bool differs = ((fcs >> 10) & 1) != ((bytes[i] >> bit) & 1);
            fcs = ((fcs << 1) ^ (differs ? 0xF35 : 0)) & 0x7FF;
        }
    }
    return fcs;
}

std::array<int, 10> IntelligentMailCodewords(const IntelligentMailBytes& value, int fcs) {
    WideValue rest = WideValue::FromBytes(value);
    std::array<int, 10> codewords{};
    codewords[9] = static_cast<int>(rest.DivideBy(636));
    for (int k = 8; k >= 1; --k) codewords[k] = static_cast<int>(rest.DivideBy(1365));
    codewords[0] = static_cast<int>(rest.LowWord());
    codewords[9] *= 2;
    if ((fcs & 0x400) != 0) codewords[0] += 659;
    return codewords;
}

std::array<int, 10> IntelligentMailCharactersOf(const std::array<int, 10>& codewords, int fcs) {
    std::array<int, 10> characters{};
    for (std::size_t k = 0; k < characters.size(); ++k) {
        // Codewords from 1287 on select the 2-of-13 table, past the unused entry.
        const int codeword = codewords[k];
        const auto entry = static_cast<std::size_t>(codeword < TableOneSize ? codeword : codeword + 1);
        characters[k] = IntelligentMailCharacters[entry];
        if ((fcs >> k & 1) != 0) characters[k] ^= CharacterMask;
    }
    return characters;
}

std::array<char, 66> IntelligentMailBars(const std::array<int, 10>& characters) {
    std::array<bool, 131> bitAt{};  // bar positions 1 to 130
    for (std::size_t k = 0; k < characters.size(); ++k) {
        for (std::size_t b = 0; b < 13; ++b) bitAt[IntelligentMailBarMap[13 * k + b]] = (characters[k] >> b & 1) != 0;
    }
    std::array<char, 66> bars{};
    for (std::size_t i = 1; i <= 65; ++i) {
        const bool descender = bitAt[i];
        const bool ascender = bitAt[65 + i];
        bars[i - 1] = static_cast<char>('0' + (descender ? 0 : 1) + (ascender ? 0 : 2));
    }
    return bars;
}

int EncodeIntelligentMail(Workspace& workspace, char* text) {
    const std::string_view input(text);
    if (input.size() > MaxLength) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset("0123456789-", text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }
    const std::size_t dash = input.find('-');
    const std::string_view tracking = input.substr(0, dash);
    const std::string_view routing = dash == std::string_view::npos ? std::string_view() : input.substr(dash + 1);
    if (tracking.size() != TrackingLength) {
        return Fail(workspace, ResultBadCharacters, "error: invalid length tracking code");
    }
    // A second '-' is no routing digit.
    if (routing.size() > MaxRoutingLength || routing.find('-') != std::string_view::npos) {
        return Fail(workspace, ResultBadCharacters, "error: invalid ZIP code");
    }
    // The second digit is a base-5 digit: 5 to 9 would give the value, and so
    // the bars, of another tracking code.
    if (tracking[1] > '4') return Fail(workspace, ResultBadCharacters, "error: invalid barcode identifier");

    const IntelligentMailBytes value = IntelligentMailValue(tracking, routing);
    const int fcs = IntelligentMailCrc(value);
    const std::array<int, 10> codewords = IntelligentMailCodewords(value, fcs);
    WriteFourStateRows(workspace, IntelligentMailBars(IntelligentMailCharactersOf(codewords, fcs)).data());
    return ResultOk;
}

}  // namespace kestrova
