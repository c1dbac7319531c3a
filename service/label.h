// One label's whole state and the steps that make a picture and a file of
// it. The service's module-wide state is one such label, used under the
// module lock; a batch worker, a C handle or a server thread has its own, and
// labels never share anything, so they need no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "files/save.h"
#include "render/renderer.h"
#include "symbologies/matrix/module_grid.h"
#include "symbologies/matrix/symbol_options.h"
#include "symbologies/symbol_view.h"
#include "symbologies/symbology_table.h"

namespace kestrova {

inline constexpr std::size_t CharSetCapacity = 128;  // terminator included
inline constexpr std::size_t AffixCapacity = 32;     // PrefixText and SurfixText, terminator included

// The Workspace, the caption buffers its references point at once a label
// is encoded, and the renderer's slots; for a symbology chosen by a name
// that has no number, that symbology, its options, its text and its grid.
// All zero is a valid state (not the reset one: InitLabel makes that).
struct LabelState {
    kestrova::Workspace Workspace{};
    char CharSetText[CharSetCapacity]{};
    char PrefixText[AffixCapacity]{};
    char SurfixText[AffixCapacity]{};
    RenderSlots Render{};
    // Null: the Workspace's Symbology number says what is encoded.
    const SymbologyEntry* Named = nullptr;
    SymbolOptions Options{};
    // The text that a named symbology encodes, as its bytes (UTF-8 from the
    // command and the C interface); CodedText holds its caption.
    std::string Text;
    ModuleGrid Grid{};
};

// Chooses a symbology by name, as the table names it: one with a number
// sets the Workspace's Symbology, one without is encoded from the label's
// Text. False for an unknown name, and nothing changes.
bool ChooseSymbology(LabelState& label, std::string_view name);

// Empties the caption buffers, the named symbology, its options and text,
// and resets the Workspace; the slots stay.
void InitLabel(LabelState& label);

// Where a picture goes and in which format (an ImageFormat).
struct OutputFile {
    std::string Path;
    int Format = FormatPng;
};

// The file and raster format that a name selects: the text after its last
// '.', in any case, must be a raster format's extension ("BMP", "GIF",
// "PNG"); a name with no '.', or whose only '.' is its first character, gets
// ".PNG" appended. Nullopt for any other extension: nothing is to be written.
std::optional<OutputFile> ChooseOutputFile(std::string name);

// When EncodeLabel saves the picture.
enum class SaveWhen {
    Drawn,    // whenever there is a picture, as hosts expect
    Encoded,  // only when the text was encoded
};

// What one rendering and save came to.
struct EncodeReport {
    int Result = ResultOk;            // the dispatcher's result
    std::string Message;              // ErrorText as the rendering left it
    const Bitmap* Picture = nullptr;  // the picture made, owned by the label's slots until its next rendering
    const Drawing* Shapes = nullptr;  // the same picture as shapes, owned likewise; null when there is none
    SymbolView View;                  // the encoded symbol, owned likewise
    bool RowsShown = false;           // the encoding wrote rows, and every one of them is in the picture
    SaveResult Save;                  // not saved, with no reason, when no save was asked for

    bool Drawn() const { return Picture != nullptr; }
    // The picture shows what this call encoded: a code that reaches no
    // encoder, or a row dropped because the record was full, does not.
    bool TextEncoded() const { return Drawn() && RowsShown && Encoded(Result); }
};

// Appends the picture that report holds to bytes in format, raster or
// vector, at the resolution given in dots per inch (0: the picture's own
// pixels, 96 dpi in a raster file); a GIF of at most 256 colours, and a
// matrix symbol's PNG of as many, is one palette image. Null when done,
// otherwise why not.
const char* PictureBytes(const EncodeReport& report, int format, std::uint32_t dotsPerInch,
                         std::vector<std::uint8_t>& bytes);

// Links the caption buffers, renders at the scale given (every length of
// the picture that many times), and saves to output (when given) as when
// asks. Lets std::bad_alloc through when memory runs out.
EncodeReport EncodeLabel(LabelState& label, const std::optional<OutputFile>& output, SaveWhen when, int scale = 1);

// The whole way from the Workspace to a picture: encodes CodedText through
// the dispatcher, views the record, lays out the picture into the slots'
// Shapes (up to their MaxPixels, every length scale times) and paints it.
// Returns the picture, which stays owned by the slots, or null when there is
// none. *encodeResult, when given, receives the dispatcher's result.
const Bitmap* RenderSymbol(Workspace& workspace, RenderSlots& slots, int* encodeResult = nullptr, int scale = 1);

// The Rows rows of Width module characters, a zero byte read as '0'.
std::vector<std::string> ModuleRows(const Workspace& workspace);
// The rows of an encoded symbol's modules, as a view gives them.
std::vector<std::string> ModuleRows(const SymbolView& view);

}  // namespace kestrova
