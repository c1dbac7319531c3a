/*
 * Turns a text into one row of Code 128 bars, with SSCC-18 and GS1-128 as variants. A GS1-128 text
 * that opens with a bracket is parsed into element strings and encoded by a shortest-path search.
 * Other input takes a rule-based route: mark the extended bytes, cut the text into runs, give each
 * run a set, even out the digit runs, spread the sets over the characters and emit values. These
 * steps rework one run table in place, so their order matters. Both routes fill a Code128Values
 * list, which WriteRow closes with check and stop. Code 16K shares the run and emit functions.
 */
#include "symbologies/code128.h"
#include "core/symbology_codes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "symbologies/encoders.h"
#include "symbologies/gs1.h"

namespace kestrova {

// Symbol characters 0 to 105 (six elements, 11 modules) and the stop, 106.
const char* const Code128Patterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",  //   0
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",  //  10
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  //  20
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",  //  30
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",  //  40
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",  //  50
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",  //  60
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",  //  70
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",  //  80
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",  //  90
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",                               // 100
};

namespace {

constexpr int Shift = 98;
constexpr int CodeC = 99;
constexpr int CodeB = 100;
constexpr int CodeA = 101;
constexpr int Fnc1 = 102;
// The starts for sets B and C follow as 104 and 105, in the order of SetA, SetB and SetC, so a
// start value can be computed from the set.
constexpr int StartA = 103;
constexpr int Stop = 106;

// Eleven modules per symbol character, thirteen for the stop: the most
// characters, start and check included, that fit one row.
constexpr int MaxSymbolCharacters = (MaxRowModules - 13) / 11;

constexpr bool IsShift(std::int32_t set) { return set == ShiftA || set == ShiftB; }
// Whatever is not set A or B counts as set C, so a shift must be resolved to its target set before
// the call.
constexpr int CodeChangeTo(std::int32_t set) { return set == SetA ? CodeA : set == SetB ? CodeB : CodeC; }
// FNC4 has no value of its own: it is the change code of the set that is already current. The
// argument must therefore be the current set, and not set C, where 100 means a change to set B.
constexpr int Fnc4In(std::int32_t set) { return set == SetA ? CodeA : CodeB; }

void Code128ValueA(unsigned char c, Code128Values& values) { values.Add(Code128ValueInSetA(c)); }
void Code128ValueB(unsigned char c, Code128Values& values) { values.Add(Code128ValueInSetB(c)); }
void Code128ValueC(char first, char second, Code128Values& values) {
    values.Add(10 * DigitValue(first) + DigitValue(second));
}

// A set C run must hold an even number of digits. An odd first run gives its
// last digit to the run after it (or to a new set B run).
void EvenOutSetCRuns(Code128Runs& runs) {
    // Alone, "12345" becomes "1234" in set C and "5" in a new set B run. A following run can take
    // the digit even if it is a shift, since digits exist in sets A and B alike. It is not itself
    // set C, because MergeRuns has joined equal neighbours, so its parity does not matter.
    if (runs[0].Set == SetC && runs[0].Length % 2 != 0) {
        if (runs.Count == 1) {
            runs[1] = {0, AOrB, SetB};
            runs.Count = 2;
        }
        --runs[0].Length;
        ++runs[1].Length;
    }
    EvenOutLaterSetCRuns(runs);
}

// For GS1-128 with an SSCC-18: "00", the 17 digits and their modulo-10 check
// digit, weights 3 and 1 from the first digit.
void BuildSscc(const char* digits17, char* out) {
    out[0] = '0';
    out[1] = '0';
    std::memcpy(out + 2, digits17, 17);
    int sum = 0;
    // The two leading zeros add nothing to the sum, and the first real digit sits at index 2, so
    // even indexes carry weight 3. Seventeen ones give 9 * 3 + 8 = 35 and the check digit 5. The
    // outer modulo turns 10 into 0 when the sum is a multiple of ten.
    for (int i = 0; i < 19; ++i) sum += (i % 2 == 0 ? 3 : 1) * DigitValue(out[i]);
    out[19] = DigitChar((10 - sum % 10) % 10);
    out[20] = '\0';
}

}  // namespace

Code128Class ClassifyCode128Char(unsigned char c) {
    unsigned char low = c & 0x7F;
    if (low < 32) return AOnly;
    if (low >= 96) return BOnly;
    // The test is on the whole byte, not its low seven bits: 0xB5 has the low bits of '5' but is
    // classed AOrB. That keeps extended bytes out of set C, which has no FNC4.
    if (c >= '0' && c <= '9') return Digit;
    return AOrB;
}

int Code128ValueInSetA(unsigned char c) {
    int low = c & 0x7F;
    // Control characters follow the printable ones in set A: byte 10 gives 74 and 'A' gives 33.
    // Low values of 96 and above do not belong to set A and must not be passed.
    return low < 32 ? low + 64 : low - 32;
}

// 'a' gives 65. A control character would give a negative value, so the caller has to send those
// to set A.
int Code128ValueInSetB(unsigned char c) { return (c & 0x7F) - 32; }

void MarkExtended(const char* text, int length, Code128Extended* marks) {
    for (int i = 0; i < length; ++i) marks[i] = static_cast<unsigned char>(text[i]) >= 128 ? Single : Plain;
    for (int start = 0; start < length;) {
        if (marks[start] != Single) {
            ++start;
            continue;
        }
        int end = start;
        while (end < length && marks[end] == Single) ++end;
        int n = end - start;
        // A latch costs two FNC4s to open and two to close, against one FNC4 for each single byte.
        // Four bytes inside the text would only break even, so five are needed. At the end of the
        // text nothing has to be closed, and three bytes already save one.
        if (n >= 5 || (n >= 3 && end == length)) {
            for (int i = start; i < end; ++i) marks[i] = Latched;
        }
        start = end;
    }
}

void CutRuns(const char* text, int length, bool digitsAsAOrB, Code128Runs& runs) {
    auto classOf = [&](int i) {
        Code128Class cls = ClassifyCode128Char(static_cast<unsigned char>(text[i]));
        // Without the Digit class no run can be given set C, which is how Code128NoSetC is carried
        // out.
        return digitsAsAOrB && cls == Digit ? AOrB : cls;
    };
    runs.Count = 0;
    if (length == 0) {
        runs[runs.Count++] = {0, AOrB};
        return;
    }
    // A text within Code128TextLimit makes at most 160 runs, so the table of 170 is not filled and
    // still has room for the run that evening out may add.
    for (int i = 0; i < length && runs.Count < RunTableSize; ++i) {
        Code128Class cls = classOf(i);
        if (runs.Count > 0 && runs[runs.Count - 1].Class == cls) {
            ++runs[runs.Count - 1].Length;
        } else {
            runs[runs.Count++] = {1, cls};
        }
    }
}

// Works from left to right, because each choice depends on the set already given to the run
// before. In "ab", one control character, "cd", the runs become set B, ShiftA and set B; two
// control characters in the middle would switch to set A instead.
void AssignRunSets(Code128Runs& runs) {
    for (int i = 0; i < runs.Count; ++i) {
        Code128Run& run = runs[i];
        // The run after this one has its class still; the one before, its set.
        const bool nextOnlyInA = i + 1 < runs.Count && runs[i + 1].Class == AOnly;
        const Code128Set previous = i > 0 ? runs[i - 1].Set : SetNone;
        const Code128Set byNeighbours = nextOnlyInA ? SetA : SetB;
        switch (run.Class) {
            case Digit:
                // Fewer than four digits are not worth a change to set C and are treated like
                // characters that both sets A and B hold.
                if (run.Length >= 4) {
                    run.Set = SetC;
                    break;
                }
                [[fallthrough]];
            case AOrB:
                // After a shift or a set C run there is no set A or B to carry on with, so the
                // choice falls to the run that follows.
                if (i > 0 && (previous == SetA || previous == SetB)) {
                    run.Set = previous;
                } else {
                    run.Set = byNeighbours;
                }
                break;
            case AOnly:
                // The first run gets a real set even if it is one character long, because the
                // start character is derived from it and cannot express a shift.
                run.Set = i == 0 || run.Length >= 2 || previous == SetA ? SetA : ShiftA;
                break;
            case BOnly:
                run.Set = i == 0 || run.Length >= 2 || previous == SetB ? SetB : ShiftB;
                break;
        }
    }
    MergeRuns(runs);
}

void MergeRuns(Code128Runs& runs) {
    int i = 1;
    while (i < runs.Count) {
        if (runs[i].Set == runs[i - 1].Set) {
            runs[i - 1].Length += runs[i].Length;
            // The next run slides into position i, so i stays put and the same position is
            // compared again. Class keeps the value of the first run merged and no longer
            // describes the whole run.
            for (int j = i; j + 1 < runs.Count; ++j) runs[j] = runs[j + 1];
            --runs.Count;
        } else {
            ++i;
        }
    }
}

void FillSetRow(const Code128Runs& runs, std::int32_t* setRow) {
    int m = 0;
    for (int i = 0; i < runs.Count; ++i) {
        // Evening out only moves digits between neighbours, so the lengths still add up to the
        // text length, which setRow must be able to hold.
        for (int k = 0; k < runs[i].Length; ++k) setRow[m++] = runs[i].Set;
    }
}

void EvenOutLaterSetCRuns(Code128Runs& runs) {
    for (int i = 1; i < runs.Count; ++i) {
        // "ab12345" starts as two characters in set B and five in set C, and ends as "ab1" and
        // "2345". The run before is not set C once the runs are merged, so taking a digit cannot
        // make another pair run odd.
        if (runs[i].Set == SetC && runs[i].Length % 2 != 0) {
            --runs[i].Length;
            ++runs[i - 1].Length;
        }
    }
}

double SymbolLengthEstimate(const std::int32_t* setRow, const Code128Extended* marks, int length) {
    double estimate = 0;
    std::int32_t current = SetNone;
    for (int m = 0; m < length; ++m) {
        std::int32_t mark = setRow[m];
        if (IsShift(mark)) estimate += 1;
        if (marks[m] == Single) estimate += 1;
        // The first character always differs from SetNone, which is how the start character is
        // counted. "ab12345" comes to 1 for the start, 3 for "ab1", 1 for the change and 2 for the
        // digits, 7 in all. A shift leaves the current set as it was.
        if (!IsShift(mark) && mark != current) {
            estimate += 1;
            current = mark;
        }
        bool latched = marks[m] == Latched;
        bool previousLatched = m > 0 && marks[m - 1] == Latched;
        if (latched != previousLatched) estimate += 2;
        estimate += mark == SetC ? 0.5 : 1;
    }
    return estimate;
}

void Code128Values::Add(int value) {
    if (Count < RunTableSize) {
        Values[Count++] = value;
    } else {
        Overflow = true;
    }
}

// Where the set rules ask for what the current set cannot take, a valid
// equivalent is emitted: a shift or FNC4 while in set C latches to the shifted
// character's set first (set C has neither), a shift into the set already
// current is left out, and an FNC4 latch that ends where set C begins is closed
// before the change to set C.
std::int32_t EmitCode128Characters(const char* text, int length, const std::int32_t* setRow,
                                   const Code128Extended* marks, int impliedSetCAt, Code128Values& values) {
    if (length == 0) return SetNone;
    std::int32_t current = setRow[0];
    // The loop finds latch boundaries by comparing with the character before, which the first
    // character lacks, so its opening pair is added here.
    if (marks[0] == Latched) {
        values.Add(Fnc4In(current));
        values.Add(Fnc4In(current));
    }
    for (int m = 0; m < length;) {
        std::int32_t mark = setRow[m];
        bool shifted = IsShift(mark);
        std::int32_t target = mark == ShiftA ? SetA : mark == ShiftB ? SetB : mark;
        bool latchBoundary = m > 0 && (marks[m] == Latched) != (marks[m - 1] == Latched);
        if (m > 0 && !shifted && mark != current) {
            // Set C characters are plain digits, so a boundary here is the end of a latch. The
            // closing pair has to be written while set A or B is still current; clearing the flag
            // stops it from being written again below.
            if (latchBoundary && mark == SetC) {
                values.Add(Fnc4In(current));
                values.Add(Fnc4In(current));
                latchBoundary = false;
            }
            if (m != impliedSetCAt) values.Add(CodeChangeTo(mark));
            current = mark;
        }
        // With "1234", a line feed and "5678", the line feed is marked ShiftA but emitted as CodeA
        // and 74, and the next pair then needs a CodeC. That is one value more than the estimate
        // counts.
        if (shifted && current == SetC) {
            values.Add(CodeChangeTo(target));
            current = target;
        }
        if (latchBoundary) {
            values.Add(Fnc4In(current));
            values.Add(Fnc4In(current));
        }
        // The FNC4 goes before any shift and takes its value from the current set, not from the
        // set shifted to.
        if (marks[m] == Single) values.Add(Fnc4In(current));
        if (shifted && target != current) values.Add(Shift);

        auto c = static_cast<unsigned char>(text[m]);
        if (target == SetC) {
            // Reads two characters at once, which relies on every set C run having been made even;
            // an odd run would pull in a character from beyond it.
            Code128ValueC(text[m], text[m + 1], values);
            m += 2;
        } else {
            if (target == SetA) {
                Code128ValueA(c, values);
            } else {
                Code128ValueB(c, values);
            }
            ++m;
        }
    }
    return current;
}

namespace {

// The symbol's row: the values so far, the modulo-103 check character and
// the stop, expanded into the record.
void WriteRow(Workspace& workspace, Code128Values& values) {
    int check = values.Values[0];
    // The start has weight 1, as has the first value after it, and the weights then rise by one.
    // Values 104, 33 and 34 give 104 + 33 + 68 = 205, so the check is 102. It must be computed
    // before check and stop join the list.
    for (int i = 1; i < values.Count; ++i) check = (check + values.Values[i] * i) % 103;
    values.Add(check);
    values.Add(Stop);

    char pattern[MaxRowModules];
    pattern[0] = '\0';
    for (int i = 0; i < values.Count; ++i) AppendText(pattern, Code128Patterns[values.Values[i]]);
    ExpandPattern(workspace, pattern);
}

// The fewest symbol characters for GS1 data (characters of sets A and B,
// digits, and separators that stand for FNC1): a shortest path over the
// sets A, B and C, each start, change, shift, digit pair and FNC1 a symbol
// character. The values from the start character on, FNC1 first.
void ShortestGs1Values(const std::string& data, Code128Values& values) {
    enum { A, B, C, Sets };
    constexpr int Unreached = 1 << 20;
    const int n = static_cast<int>(data.size());
    // The bound on i lets the pair test look one past the last character.
    const auto digit = [&](int i) { return i < n && data[static_cast<std::size_t>(i)] >= '0' && data[static_cast<std::size_t>(i)] <= '9'; };
    const auto separator = [&](int i) { return data[static_cast<std::size_t>(i)] == gs1::Separator; };
    const auto inSet = [&](int set, int i) {
        const auto c = static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
        return set == A ? c >= 0x20 && c < 0x60 : c >= 0x20 && c < 0x80;
    };
    // How a state was reached: from which set at which position, and the step.
    enum Step : std::uint8_t { Begin, Change, Separator, Character, Shifted, Pair };
    struct Node {
        int Cost = Unreached;
        std::uint8_t FromSet = 0;
        Step How = Begin;
    };
    // Entry i describes the cheapest way to have encoded the first i characters and be left in
    // each set. Every start costs 2, for the start character and the FNC1 after it.
    std::vector<std::array<Node, Sets>> nodes(static_cast<std::size_t>(n + 1));
    for (int set = 0; set < Sets; ++set) nodes[0][static_cast<std::size_t>(set)] = {2, static_cast<std::uint8_t>(set), Begin};
    const auto offer = [&](int i, int set, int cost, int from, Step how) {
        Node& node = nodes[static_cast<std::size_t>(i)][static_cast<std::size_t>(set)];
        // Only a strictly lower cost replaces a node, so on a tie the way offered first stays.
        if (cost < node.Cost) node = {cost, static_cast<std::uint8_t>(from), how};
    };
    for (int i = 0; i <= n; ++i) {
        // A change of set at this position; two changes are never cheaper than one.
        const std::array<Node, Sets> before = nodes[static_cast<std::size_t>(i)];
        // Costs are read from the copy, so a change just made at this position cannot feed another
        // one.
        for (int from = 0; from < Sets; ++from) {
            for (int to = 0; to < Sets; ++to) {
                if (from != to) offer(i, to, before[static_cast<std::size_t>(from)].Cost + 1, from, Change);
            }
        }
        if (i == n) break;
        for (int set = 0; set < Sets; ++set) {
            const int cost = nodes[static_cast<std::size_t>(i)][static_cast<std::size_t>(set)].Cost;
            if (cost >= Unreached) continue;
            if (separator(i)) {
                // FNC1 has the same value in all three sets, so a separator needs no change of
                // set, but it does split a digit pair.
                offer(i + 1, set, cost + 1, set, Separator);
            } else if (set == C) {
                if (digit(i) && digit(i + 1)) offer(i + 2, C, cost + 1, C, Pair);
            } else if (inSet(set, i)) {
                offer(i + 1, set, cost + 1, set, Character);
            } else {
                // A shift adds one symbol character and leaves the set as it was. Set C has no
                // such step: a character it cannot pair has to wait for a change of set.
                offer(i + 1, set, cost + 2, set, Shifted);
            }
        }
    }
    // Back from the cheapest end, then forwards.
    int set = 0;
    // For "10123" all three sets end at cost 6, and set A wins as the first. The path is start C,
    // FNC1, 10, 12, change to A and '3', which gives 105, 102, 10, 12, 101, 19.
    for (int s = 1; s < Sets; ++s) {
        if (nodes[static_cast<std::size_t>(n)][static_cast<std::size_t>(s)].Cost <
            nodes[static_cast<std::size_t>(n)][static_cast<std::size_t>(set)].Cost) {
            set = s;
        }
    }
    struct Taken {
        int Position, Set;
        Step How;
    };
    std::vector<Taken> path;
    for (int i = n;;) {
        const Node& node = nodes[static_cast<std::size_t>(i)][static_cast<std::size_t>(set)];
        // Position is where the step ends, so its character is at Position - 1 and a pair begins
        // at Position - 2. A change consumes nothing and keeps i.
        path.push_back({i, set, node.How});
        if (node.How == Begin) break;
        if (node.How == Separator || node.How == Character || node.How == Shifted) --i;
        if (node.How == Pair) i -= 2;
        set = node.FromSet;
    }
    const int startValue[Sets] = {StartA, StartA + 1, StartA + 2};
    const int changeValue[Sets] = {CodeA, CodeB, CodeC};
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        const auto c = [&](int i) { return static_cast<unsigned char>(data[static_cast<std::size_t>(i)]); };
        switch (step->How) {
            case Begin:
                values.Add(startValue[step->Set]);
                values.Add(Fnc1);
                break;
            case Change: values.Add(changeValue[step->Set]); break;
            case Separator: values.Add(Fnc1); break;
            case Character:
                values.Add(step->Set == A ? Code128ValueInSetA(c(step->Position - 1)) : Code128ValueInSetB(c(step->Position - 1)));
                break;
            case Shifted:
                values.Add(Shift);
                // The step's set is the one that stays current, so the character takes its value
                // from the other set.
                values.Add(step->Set == A ? Code128ValueInSetB(c(step->Position - 1)) : Code128ValueInSetA(c(step->Position - 1)));
                break;
            case Pair:
                Code128ValueC(data[static_cast<std::size_t>(step->Position - 2)], data[static_cast<std::size_t>(step->Position - 1)],
                              values);
                break;
        }
    }
}

// GS1 element strings: the fewest symbol characters over the whole data,
// FNC1 first and in place of each separator, and the caption shows the AIs
// in brackets.
int EncodeGs1_128(Workspace& workspace, const char* text) {
    const gs1::ElementStrings strings = gs1::ReadElementStrings(text);
    if (!strings.Error.empty()) return Fail(workspace, strings.Result, strings.Error.c_str());
    const std::string& data = strings.Data;
    // GS1's own bound: 48 characters of element strings in one symbol.
    if (data.size() - static_cast<std::size_t>(std::count(data.begin(), data.end(), gs1::Separator)) > 48) {
        return Fail(workspace, ResultBadLength, "error: GS1-128 holds 48 characters of element strings at most");
    }
    Code128Values values;
    ShortestGs1Values(data, values);
    // The one added is the check character, still to come; the stop is already allowed for in
    // MaxSymbolCharacters.
    if (values.Overflow || values.Count + 1 > MaxSymbolCharacters) {
        return Fail(workspace, ResultBadLength, "error: input too long");
    }
    WriteRow(workspace, values);
    CopyText(workspace.CodedText, strings.Caption.c_str());
    return ResultOk;
}

}  // namespace

int EncodeCode128(Workspace& workspace, char* text) {
    int length = static_cast<int>(strnlen(text, Code128TextLimit + 1));
    // The arrays below hold Code128TextLimit entries, so this bound has to come before they are
    // filled.
    if (length > Code128TextLimit) return Fail(workspace, ResultBadLength, "error: input too long");
    if (workspace.Symbology == symbology::Gs1_128 && text[0] == '(') return EncodeGs1_128(workspace, text);

    char sscc[21];
    const char* data = text;
    if (workspace.Symbology == symbology::Sscc18) {
        if (CheckCharset("0123456789", text) != ResultOk) {
            return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
        }
        if (length != 17) return Fail(workspace, ResultBadLength, "error: input wrong length");
        BuildSscc(text, sscc);
        CopyText(workspace.CodedText, sscc);
        // From here on the 20 built digits are encoded instead of the text. They make ten set C
        // pairs, which with start, FNC1 and check are 13 characters, or 156 modules with the stop.
        data = sscc;
        length = 20;
    }
    if (length == 0) return Fail(workspace, ResultBadLength, "error: no input data");

    Code128Extended marks[Code128TextLimit];
    MarkExtended(data, length, marks);
    Code128Runs runs;
    CutRuns(data, length, workspace.Symbology == symbology::Code128NoSetC, runs);
    AssignRunSets(runs);
    EvenOutSetCRuns(runs);
    std::int32_t setRow[Code128TextLimit];
    FillSetRow(runs, setRow);
    // 158 digits come to 1 + 79 = 80 and pass, while 160 digits come to 81 and are refused.
    if (SymbolLengthEstimate(setRow, marks, length) > 80) {
        return Fail(workspace, ResultBadLength, "error: input too long");
    }

    Code128Values values;
    // The set constants are consecutive, so set C gives 103 + 2 = 105.
    values.Add(StartA + (setRow[0] - SetA));
    if (workspace.Symbology == symbology::Gs1_128 || workspace.Symbology == symbology::Sscc18) values.Add(Fnc1);
    EmitCode128Characters(data, length, setRow, marks, NoImpliedSetC, values);
    // The estimate undercounts the set changes that the substitutes for
    // impossible shifts need, so the row itself is the final bound.
    if (values.Overflow || values.Count + 1 > MaxSymbolCharacters) {
        return Fail(workspace, ResultBadLength, "error: input too long");
    }

    WriteRow(workspace, values);
    return ResultOk;
}

}  // namespace kestrova
