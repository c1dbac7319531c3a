// Plessey and MSI: one bar and one space per bit, the bits of hexadecimal
// digits (Plessey, with polynomial check bits) or of decimal digits (MSI, with
// one of four check-digit schemes or none).
#include "symbologies/plessey_msi.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

constexpr const char* PlesseyCharset = "0123456789ABCDEF";

// The four bits of each value, least significant first: "13" for 0, "31" for 1.
constexpr const char* PlesseyPatterns[] = {
    "13131313", "31131313", "13311313", "31311313",  // 0
    "13133113", "31133113", "13313113", "31313113",  // 4
    "13131331", "31131331", "13311331", "31311331",  // 8
    "13133131", "31133131", "13313131", "31313131",  // C
};
static_assert(std::size(PlesseyPatterns) == 16);

constexpr const char* PlesseyStart = "31311331";
constexpr const char* PlesseyStop = "331311313";

// x^8 + x^7 + x^6 + x^5 + x^3 + 1, highest power first.
constexpr std::array<std::uint8_t, 9> PlesseyGenerator = {1, 1, 1, 1, 0, 1, 0, 0, 1};
constexpr int PlesseyCheckBits = 8;

// 16 modules per character and 67 for start, check bits and stop: 58
// characters are the most that fit a row.
constexpr int PlesseyMaxLength = (MaxRowModules - 67) / 16;

constexpr const char* Digits = "0123456789";

// The four bits of each digit, most significant first: "12" for 0, "21" for 1.
constexpr const char* MsiPatterns[] = {
    "12121212", "12121221", "12122112", "12122121", "12211212",  // 0
    "12211221", "12212112", "12212121", "21121212", "21121221",  // 5
};
static_assert(std::size(MsiPatterns) == 10);

constexpr const char* MsiStart = "21";
constexpr const char* MsiStop = "121";
constexpr int MsiMaxLength = 55;
constexpr int MsiMaxCheckDigits = 3;  // "10" and a modulo-10 digit

enum class MsiCheck { None, Mod10, Mod1010, Mod11, Mod1110 };

template <std::size_t N>
void AppendChar(char (&buffer)[N], char c) {
    const char piece[] = {c, '\0'};
    AppendText(buffer, piece);
}

template <std::size_t N>
void AppendMod10(char (&digits)[N]) {
    AppendChar(digits, MsiMod10Digit(digits));
}

template <std::size_t N>
void AppendMod11(char (&digits)[N]) {
    char check[3];
    MsiMod11Digit(digits, check);
    AppendText(digits, check);
}

int EncodeMsiWith(Workspace& workspace, const char* text, MsiCheck scheme) {
    if (strnlen(text, MsiMaxLength + 1) > MsiMaxLength) {
        return Fail(workspace, ResultBadLength, "error: input too long");
    }
    if (CheckCharset(Digits, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }

    char digits[MsiMaxLength + MsiMaxCheckDigits + 1];
    CopyText(digits, text);
    switch (scheme) {
        case MsiCheck::None:
            break;
        case MsiCheck::Mod10:
            AppendMod10(digits);
            break;
        case MsiCheck::Mod1010:
            AppendMod10(digits);
            AppendMod10(digits);
            break;
        case MsiCheck::Mod11:
            AppendMod11(digits);
            break;
        case MsiCheck::Mod1110:
            AppendMod11(digits);
            AppendMod10(digits);
            break;
    }

    char pattern[MaxRowModules];
    CopyText(pattern, MsiStart);
    for (const char* c = digits; *c != '\0'; ++c) AppendPattern(Digits, MsiPatterns, *c, pattern);
    AppendText(pattern, MsiStop);
    ExpandPattern(workspace, pattern);
    CopyText(workspace.CodedText, digits);
    return ResultOk;
}

}  // namespace

char MsiMod10Digit(const char* digits) {
    const std::size_t length = std::strlen(digits);
    int sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int d = DigitValue(digits[i]);
        // The digits in every second place from the right, the rightmost
        // included, form a number that is doubled and added digit by digit.
        // Doubling carries out of exactly the digits of 5 or more, so each
        // digit adds its own share and no long number is ever built.
        const bool doubled = (length - 1 - i) % 2 == 0;
        const int share = !doubled ? d : d <= 4 ? 2 * d : 2 * d - 9;
        sum = (sum + share) % 10;
    }
    return DigitChar((10 - sum) % 10);
}

void MsiMod11Digit(const char* digits, char (&check)[3]) {
    const std::size_t length = std::strlen(digits);
    int sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int weight = 2 + static_cast<int>((length - 1 - i) % 6);
        sum = (sum + weight * DigitValue(digits[i])) % 11;
    }
    const int value = (11 - sum) % 11;
    if (value == 10) {
        CopyText(check, "10");
        return;
    }
    check[0] = DigitChar(value);
    check[1] = '\0';
}

int EncodePlessey(Workspace& workspace, char* text) {
    const int length = static_cast<int>(strnlen(text, PlesseyMaxLength + 1));
    if (length > PlesseyMaxLength) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset(PlesseyCharset, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }

    char pattern[MaxRowModules];
    CopyText(pattern, PlesseyStart);
    std::array<std::uint8_t, 4 * PlesseyMaxLength + PlesseyCheckBits> bits{};
    for (int i = 0; i < length; ++i) {
        AppendPattern(PlesseyCharset, PlesseyPatterns, text[i], pattern);
        const int value = CharIndex(PlesseyCharset, text[i]);
        for (int b = 0; b < 4; ++b) bits[4 * i + b] = (value >> b) & 1;
    }
    // Long division by the generator; what stays in the last eight places is
    // the remainder of the message followed by eight zero bits.
    const int messageBits = 4 * length;
    for (int j = 0; j < messageBits; ++j) {
        if (bits[j] == 0) continue;
        for (std::size_t k = 0; k < PlesseyGenerator.size(); ++k) bits[j + k] ^= PlesseyGenerator[k];
    }
    for (int j = messageBits; j < messageBits + PlesseyCheckBits; ++j) AppendText(pattern, bits[j] ? "31" : "13");
    AppendText(pattern, PlesseyStop);
    ExpandPattern(workspace, pattern);
    return ResultOk;
}

int EncodeMsi(Workspace& workspace, char* text) { return EncodeMsiWith(workspace, text, MsiCheck::None); }
int EncodeMsiMod10(Workspace& workspace, char* text) { return EncodeMsiWith(workspace, text, MsiCheck::Mod10); }
int EncodeMsiMod1010(Workspace& workspace, char* text) { return EncodeMsiWith(workspace, text, MsiCheck::Mod1010); }
int EncodeMsiMod11(Workspace& workspace, char* text) { return EncodeMsiWith(workspace, text, MsiCheck::Mod11); }
int EncodeMsiMod1110(Workspace& workspace, char* text) { return EncodeMsiWith(workspace, text, MsiCheck::Mod1110); }

}  // namespace kestrova
