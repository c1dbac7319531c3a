// Code 16K: the Code 128 set choice laid out in rows of five symbol characters,
// with a mode character in front, pads and two check characters at the end.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "symbologies/code128.h"
#include "symbologies/encoders.h"

namespace kestrova {

namespace {

constexpr int Code16KTextLimit = 157;
constexpr int EstimateLimit = 77;
constexpr int Pad = 106;
constexpr int CharactersPerRow = 5;
constexpr int CheckCharacters = 2;
constexpr int RowModules = 70;
// The first value's formula and the row layout need two rows at least.
constexpr int FewestRows = 2;

// Symbol characters 0 to 105 are those of Code 128; 106 is the pad.
struct Code16KPatternTable {
    const char* operator[](int value) const { return value == Pad ? "211133" : Code128Patterns[value]; }
};
constexpr Code16KPatternTable Code16KPatterns;

// Row r starts and stops with pattern r: a symbol has at most eight rows.
constexpr const char* Code16KStartStop[] = {"3211", "2221", "2122", "1411", "1132", "1231", "1114", "3112"};
static_assert(std::size(Code16KStartStop) == MaxRows);

// Start, the one-module bar after it, five symbol characters and stop.
constexpr int RowPatternLength = 4 + 1 + CharactersPerRow * 6 + 4;

enum Mode : int { ModeA = 0, ModeB = 1, ModeC = 2, ModeBThenC = 5, ModeTwoBThenC = 6 };

// A set C run must hold an even number of digits. An odd first run gives its
// first digit to a new set B run in front of it, which mode 5 then covers.
void EvenOutSetCRuns(Code128Runs& runs) {
    if (runs[0].Set == SetC && runs[0].Length % 2 != 0 && runs.Count < RunTableSize) {
        for (int i = runs.Count; i > 0; --i) runs[i] = runs[i - 1];
        runs[0] = {1, AOrB, SetB};
        --runs[1].Length;
        ++runs.Count;
    }
    EvenOutLaterSetCRuns(runs);
}

// Modes 5 and 6 stand for one or two set B data characters before set C. A
// character there that needs an FNC4 is more than one symbol character, which
// those modes cannot express, so such a text starts in mode 1 and changes to
// set C explicitly.
Mode ChooseMode(const Code128Runs& runs, const std::int32_t* setRow, const Code128Extended* marks, int length) {
    auto plainB = [&](int i) { return setRow[i] == SetB && marks[i] == Plain; };
    if (length >= 2 && plainB(0) && setRow[1] == SetC) return ModeBThenC;
    if (length >= 3 && plainB(0) && plainB(1) && setRow[2] == SetC) return ModeTwoBThenC;
    // The one empty run of an empty text is set B.
    const Code128Set firstSet = runs[0].Set;
    return firstSet == SetA ? ModeA : firstSet == SetB ? ModeB : ModeC;
}

// The character whose change to set C the mode stands for.
int ImpliedSetCAt(Mode mode) {
    return mode == ModeBThenC ? 1 : mode == ModeTwoBThenC ? 2 : NoImpliedSetC;
}

void AppendCheckValues(Code128Values& values) {
    int count = values.Count;
    int first = 0, second = 0;
    for (int i = 0; i < count; ++i) {
        first = (first + (i + 2) * values.Values[i]) % 107;
        second = (second + (i + 1) * values.Values[i]) % 107;
    }
    second = (first * (count + 1) + second) % 107;
    values.Add(first);
    values.Add(second);
}

void WriteRows(Workspace& workspace, const Code128Values& values, int rows) {
    for (int r = 0; r < rows; ++r) {
        char pattern[RowPatternLength + 1] = "";
        AppendText(pattern, Code16KStartStop[r]);
        AppendText(pattern, "1");
        for (int k = 0; k < CharactersPerRow; ++k) {
            AppendText(pattern, Code16KPatterns[values.Values[CharactersPerRow * r + k]]);
        }
        AppendText(pattern, Code16KStartStop[r]);
        // ExpandPattern fills the row at Rows, so each row is written at its own index.
        workspace.Rows = r;
        ExpandPattern(workspace, pattern);
    }
    EndDirectRows(workspace, rows, RowModules);
}

}  // namespace

int EncodeCode16K(Workspace& workspace, char* text) {
    int length = static_cast<int>(strnlen(text, Code16KTextLimit + 1));
    if (length > Code16KTextLimit) return Fail(workspace, ResultInvalidInput, "error: input too long");

    Code128Extended marks[Code16KTextLimit];
    MarkExtended(text, length, marks);
    Code128Runs runs;
    CutRuns(text, length, false, runs);
    AssignRunSets(runs);
    EvenOutSetCRuns(runs);
    std::int32_t setRow[Code16KTextLimit];
    FillSetRow(runs, setRow);
    Mode mode = ChooseMode(runs, setRow, marks, length);
    int impliedSetCAt = ImpliedSetCAt(mode);
    double estimate = SymbolLengthEstimate(setRow, marks, length) - (impliedSetCAt != NoImpliedSetC ? 1 : 0);
    if (estimate > EstimateLimit) return Fail(workspace, ResultBadLength, "error: input too long");

    Code128Values values;
    values.Add(0);  // the first value, once the row count is known
    EmitCode128Characters(text, length, setRow, marks, impliedSetCAt, values);
    // The estimate counts these values exactly except where a shift that the
    // current set cannot take was replaced or left out, so the rows are
    // counted from the values themselves.
    int rows = std::max(FewestRows, (values.Count + CheckCharacters + CharactersPerRow - 1) / CharactersPerRow);
    if (values.Overflow || rows > MaxRows) return Fail(workspace, ResultBadLength, "error: input too long");

    values.Values[0] = 7 * (rows - 2) + mode;
    while (values.Count + CheckCharacters < rows * CharactersPerRow) values.Add(Pad);
    AppendCheckValues(values);
    WriteRows(workspace, values, rows);
    return ResultOk;
}

}  // namespace kestrova
