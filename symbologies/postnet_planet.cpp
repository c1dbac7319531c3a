// POSTNET and PLANET: one tall or short bar per letter of a bar string, drawn
// as an upper and a lower row.
#include <cstring>
#include <iterator>
#include <string>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

constexpr const char* Digits = "0123456789";

// Two tall bars of five, weighing 7, 4, 2, 1 and 0 and adding up to the
// digit; 0 is written as 7 + 4.
constexpr const char* PostnetPatterns[] = {
    "LLSSS", "SSSLL", "SSLSL", "SSLLS", "SLSSL", "SLSLS", "SLLSS", "LSSSL", "LSSLS", "LSLSS",
};
// POSTNET's entries with tall and short exchanged.
constexpr const char* PlanetPatterns[] = {
    "SSLLL", "LLLSS", "LLSLS", "LLSSL", "LSLLS", "LSLSL", "LSSLL", "SLLLS", "SLLSL", "SLSLL",
};
static_assert(std::size(PostnetPatterns) == std::char_traits<char>::length(Digits));
static_assert(std::size(PlanetPatterns) == std::char_traits<char>::length(Digits));

constexpr const char* FrameBar = "L";
constexpr std::size_t MaxDigits = 90;
// The frame bars, five letters for every digit and for the check digit, and
// the terminator: 458 for 90 digits, so every accepted length fits.
constexpr std::size_t BarCapacity = 2 + 5 * (MaxDigits + 1) + 1;

// Every bar has its lower half; only a tall one has the upper. Every module of
// both rows is written, so an earlier symbol leaves nothing behind.
void WriteHeightModulatedRows(Workspace& workspace, const char* bars) {
    const int count = static_cast<int>(std::strlen(bars));
    char* upper = workspace.EncodedData[0];
    char* lower = workspace.EncodedData[1];
    for (int k = 0; k < count; ++k) {
        const int x = 2 * k;
        upper[x] = bars[k] == 'L' ? '1' : '0';
        lower[x] = '1';
        if (k + 1 < count) {
            upper[x + 1] = '0';
            lower[x + 1] = '0';
        }
    }
    EndDirectRows(workspace, 2, 2 * count - 1);
}

int EncodeHeightModulated(Workspace& workspace, const char* text, const char* const* patterns) {
    if (std::strlen(text) > MaxDigits) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset(Digits, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }
    char bars[BarCapacity] = "";
    AppendText(bars, FrameBar);
    int sum = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        AppendPattern(Digits, patterns, *c, bars);
        sum += DigitValue(*c);
    }
    AppendText(bars, patterns[(10 - sum % 10) % 10]);
    AppendText(bars, FrameBar);

    WriteHeightModulatedRows(workspace, bars);
    CopyText(workspace.CodedText, "");
    return ResultOk;
}

}  // namespace

int EncodePostnet(Workspace& workspace, char* text) { return EncodeHeightModulated(workspace, text, PostnetPatterns); }

int EncodePlanet(Workspace& workspace, char* text) { return EncodeHeightModulated(workspace, text, PlanetPatterns); }

}  // namespace kestrova
