// Code set choice of the Code 128 family, shared with Code 16K: the
// character classes, the run table and the rules that give each run a set.
#pragma once

#include <cstdint>

#include "core/workspace.h"

namespace kestrova {

enum Code128Class : std::int32_t { AOnly = 1, AOrB, Digit, BOnly };

// Run outcomes: the set a run is encoded in, or a shift for it.
enum Code128Set : std::int32_t { SetNone = 0, SetA = 11, SetB, SetC, ShiftA, ShiftB };

enum Code128Extended : char { Plain, Single, Latched };

struct Code128Run {
    std::int32_t Length;
    Code128Class Class;       // what its characters are
    Code128Set Set = SetNone;  // how it is encoded, once AssignRunSets has run
};

// Width patterns of the Code 128 values 0 to 106 (106 is the stop).
extern const char* const Code128Patterns[107];

inline constexpr int RunTableSize = 170;

// The runs of one text, which the encoder of Code 128 or Code 16K keeps on
// its own stack while it chooses the sets.
struct Code128Runs {
    Code128Run Runs[RunTableSize];
    int Count = 0;

    Code128Run& operator[](int i) { return Runs[i]; }
    const Code128Run& operator[](int i) const { return Runs[i]; }
};

Code128Class ClassifyCode128Char(unsigned char c);

// Marks every byte of 128 or above single, then latches whole stretches of
// such bytes: five or more, or three or more that end the text.
void MarkExtended(const char* text, int length, Code128Extended* marks);

// Cuts the text into maximal runs of one class; an empty text gives one
// empty run.
void CutRuns(const char* text, int length, bool digitsAsAOrB, Code128Runs& runs);

// Gives every run its set, from its class and its neighbours, then merges
// the runs of one set.
void AssignRunSets(Code128Runs& runs);
void MergeRuns(Code128Runs& runs);

// Every set C run after the first that holds an odd number of digits gives its
// first digit to the run before it.
void EvenOutLaterSetCRuns(Code128Runs& runs);

// The outcome of every character, run by run.
void FillSetRow(const Code128Runs& runs, std::int32_t* setRow);

// Symbol characters the text needs, start included; FNC1, check and stop are
// not counted. Set C characters count half each.
double SymbolLengthEstimate(const std::int32_t* setRow, const Code128Extended* marks, int length);

// The value a byte has in set A or B; bytes of 128 and above take the value
// of their low seven bits.
int Code128ValueInSetA(unsigned char c);
int Code128ValueInSetB(unsigned char c);

// Symbol values in the order they are emitted. Values past the table's size
// are not stored but remembered as an overflow.
struct Code128Values {
    int Values[RunTableSize];
    int Count = 0;
    bool Overflow = false;

    void Add(int value);
};

inline constexpr int NoImpliedSetC = -1;

// Appends the values of the characters that follow the start (or mode)
// character: the FNC4 pair of a latched first character, then every character
// with the code changes, FNC4s and shifts that its set needs. The change to
// set C at character impliedSetCAt is left out, for a start that stands for it.
// Returns the set that the last character leaves current.
std::int32_t EmitCode128Characters(const char* text, int length, const std::int32_t* setRow,
                                   const Code128Extended* marks, int impliedSetCAt, Code128Values& values);

inline constexpr int Code128TextLimit = 160;

}  // namespace kestrova
