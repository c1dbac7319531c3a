// Codabar: the caller writes the start and stop letters; every character,
// those included, is drawn from one table.
#include <cstring>
#include <iterator>
#include <string>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

constexpr const char* CodabarCharset = "0123456789-$:/.+ABCD";

// Bar, space, bar, space, bar, space, bar ('1' narrow, '2' wide), then the
// narrow gap after the character.
constexpr const char* CodabarPatterns[] = {
    "11111221", "11112211", "11121121", "22111111", "11211211",  // 0 to 4
    "21111211", "12111121", "12112111", "12211111", "21121111",  // 5 to 9
    "11122111", "11221111", "21112121", "21211121", "21212111",  // - $ : / .
    "11212121", "11221211", "12121121", "11121221", "11122211",  // + A B C D
};

static_assert(std::size(CodabarPatterns) == std::char_traits<char>::length(CodabarCharset));

// 60 characters need at most 480 widths and 660 modules: both fit a row.
constexpr int CodabarMaxCharacters = 60;

constexpr const char* InvalidCharacters = "error: invalid characters in data";

bool IsStartStop(char c) { return c >= 'A' && c <= 'D'; }

}  // namespace

int EncodeCodabar(Workspace& workspace, char* text) {
    int length = static_cast<int>(strnlen(text, CodabarMaxCharacters + 1));
    if (length > CodabarMaxCharacters) return Fail(workspace, ResultBadLength, "error: input too long");
    UpperInPlace(text);
    if (CheckCharset(CodabarCharset, text) != ResultOk) return Fail(workspace, ResultBadCharacters, InvalidCharacters);
    if (length == 0 || !IsStartStop(text[0]) || !IsStartStop(text[length - 1])) {
        return Fail(workspace, ResultInvalidInput, InvalidCharacters);
    }
    char pattern[MaxRowModules] = "";
    for (const char* c = text; *c != '\0'; ++c) AppendPattern(CodabarCharset, CodabarPatterns, *c, pattern);
    ExpandPattern(workspace, pattern);
    if (text != workspace.CodedText) CopyText(workspace.CodedText, text);
    return ResultOk;
}

}  // namespace kestrova
