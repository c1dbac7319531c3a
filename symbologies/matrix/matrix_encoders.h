// The encoders of the symbologies whose modules form a grid. Each keeps the
// encoder contract as the linear ones do, on a grid of the label's own: it
// checks its input, leaves its message in ErrorText and returns its result
// code, and on success fills the grid and leaves the caption text in
// CodedText. A refusal leaves the grid empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text_conversion.h"
#include "core/workspace.h"
#include "symbologies/matrix/module_grid.h"
#include "symbologies/matrix/symbol_options.h"

namespace kestrova {

// What a matrix encoder encodes: the text as its bytes (UTF-8 from the
// command), which may be far longer than CodedText, and the options.
struct MatrixInput {
    std::string_view Data;
    const SymbolOptions& Options;
};

using MatrixEncoder = int (*)(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);

// The caption of a matrix symbol: its text as the code page holds it, its
// control characters and bytes that are no UTF-8 escaped, cut to CodedText.
inline void StoreMatrixCaption(Workspace& workspace, std::string_view data) {
    StoreAnsi(*Utf16FromUtf8(ShownText(data)), workspace.CodedText, TextCapacity);
}

int EncodeQrCode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeDataMatrix(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
// GS1 symbols: element strings in brackets, checked, with FNC1 first and as
// their separator; their caption shows the AIs in brackets.
int EncodeGs1DataMatrix(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeGs1QrCode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeAztec(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeAztecRune(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodePdf417(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
// GS1 DataBar: a GTIN-14 in the omnidirectional, truncated, stacked and
// stacked omnidirectional forms.
int EncodeDataBar(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeDataBarTruncated(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeDataBarStacked(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeDataBarStackedOmni(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
// GS1 DataBar Expanded: element strings, in one row or in rows of
// --segments characters.
int EncodeDataBarExpanded(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeDataBarExpandedStacked(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
// GS1 Digital Link: a URI, or element strings made into one on --dl-domain,
// in a QR Code or a Data Matrix without FNC1.
int EncodeGs1DlQrCode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
int EncodeGs1DlDataMatrix(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);
// PDF417 without the right row indicator, its stop pattern one bar.
int EncodeCompactPdf417(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid);

}  // namespace kestrova
