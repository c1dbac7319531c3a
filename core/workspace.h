// The one record that every layer of the encoder works on, its result codes,
// and the small text and pattern primitives the encoders are built from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

inline constexpr int MaxRows = 8;
inline constexpr int MaxRowModules = 1000;
inline constexpr std::size_t TextCapacity = 100;  // CodedText and ErrorText, terminator included

// Colours are 0x00BBGGRR, red in the low byte.
using Colour = std::uint32_t;

// What the last encoding wrote into the record and what the record could not
// hold. Not a property: no host reads it; it tells whether every row of an
// encoding is in the picture without encoding it twice.
struct RecordNotes {
    std::int32_t RowsWritten;  // rows the encoding wrote, kept or not
    std::int32_t RowsDropped;  // rows past the eighth, not kept
    std::int32_t ModulesCut;   // modules past the last column, not kept
};

struct Workspace {
    std::int32_t Symbology;
    std::int32_t Height;
    std::int32_t WhiteSpaceWidth;
    std::int32_t BorderWidth;
    std::int32_t OutputOptions;
    std::int32_t RotateAngle;
    std::int32_t Rows;
    std::int32_t Width;
    std::int32_t CharSize;
    std::int32_t TextAlign;
    const char* CharSet;
    const char* Prefix;
    const char* Surfix;
    Colour ForeColor;
    Colour BackColor;
    char CodedText[TextCapacity];
    char EncodedData[MaxRows][MaxRowModules];
    char ErrorText[TextCapacity];
    RecordNotes Notes;
};

enum Result : int {
    ResultOk = 0,
    ResultDataWarning = 1,
    ResultWarning = 2,
    ResultBadLength = 5,
    ResultInvalidInput = 6,
    ResultBadCheckDigit = 7,
    ResultUnsupported = 8,
    ResultBadCharacters = 13,
};

// True for the results that mean the text was encoded.
constexpr bool Encoded(int result) { return result >= 0 && result < ResultBadLength; }

// Whether ErrorText holds a warning: messages that are warnings begin with
// 'w' ("warning: ..."), whichever encoding left them.
constexpr bool HoldsWarning(const Workspace& workspace) { return workspace.ErrorText[0] == 'w'; }

void ResetWorkspace(Workspace& workspace);

// Appends text to the zero-terminated content of buffer, keeping the longest
// prefix that fits the capacity; the buffer always stays terminated.
void AppendText(char* buffer, std::size_t capacity, const char* text);
template <std::size_t N>
void AppendText(char (&buffer)[N], const char* text) {
    AppendText(buffer, N, text);
}

// Copies text over the buffer's content, cut to the capacity.
void CopyText(char* buffer, std::size_t capacity, const char* text);
template <std::size_t N>
void CopyText(char (&buffer)[N], const char* text) {
    CopyText(buffer, N, text);
}

// Leaves a message in ErrorText and returns its result code.
int Fail(Workspace& workspace, int result, const char* message);

int DigitValue(char c);
char DigitChar(int value);
void UpperInPlace(char* text);
int CheckCharset(const char* set, const char* text);
int CharIndex(const char* set, char c);

// Appends table[i] for every position i of set that holds c.
void AppendPattern(const char* set, const char* const* table, char c, char* buffer, std::size_t capacity);
template <std::size_t N>
void AppendPattern(const char* set, const char* const* table, char c, char (&buffer)[N]) {
    AppendPattern(set, table, c, buffer, N);
}

// Writes one row of modules from a width pattern into the row at Rows.
// A row past the eighth is dropped and modules past the last column are cut,
// so nothing is ever written outside the record.
void ExpandPattern(Workspace& workspace, const char* pattern);

// The end of an encoding that writes its rows from the first one directly
// (the stacked and postal writers): Rows and Width, and the rows noted.
void EndDirectRows(Workspace& workspace, int rows, int width);

// Whether the last encoding wrote rows and the record kept every one of them.
constexpr bool RowsKept(const RecordNotes& notes) { return notes.RowsWritten > 0 && notes.RowsDropped == 0; }

}  // namespace kestrova
