// Pharmacode: a number carried by the widths of its bars (one track) or by
// which halves of the height its bars fill (two tracks); no characters, no
// check digit and no caption.
#include "symbologies/pharmacode.h"

#include <cstring>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

constexpr const char* Digits = "0123456789";

constexpr int OneTrackMaxDigits = 6;
constexpr int OneTrackLowest = 3;
constexpr int OneTrackHighest = 131070;  // sixteen wide bars
constexpr int OneTrackMaxBars = 16;
constexpr const char* NarrowBar = "12";
constexpr const char* WideBar = "32";

constexpr int TwoTrackMaxDigits = 8;
constexpr int TwoTrackLowest = 4;
constexpr int TwoTrackHighest = 64570080;  // sixteen full bars

// An empty text is the number 0. The length limits keep the value inside 32 bits.
int DecimalValue(const char* digits) {
    int value = 0;
    for (; *digits != '\0'; ++digits) value = 10 * value + DigitValue(*digits);
    return value;
}

int CheckDigits(Workspace& workspace, const char* text, int maxDigits) {
    if (strnlen(text, maxDigits + 1) > static_cast<std::size_t>(maxDigits)) {
        return Fail(workspace, ResultBadLength, "error: input too long");
    }
    if (CheckCharset(Digits, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }
    return ResultOk;
}

int OutOfRange(Workspace& workspace) { return Fail(workspace, ResultBadCharacters, "error: data out of range"); }

}  // namespace

int EncodePharmacode(Workspace& workspace, char* text) {
    if (int result = CheckDigits(workspace, text, OneTrackMaxDigits); result != ResultOk) return result;
    int value = DecimalValue(text);
    if (value < OneTrackLowest || value > OneTrackHighest) return OutOfRange(workspace);

    // The bars come out rightmost first.
    bool wide[OneTrackMaxBars];
    int bars = 0;
    while (value != 0) {
        const bool isWide = value % 2 == 0;
        wide[bars++] = isWide;
        value = (value - (isWide ? 2 : 1)) / 2;
    }
    char pattern[2 * OneTrackMaxBars + 1] = "";
    while (bars > 0) AppendText(pattern, wide[--bars] ? WideBar : NarrowBar);
    // With this symbology ExpandPattern leaves the last space out of Width.
    ExpandPattern(workspace, pattern);
    workspace.CodedText[0] = '\0';
    return ResultOk;
}

int TwoTrackBarDigits(Workspace& workspace, const char* text, char (&output)[TwoTrackMaxBars + 1]) {
    int value = DecimalValue(text);
    if (value < TwoTrackLowest || value > TwoTrackHighest) return OutOfRange(workspace);

    // Base 3 with the digits 1, 2 and 3 in place of 0, 1 and 2; least
    // significant first.
    char reversed[TwoTrackMaxBars];
    int bars = 0;
    while (value != 0) {
        const int remainder = value % 3;
        const int digit = remainder == 0 ? 3 : remainder;
        reversed[bars++] = DigitChar(digit);
        value = (value - digit) / 3;
    }
    for (int k = 0; k < bars; ++k) output[k] = reversed[bars - 1 - k];
    output[bars] = '\0';
    return ResultOk;
}

int EncodePharmacodeTwoTrack(Workspace& workspace, char* text) {
    if (int result = CheckDigits(workspace, text, TwoTrackMaxDigits); result != ResultOk) return result;
    char bars[TwoTrackMaxBars + 1];
    if (int result = TwoTrackBarDigits(workspace, text, bars); result != ResultOk) return result;

    // Row 0 holds the upper halves, row 1 the lower ones. The light columns
    // are written too, so that a symbol encoded over an earlier one shows no
    // bar of it.
    const int count = static_cast<int>(std::strlen(bars));
    const int width = 2 * count - 1;
    char* upper = workspace.EncodedData[0];
    char* lower = workspace.EncodedData[1];
    std::memset(upper, '0', static_cast<std::size_t>(width));
    std::memset(lower, '0', static_cast<std::size_t>(width));
    for (int k = 0; k < count; ++k) {
        if (bars[k] != '1') upper[2 * k] = '1';
        if (bars[k] != '2') lower[2 * k] = '1';
    }
    EndDirectRows(workspace, 2, width);
    workspace.CodedText[0] = '\0';
    return ResultOk;
}

}  // namespace kestrova
