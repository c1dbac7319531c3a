/*
 * Resets a workspace, appends to fixed-size text buffers, looks characters up in sets and turns
 * patterns of width digits into rows of modules. ExpandPattern adds one row per call and widens
 * Width as needed, so ResetWorkspace has to run before a symbol's first row. What does not fit is
 * dropped and counted in Notes.
 */
#include "core/workspace.h"
#include "core/symbology_codes.h"

#include <cstring>

namespace kestrova {

void ResetWorkspace(Workspace& workspace) {
    std::memset(&workspace, 0, sizeof workspace);
    // The language does not promise that zero bytes make a null pointer, so the pointers are set
    // explicitly.
    workspace.CharSet = nullptr;
    workspace.Prefix = nullptr;
    workspace.Surfix = nullptr;
    workspace.Symbology = symbology::Code11;
    workspace.WhiteSpaceWidth = 20;
    workspace.BackColor = 0xFFFFFF;
}

void AppendText(char* buffer, std::size_t capacity, const char* text) {
    if (capacity == 0) return;
    std::size_t used = strnlen(buffer, capacity);
    if (used == capacity) {
        // An unterminated buffer is closed at its last byte rather than overrun.
        buffer[capacity - 1] = '\0';
        return;
    }
    // One byte is kept for the terminator and longer text is cut: with capacity 8 and 5 used, 2
    // characters fit.
    std::size_t room = capacity - 1 - used;
    std::size_t length = strnlen(text, room);
    std::memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
}

void CopyText(char* buffer, std::size_t capacity, const char* text) {
    if (capacity == 0) return;
    buffer[0] = '\0';
    AppendText(buffer, capacity, text);
}

int Fail(Workspace& workspace, int result, const char* message) {
    CopyText(workspace.ErrorText, message);
    return result;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // 'A' is 65 and gives 10, 'B' gives 11. Characters below '0' give negative values, which
    // ExpandPattern treats as no modules.
    return static_cast<signed char>(c) - 55;
}

char DigitChar(int value) {
    if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
    return static_cast<char>(value + 55);
}

void UpperInPlace(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    }
}

int CheckCharset(const char* set, const char* text) {
    for (; *text != '\0'; ++text) {
        if (std::strchr(set, *text) == nullptr) return ResultBadCharacters;
    }
    return ResultOk;
}

int CharIndex(const char* set, char c) {
    for (int i = 0; set[i] != '\0'; ++i) {
        if (set[i] == c) return i;
    }
    // Also the index of the set's first character, so the result alone does not show that c was
    // found.
    return 0;
}

void AppendPattern(const char* set, const char* const* table, char c, char* buffer, std::size_t capacity) {
    for (int i = 0; set[i] != '\0'; ++i) {
        if (set[i] == c) AppendText(buffer, capacity, table[i]);
    }
}

void ExpandPattern(Workspace& workspace, const char* pattern) {
    ++workspace.Notes.RowsWritten;
    if (workspace.Rows < 0 || workspace.Rows >= MaxRows) {
        ++workspace.Notes.RowsDropped;
        return;
    }
    char* row = workspace.EncodedData[workspace.Rows];
    int n = 0;
    char colour = '1';
    // Digits are widths of alternating bars and spaces, bar first: "212" becomes 11011. A zero
    // width writes nothing but still switches the colour.
    for (; *pattern != '\0'; ++pattern) {
        for (int width = DigitValue(*pattern); width > 0; --width) {
            if (n < MaxRowModules) row[n] = colour;
            // Counts on past the row's end, so that the excess can be added to ModulesCut.
            ++n;
        }
        colour = colour == '1' ? '0' : '1';
    }
    if (n > MaxRowModules) {
        workspace.Notes.ModulesCut += n - MaxRowModules;
        n = MaxRowModules;
    }
    int rowWidth = workspace.Symbology == symbology::Pharmacode ? n - 2 : n;
    if (rowWidth > workspace.Width) workspace.Width = rowWidth;
    ++workspace.Rows;
}

void EndDirectRows(Workspace& workspace, int rows, int width) {
    // Sets the counts outright, replacing those of earlier rows, where ExpandPattern grows them.
    workspace.Rows = rows;
    workspace.Width = width;
    workspace.Notes.RowsWritten = rows;
}

}  // namespace kestrova
