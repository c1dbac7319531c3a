// The two-of-five family: four plain encoders over two digit layouts, the
// interleaved encoder, and three check-digit codes that hand their number to
// the interleaved one.
#include <cstring>
#include <iterator>
#include <string>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

constexpr const char* Digits = "0123456789";

// Every digit is the same 2-of-5 code (two wide elements of five), widths
// '1' narrow and '3' wide, laid out three ways.

// Bar, space, bar, space, bar, then the narrow gap to the next digit.
constexpr const char* MatrixTwoOfFivePatterns[] = {
    "113311", "311131", "131131", "331111", "113131",  // 0 to 4
    "313111", "133111", "111331", "311311", "131311",  // 5 to 9
};

// Five bars, each followed by a narrow space.
constexpr const char* IndustrialTwoOfFivePatterns[] = {
    "1111313111", "3111111131", "1131111131", "3131111111", "1111311131",  // 0 to 4
    "3111311111", "1131311111", "1111113131", "3111113111", "1131113111",  // 5 to 9
};

// The five element widths alone: the bars of one digit of a pair or the
// spaces of the other.
constexpr const char* InterleavedTwoOfFivePatterns[] = {
    "11331", "31113", "13113", "33111", "11313",  // 0 to 4
    "31311", "13311", "11133", "31131", "13131",  // 5 to 9
};

template <std::size_t N>
constexpr bool EveryEntryHasLength(const char* const (&table)[N], std::size_t length) {
    for (const char* entry : table) {
        if (std::char_traits<char>::length(entry) != length) return false;
    }
    return true;
}

static_assert(std::size(MatrixTwoOfFivePatterns) == 10 && EveryEntryHasLength(MatrixTwoOfFivePatterns, 6));
static_assert(std::size(IndustrialTwoOfFivePatterns) == 10 && EveryEntryHasLength(IndustrialTwoOfFivePatterns, 10));
static_assert(std::size(InterleavedTwoOfFivePatterns) == 10 && EveryEntryHasLength(InterleavedTwoOfFivePatterns, 5));

// What tells the four plain encoders apart.
struct PlainTwoOfFive {
    int MaxDigits;
    const char* const* Patterns;
    const char* Start;
    const char* Stop;
    const char* InvalidCharacters;
};

constexpr const char* InvalidCharacters = "error: invalid characters in data";
constexpr const char* InvalidCharacter = "error: invalid character in data";

// 80 Matrix digits, the widest case, need 6 + 6 * 80 + 5 widths and 817
// modules: both fit a row.
constexpr PlainTwoOfFive Matrix = {80, MatrixTwoOfFivePatterns, "411111", "41111", InvalidCharacters};
constexpr PlainTwoOfFive Industrial = {45, IndustrialTwoOfFivePatterns, "313111", "31113", InvalidCharacter};
constexpr PlainTwoOfFive Iata = {45, IndustrialTwoOfFivePatterns, "1111", "311", InvalidCharacters};
constexpr PlainTwoOfFive DataLogic = {80, MatrixTwoOfFivePatterns, "1111", "311", InvalidCharacters};

constexpr int InterleavedMaxDigits = 90;

// The length of text, counting no further than limit + 1.
int LengthUpTo(const char* text, int limit) {
    return static_cast<int>(strnlen(text, static_cast<std::size_t>(limit) + 1));
}

// The encoders usually get CodedText itself as their text, which then already
// is the caption.
void SetCaption(Workspace& workspace, const char* text) {
    if (text != workspace.CodedText) CopyText(workspace.CodedText, text);
}

int EncodePlainTwoOfFive(Workspace& workspace, char* text, const PlainTwoOfFive& symbology) {
    if (LengthUpTo(text, symbology.MaxDigits) > symbology.MaxDigits) {
        return Fail(workspace, ResultBadLength, "error: input too long");
    }
    if (CheckCharset(Digits, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, symbology.InvalidCharacters);
    }
    char pattern[MaxRowModules] = "";
    AppendText(pattern, symbology.Start);
    for (const char* c = text; *c != '\0'; ++c) AppendPattern(Digits, symbology.Patterns, *c, pattern);
    AppendText(pattern, symbology.Stop);
    ExpandPattern(workspace, pattern);
    SetCaption(workspace, text);
    return ResultOk;
}

// Modulo 10 of the digits weighted alternately from the left, the first digit
// by oddWeight.
char WeightedCheckDigit(const char* digits, int oddWeight, int evenWeight) {
    int sum = 0;
    for (int i = 0; digits[i] != '\0'; ++i) sum += (i % 2 == 0 ? oddWeight : evenWeight) * DigitValue(digits[i]);
    return DigitChar((10 - sum % 10) % 10);
}

struct CheckedTwoOfFive {
    int Length;
    int OddWeight;
    int EvenWeight;
    const char* WrongLength;
    const char* InvalidCharacters;
};

constexpr CheckedTwoOfFive Itf14 = {13, 3, 1, "error: input wrong length", InvalidCharacter};
constexpr CheckedTwoOfFive Leitcode = {13, 4, 9, "error: input wrong length", InvalidCharacters};
constexpr CheckedTwoOfFive Identcode = {11, 4, 9, "erro: input wrong length", InvalidCharacters};

// Appends the check digit in place (the text then has an even number of
// digits) and encodes the whole as interleaved 2 of 5, which leaves it as the
// caption.
int EncodeCheckedTwoOfFive(Workspace& workspace, char* text, const CheckedTwoOfFive& symbology) {
    int length = LengthUpTo(text, symbology.Length);
    if (length != symbology.Length) return Fail(workspace, ResultBadLength, symbology.WrongLength);
    if (CheckCharset(Digits, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, symbology.InvalidCharacters);
    }
    text[length] = WeightedCheckDigit(text, symbology.OddWeight, symbology.EvenWeight);
    text[length + 1] = '\0';
    return EncodeInterleavedTwoOfFive(workspace, text);
}

}  // namespace

int EncodeMatrixTwoOfFive(Workspace& workspace, char* text) { return EncodePlainTwoOfFive(workspace, text, Matrix); }

int EncodeIndustrialTwoOfFive(Workspace& workspace, char* text) {
    return EncodePlainTwoOfFive(workspace, text, Industrial);
}

int EncodeIataTwoOfFive(Workspace& workspace, char* text) { return EncodePlainTwoOfFive(workspace, text, Iata); }

int EncodeDataLogicTwoOfFive(Workspace& workspace, char* text) {
    return EncodePlainTwoOfFive(workspace, text, DataLogic);
}

int EncodeInterleavedTwoOfFive(Workspace& workspace, char* text) {
    int length = LengthUpTo(text, InterleavedMaxDigits);
    if (length > InterleavedMaxDigits) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset(Digits, text) != ResultOk) return Fail(workspace, ResultBadCharacters, InvalidCharacters);
    // Digits go in pairs; the text is at most 89 digits here, so the '0' and
    // the terminator still fit.
    if (length % 2 != 0) {
        std::memmove(text + 1, text, static_cast<std::size_t>(length) + 1);
        text[0] = '0';
        ++length;
    }
    // 90 digits need 4 + 9 * 90 + 3 widths and 819 modules: both fit a row.
    char pattern[MaxRowModules] = "1111";
    for (int i = 0; i < length; i += 2) {
        const char* bars = InterleavedTwoOfFivePatterns[DigitValue(text[i])];
        const char* spaces = InterleavedTwoOfFivePatterns[DigitValue(text[i + 1])];
        char pair[11];
        for (int element = 0; element < 5; ++element) {
            pair[2 * element] = bars[element];
            pair[2 * element + 1] = spaces[element];
        }
        pair[10] = '\0';
        AppendText(pattern, pair);
    }
    AppendText(pattern, "311");
    ExpandPattern(workspace, pattern);
    SetCaption(workspace, text);
    return ResultOk;
}

int EncodeItf14(Workspace& workspace, char* text) { return EncodeCheckedTwoOfFive(workspace, text, Itf14); }

int EncodeLeitcode(Workspace& workspace, char* text) { return EncodeCheckedTwoOfFive(workspace, text, Leitcode); }

int EncodeIdentcode(Workspace& workspace, char* text) { return EncodeCheckedTwoOfFive(workspace, text, Identcode); }

}  // namespace kestrova
