// RM4SCC: four four-state bars per character and a check character from the
// characters' rows and columns.
#include <cstring>
#include <iterator>
#include <string>

#include "symbologies/encoders.h"
#include "symbologies/postal.h"

namespace kestrova {

namespace {

constexpr const char* Rm4sccCharset = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The row (1 to 6, one table row each) sets the two ascenders, the column the
// two descenders, by the same rule: 1 bars 3 and 4, 2 bars 2 and 4, 3 bars 2
// and 3, 4 bars 1 and 4, 5 bars 1 and 3, 6 bars 1 and 2.
constexpr const char* Rm4sccPatterns[] = {
    "3300", "3210", "3201", "2310", "2301", "2211",  // 0 1 2 3 4 5
    "3120", "3030", "3021", "2130", "2121", "2031",  // 6 7 8 9 A B
    "3102", "3012", "3003", "2112", "2103", "2013",  // C D E F G H
    "1320", "1230", "1221", "0330", "0321", "0231",  // I J K L M N
    "1302", "1212", "1203", "0312", "0303", "0213",  // O P Q R S T
    "1122", "1032", "1023", "0132", "0123", "0033",  // U V W X Y Z
};
static_assert(std::size(Rm4sccPatterns) == std::char_traits<char>::length(Rm4sccCharset));

constexpr std::size_t MaxCharacters = 120;
constexpr const char* StartBar = "1";
constexpr const char* StopBar = "0";
// Start, four bars for every character and for the check character, stop and
// the terminator: 487 for 120 characters, so every accepted length fits.
constexpr std::size_t BarCapacity = 1 + 4 * (MaxCharacters + 1) + 1 + 1;

}  // namespace

int EncodeRm4scc(Workspace& workspace, char* text) {
    UpperInPlace(text);
    if (std::strlen(text) > MaxCharacters) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset(Rm4sccCharset, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }

    char bars[BarCapacity] = "";
    AppendText(bars, StartBar);
    // Rows and columns of 6 count as 0 in the sums.
    int rowSum = 0;
    int columnSum = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const int position = CharIndex(Rm4sccCharset, *c);
        AppendText(bars, Rm4sccPatterns[position]);
        rowSum += (position / 6 + 1) % 6;
        columnSum += (position % 6 + 1) % 6;
    }
    const int checkRow = rowSum % 6 == 0 ? 6 : rowSum % 6;
    const int checkColumn = columnSum % 6 == 0 ? 6 : columnSum % 6;
    AppendText(bars, Rm4sccPatterns[6 * (checkRow - 1) + checkColumn - 1]);
    AppendText(bars, StopBar);

    WriteFourStateRows(workspace, bars);
    CopyText(workspace.CodedText, "");
    return ResultOk;
}

}  // namespace kestrova
