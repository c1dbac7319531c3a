// Telepen: every 7-bit byte, or every pair of digits, as one character of
// narrow and wide bars, between fixed start and stop characters and followed
// by a modulo-127 check character.
#include "symbologies/telepen.h"

#include <cstring>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

// The seven bits of the value and an even-parity bit, least significant
// first, cut into tokens: a 1 alone is "11"; a 0 opens a token that the next
// 0 closes, "31" with no 1 between them, "33" with one, and "13", a "11" for
// every 1 past the second, "13" with two or more. Even parity gives every
// opening 0 its closing one.
constexpr TelepenWidths TelepenCharacter(int value) {
    int bits[8] = {};
    int ones = 0;
    for (int b = 0; b < 7; ++b) {
        bits[b] = (value >> b) & 1;
        ones += bits[b];
    }
    bits[7] = ones % 2;

    TelepenWidths widths{};
    int used = 0;
    auto put = [&](const char* element) {
        widths.Text[used++] = element[0];
        widths.Text[used++] = element[1];
    };
    for (int i = 0; i < 8;) {
        if (bits[i] == 1) {
            put("11");
            ++i;
            continue;
        }
        int close = i + 1;
        while (close < 8 && bits[close] == 1) ++close;
        const int inner = close - i - 1;
        if (inner == 0) {
            put("31");
        } else if (inner == 1) {
            put("33");
        } else {
            put("13");
            for (int k = 2; k < inner; ++k) put("11");
            put("13");
        }
        i = close + 1;
    }
    widths.Text[used] = '\0';
    return widths;
}

constexpr std::array<TelepenWidths, TelepenValueCount> BuildTelepenPatterns() {
    std::array<TelepenWidths, TelepenValueCount> table{};
    for (int value = 0; value < TelepenValueCount; ++value) table[value] = TelepenCharacter(value);
    return table;
}

constexpr int ModulesOf(const char* widths) {
    int modules = 0;
    for (; *widths != '\0'; ++widths) modules += *widths - '0';
    return modules;
}

constexpr bool EveryCharacterIsSixteenModules(const std::array<TelepenWidths, TelepenValueCount>& table) {
    for (const TelepenWidths& widths : table) {
        if (ModulesOf(widths.Text) != 16) return false;
    }
    return true;
}

}  // namespace

constexpr std::array<TelepenWidths, TelepenValueCount> TelepenPatterns = BuildTelepenPatterns();
static_assert(EveryCharacterIsSixteenModules(TelepenPatterns));

namespace {

constexpr const char* TelepenStart = TelepenPatterns['_'].Text;
constexpr const char* TelepenStop = TelepenPatterns['z'].Text;

constexpr int TelepenMaxBytes = 30;
constexpr int TelepenNumericMaxDigits = 60;

// A sum that is a multiple of 127 gets the check value 0, which has a
// pattern, where 127 would have none.
constexpr int TelepenCheckValue(int sum) { return (127 - sum % 127) % 127; }

// Start, the characters of the given values, the check character and stop,
// as one row.
void ExpandTelepen(Workspace& workspace, const unsigned char* values, int count) {
    char pattern[MaxRowModules];
    CopyText(pattern, TelepenStart);
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        AppendText(pattern, TelepenPatterns[values[i]].Text);
        sum += values[i];
    }
    AppendText(pattern, TelepenPatterns[TelepenCheckValue(sum)].Text);
    AppendText(pattern, TelepenStop);
    ExpandPattern(workspace, pattern);
}

}  // namespace

int EncodeTelepen(Workspace& workspace, char* text) {
    const int length = static_cast<int>(strnlen(text, TelepenMaxBytes + 1));
    if (length > TelepenMaxBytes) return Fail(workspace, ResultBadLength, "error: input too long");
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length; ++i) {
        if (bytes[i] >= TelepenValueCount) {
            return Fail(workspace, ResultBadCharacters, "error: invalid characters in input data");
        }
    }
    ExpandTelepen(workspace, bytes, length);
    return ResultOk;
}

int EncodeTelepenNumeric(Workspace& workspace, char* text) {
    const int length = static_cast<int>(strnlen(text, TelepenNumericMaxDigits + 1));
    if (length > TelepenNumericMaxDigits) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset("0123456789", text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }

    char digits[TelepenNumericMaxDigits + 1];
    CopyText(digits, length % 2 != 0 ? "0" : "");
    AppendText(digits, text);
    unsigned char values[TelepenNumericMaxDigits / 2];
    const int pairs = static_cast<int>(std::strlen(digits)) / 2;
    // Pairs 00 to 99 take the characters 27 to 126.
    for (int i = 0; i < pairs; ++i) {
        values[i] = static_cast<unsigned char>(10 * DigitValue(digits[2 * i]) + DigitValue(digits[2 * i + 1]) + 27);
    }
    ExpandTelepen(workspace, values, pairs);
    CopyText(workspace.CodedText, digits);
    return ResultOk;
}

}  // namespace kestrova
