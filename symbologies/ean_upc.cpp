// EAN-13, EAN-8, UPC-A and UPC-E, each with an optional 2- or 5-digit add-on,
// an add-on standing alone, and book numbers drawn as EAN-13. Every symbol is
// one row; the check digit of a main symbol is always computed here.
#include "symbologies/ean_upc.h"
#include "core/symbology_codes.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

constexpr char Digits[] = "0123456789";
constexpr std::size_t DigitCount = sizeof Digits - 1;

// Widths of a table's patterns, and the letters of a parity table, are
// checked where the tables are defined.
constexpr bool AllPatternsSpan(const char* const* table, std::size_t count, int elements, int modules) {
    for (std::size_t i = 0; i < count; ++i) {
        int n = 0, sum = 0;
        for (const char* p = table[i]; *p != '\0'; ++p, ++n) sum += *p - '0';
        if (n != elements || sum != modules) return false;
    }
    return true;
}

constexpr bool AllParitiesHold(const char* const* table, std::size_t count, std::size_t letters) {
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t n = 0;
        for (const char* p = table[i]; *p != '\0'; ++p, ++n) {
            if (*p != 'A' && *p != 'B') return false;
        }
        if (n != letters) return false;
    }
    return true;
}

}  // namespace

constexpr const char* EanSetAPatterns[10] = {
    "3211", "2221", "2122", "1411", "1132", "1231", "1114", "1312", "1213", "3112",
};

constexpr const char* EanSetBPatterns[10] = {
    "1123", "1222", "2212", "1141", "2311", "1321", "4111", "2131", "3121", "2113",
};

static_assert(std::size(EanSetAPatterns) == DigitCount && std::size(EanSetBPatterns) == DigitCount);
static_assert(AllPatternsSpan(EanSetAPatterns, DigitCount, 4, 7) && AllPatternsSpan(EanSetBPatterns, DigitCount, 4, 7));

constexpr const char* Ean13Parity[10] = {
    "AAAAA", "ABABB", "ABBAB", "ABBBA", "BAABB", "BBAAB", "BBBAA", "BABAB", "BABBA", "BBABA",
};

constexpr const char* UpcEParity[2][10] = {
    {"BBBAAA", "BBABAA", "BBAABA", "BBAAAB", "BABBAA", "BAABBA", "BAAABB", "BABABA", "BABAAB", "BAABAB"},
    {"AAABBB", "AABABB", "AABBAB", "AABBBA", "ABAABB", "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"},
};

constexpr const char* AddOn2Parity[4] = {"AA", "AB", "BA", "BB"};

constexpr const char* AddOn5Parity[10] = {
    "BBAAA", "BABAA", "BAABA", "BAAAB", "ABBAA", "AABBA", "AAABB", "ABABA", "ABAAB", "AABAB",
};

static_assert(AllParitiesHold(Ean13Parity, std::size(Ean13Parity), 5));
static_assert(AllParitiesHold(UpcEParity[0], std::size(UpcEParity[0]), 6));
static_assert(AllParitiesHold(UpcEParity[1], std::size(UpcEParity[1]), 6));
static_assert(AllParitiesHold(AddOn2Parity, std::size(AddOn2Parity), 2));
static_assert(AllParitiesHold(AddOn5Parity, std::size(AddOn5Parity), 5));

namespace {

constexpr const char* NormalGuard = "111";
constexpr const char* CentreGuard = "11111";
constexpr const char* UpcEEndGuard = "111111";
constexpr const char* AddOnStart = "112";
constexpr const char* AddOnSeparator = "11";
// A main symbol ends dark, so the gap before its add-on is light.
constexpr const char* AddOnGap = "9";

// The longest text accepted has 19 characters; an ISBN main part grows to
// the 13 digits of its EAN-13 within the same buffer.
constexpr std::size_t PartCapacity = 20;
constexpr std::size_t PatternCapacity = 1000;
using Part = char[PartCapacity];
using Pattern = char[PatternCapacity];

void AppendDigit(char digit, char set, Pattern& pattern) {
    AppendPattern(Digits, set == 'B' ? EanSetBPatterns : EanSetAPatterns, digit, pattern);
}

char WeightedCheckDigit(const char* digits, std::size_t count, int evenWeight, int oddWeight) {
    int sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += DigitValue(digits[i]) * (i % 2 == 0 ? evenWeight : oddWeight);
    return DigitChar((10 - sum % 10) % 10);
}

char UpcCheckDigit(const char* digits) { return WeightedCheckDigit(digits, std::strlen(digits), 3, 1); }

char Ean13CheckDigit(const char* digits) { return WeightedCheckDigit(digits, 12, 1, 3); }

char Isbn13CheckDigit(const char* digits) { return Ean13CheckDigit(digits); }

char Isbn10CheckDigit(const char* digits) {
    int sum = 0;
    for (int i = 0; i < 9; ++i) sum += (i + 1) * DigitValue(digits[i]);
    int value = sum % 11;
    return value == 10 ? 'X' : DigitChar(value);
}

void AppendEanHalves(const char* digits, Pattern& pattern) {
    std::size_t count = std::strlen(digits);
    AppendText(pattern, NormalGuard);
    for (std::size_t i = 0; i < count; ++i) {
        if (i == count / 2) AppendText(pattern, CentreGuard);
        AppendDigit(digits[i], 'A', pattern);
    }
    AppendText(pattern, NormalGuard);
}

// The first digit is not drawn: it lives in the sets of the next five.
void EncodeEan13(Workspace& workspace, Part& digits, Pattern& pattern) {
    digits[12] = Ean13CheckDigit(digits);
    digits[13] = '\0';
    const char* parity = Ean13Parity[DigitValue(digits[0])];
    AppendText(pattern, NormalGuard);
    for (int i = 1; i <= 12; ++i) {
        if (i == 7) AppendText(pattern, CentreGuard);
        AppendDigit(digits[i], i >= 2 && i <= 6 ? parity[i - 2] : 'A', pattern);
    }
    AppendText(pattern, NormalGuard);
    CopyText(workspace.CodedText, digits);
}

void EncodeEan8UpcA(Workspace& workspace, Part& digits, Pattern& pattern) {
    std::size_t count = std::strlen(digits);
    char check = UpcCheckDigit(digits);
    digits[count] = check;
    digits[count + 1] = '\0';
    AppendEanHalves(digits, pattern);
    CopyText(workspace.CodedText, digits);
}

// How the six UPC-E digits spread over the ten UPC-A digits after the number
// system, chosen by the last one: a position names the UPC-E digit it takes,
// '-' is a zero. A number that an earlier shape already covers is not valid
// UPC-E data: the digit at warnIndex must be above warnAbove.
struct UpcEExpansion {
    const char* shape;
    int warnIndex;  // -1: never
    char warnAbove;
};

constexpr UpcEExpansion UpcEExpansions[] = {
    {"015----234", -1, '\0'},  // last digit 0, 1, 2
    {"012-----34", 2, '2'},    // 3
    {"0123-----4", 3, '0'},    // 4
    {"01234----5", 4, '0'},    // 5 to 9
};

// Writes the eleven UPC-A digits; false when the data is not a valid UPC-E.
bool ExpandUpcE(char numberSystem, const char* data, char (&upcA)[12]) {
    int last = DigitValue(data[5]);
    const UpcEExpansion& expansion = UpcEExpansions[last <= 2 ? 0 : last <= 4 ? last - 2 : 3];
    upcA[0] = numberSystem;
    for (int i = 0; i < 10; ++i) {
        char from = expansion.shape[i];
        upcA[i + 1] = from == '-' ? '0' : data[from - '0'];
    }
    upcA[11] = '\0';
    return expansion.warnIndex < 0 || data[expansion.warnIndex] > expansion.warnAbove;
}

int EncodeUpcE(Workspace& workspace, const char* digits, Pattern& pattern) {
    char numberSystem = '0';
    const char* data = digits;
    if (std::strlen(digits) == 7) {
        numberSystem = digits[0];
        data = digits + 1;
        // Putting 0 in place of another number system would draw another
        // number than the one given.
        if (numberSystem != '0' && numberSystem != '1') {
            return Fail(workspace, ResultBadCharacters, "error: invalid number system");
        }
    }
    char upcA[12];
    if (!ExpandUpcE(numberSystem, data, upcA)) CopyText(workspace.ErrorText, "warning: invalid UPC-E data");
    char check = UpcCheckDigit(upcA);
    const char* parity = UpcEParity[DigitValue(numberSystem)][DigitValue(check)];
    AppendText(pattern, NormalGuard);
    for (int i = 0; i < 6; ++i) AppendDigit(data[i], parity[i], pattern);
    AppendText(pattern, UpcEEndGuard);

    char caption[9] = {numberSystem};
    std::memcpy(caption + 1, data, 6);
    caption[7] = check;
    CopyText(workspace.CodedText, caption);
    return ResultOk;
}

void EncodeAddOn(const char* digits, Pattern& pattern, bool gap) {
    if (gap) AppendText(pattern, AddOnGap);
    AppendText(pattern, AddOnStart);
    auto d = [&](int i) { return DigitValue(digits[i]); };
    std::size_t count = std::strlen(digits);
    const char* parity = count == 2 ? AddOn2Parity[(10 * d(0) + d(1)) % 4]
                                    : AddOn5Parity[(3 * (d(0) + d(2) + d(4)) + 9 * (d(1) + d(3))) % 10];
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) AppendText(pattern, AddOnSeparator);
        AppendDigit(digits[i], parity[i], pattern);
    }
}

// An ISBN-13, an ISBN-10 or a nine-digit SBN, its check character verified,
// drawn as the EAN-13 it stands for: an ISBN-10 or SBN becomes 978 and its
// first nine characters.
int EncodeIsbn(Workspace& workspace, Part& mainPart, Pattern& pattern) {
    UpperInPlace(mainPart);
    if (CheckCharset("0123456789X", mainPart) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in input");
    }
    std::size_t length = std::strlen(mainPart);
    if (length != 9 && length != 10 && length != 13) {
        return Fail(workspace, ResultBadLength, "error: input wrong length");
    }
    // 'X' is the check value 10 of an ISBN-10 or SBN and nothing else; in any
    // other place it would reach the symbol with no digit pattern.
    const char* x = std::strchr(mainPart, 'X');
    if (x != nullptr && (length == 13 || x != mainPart + length - 1)) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in input");
    }

    if (length == 13) {
        if (std::strncmp(mainPart, "978", 3) != 0 && std::strncmp(mainPart, "979", 3) != 0) {
            return Fail(workspace, ResultBadCharacters, "error: invalid ISBN");
        }
        if (Isbn13CheckDigit(mainPart) != mainPart[12]) {
            return Fail(workspace, ResultBadCheckDigit, "error: incorrect ISBN check");
        }
        mainPart[12] = '\0';
    } else {
        const char* wrongCheck = "error: incorrect ISBN check";
        if (length == 9) {
            std::memmove(mainPart + 1, mainPart, 10);
            mainPart[0] = '0';
            wrongCheck = "error: incorrect SBN check";
        }
        if (Isbn10CheckDigit(mainPart) != mainPart[9]) return Fail(workspace, ResultBadCheckDigit, wrongCheck);
        std::memmove(mainPart + 3, mainPart, 9);
        std::memcpy(mainPart, "978", 3);
        mainPart[12] = '\0';
    }
    EncodeEan13(workspace, mainPart, pattern);
    return ResultOk;
}

// Cuts the text at its '+'; false when it holds more than one.
bool SplitAtPlus(const char* text, Part& mainPart, Part& addOn) {
    const char* plus = std::strchr(text, '+');
    if (plus == nullptr) {
        CopyText(mainPart, text);
        addOn[0] = '\0';
        return true;
    }
    if (std::strchr(plus + 1, '+') != nullptr) return false;
    std::size_t mainLength = static_cast<std::size_t>(plus - text);
    std::memcpy(mainPart, text, mainLength);
    mainPart[mainLength] = '\0';
    CopyText(addOn, plus + 1);
    return true;
}

int EncodeMainSymbol(Workspace& workspace, Part& mainPart, Pattern& pattern) {
    std::size_t length = std::strlen(mainPart);
    switch (workspace.Symbology) {
        case symbology::UpcA:
            if (length != 11) return Fail(workspace, ResultBadLength, "error: input wrong length");
            EncodeEan8UpcA(workspace, mainPart, pattern);
            return ResultOk;
        case symbology::UpcE:
            if (length != 6 && length != 7) return Fail(workspace, ResultBadLength, "error: input wrong length");
            return EncodeUpcE(workspace, mainPart, pattern);
        case symbology::Isbn:
            return EncodeIsbn(workspace, mainPart, pattern);
        default:  // symbology::Ean: the length chooses the symbol
            if (length == 12) {
                EncodeEan13(workspace, mainPart, pattern);
            } else if (length == 7) {
                EncodeEan8UpcA(workspace, mainPart, pattern);
            } else if (length == 2 || length == 5) {
                EncodeAddOn(mainPart, pattern, false);
                CopyText(workspace.CodedText, mainPart);
            } else {
                return Fail(workspace, ResultBadLength, "error: invalid length input");
            }
            return ResultOk;
    }
}

}  // namespace

int EncodeEanUpc(Workspace& workspace, char* text) {
    if (strnlen(text, PartCapacity) >= PartCapacity) return Fail(workspace, ResultBadLength, "error: input too long");
    bool isbn = workspace.Symbology == symbology::Isbn;
    if (!isbn && CheckCharset("0123456789+", text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }
    // What a second '+' should mean is not settled, so it is refused.
    Part mainPart, addOn;
    if (!SplitAtPlus(text, mainPart, addOn)) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }

    Pattern pattern = "";
    int result = EncodeMainSymbol(workspace, mainPart, pattern);
    if (!Encoded(result)) return result;

    std::size_t addOnLength = std::strlen(addOn);
    if (addOnLength != 0) {
        if (addOnLength != 2 && addOnLength != 5) return Fail(workspace, ResultBadLength, "error: invalid length input");
        // An ISBN text skips the character test above, and an add-on digit
        // outside 0 to 9 would have no pattern and no parity.
        if (isbn && CheckCharset(Digits, addOn) != ResultOk) {
            return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
        }
        EncodeAddOn(addOn, pattern, true);
        AppendText(workspace.CodedText, "+");
        AppendText(workspace.CodedText, addOn);
    }

    ExpandPattern(workspace, pattern);
    // A warning counts whoever left it, this call or an earlier encoding.
    if (result == ResultOk && HoldsWarning(workspace)) return ResultDataWarning;
    return result;
}

}  // namespace kestrova
