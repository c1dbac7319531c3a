// Flattermarken and FIM: marks without a caption. Flattermarken places one
// thin bar per digit inside a nine-module field; a FIM is one of the four
// facing identification marks A to D of letter mail.
#include <cstring>
#include <iterator>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

constexpr const char* Digits = "0123456789";

// Digit d from 1 to 9 is a bar at place d - 1 of the field, 0 an empty field.
// A '0' is a bar of no width; every entry has an even number of elements, so
// it ends on a space and the next one starts on a bar.
constexpr const char* FlattermarkenPatterns[] = {
    "0504", "18", "0117", "0216", "0315", "0414", "0513", "0612", "0711", "0810",
};
static_assert(std::size(FlattermarkenPatterns) == 10);

constexpr int FlattermarkenMaxDigits = 90;

constexpr const char* FimLetters = "ABCD";
constexpr const char* FimPatterns[] = {"22122", "1121211", "2111112", "31113"};
static_assert(std::size(FimPatterns) == 4);

}  // namespace

int EncodeFlattermarken(Workspace& workspace, char* text) {
    if (strnlen(text, FlattermarkenMaxDigits + 1) > FlattermarkenMaxDigits) {
        return Fail(workspace, ResultBadLength, "error: input too long");
    }
    if (CheckCharset(Digits, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }
    char pattern[MaxRowModules] = "";
    for (const char* c = text; *c != '\0'; ++c) AppendPattern(Digits, FlattermarkenPatterns, *c, pattern);
    ExpandPattern(workspace, pattern);
    workspace.CodedText[0] = '\0';
    return ResultOk;
}

int EncodeFim(Workspace& workspace, char* text) {
    UpperInPlace(text);
    if (strnlen(text, 2) > 1) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset(FimLetters, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }
    char pattern[12] = "";
    AppendPattern(FimLetters, FimPatterns, text[0], pattern);
    ExpandPattern(workspace, pattern);
    workspace.CodedText[0] = '\0';
    return ResultOk;
}

}  // namespace kestrova
