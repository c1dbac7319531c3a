// A read-only view of an encoded symbol, which is all the renderer draws
// from: its modules row by row and how the rows stand. It is made from the
// Workspace's record after encoding, and never encodes anything itself.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/workspace.h"
#include "symbologies/matrix/module_grid.h"

namespace kestrova {

struct SymbolView {
    std::int32_t Columns = 0;     // modules per row, as Width gives them
    std::int32_t Rows = 0;        // rows of modules, as Rows gives them
    int PixelsPerRow = 0;         // pixel rows per row of modules; 0 when the rows share the bar height
    bool Separators = false;      // lines between the rows whatever the frame setting
    const char* NotDrawn = nullptr; // the symbology is never drawn, for this reason
    bool Complete = true;         // every row and module of the encoding is in the record
    const char* Modules = nullptr;  // row r starts at Modules + r * Stride
    std::int32_t Stride = 0;
    std::int32_t StoredRows = 0;     // rows that Modules holds
    std::int32_t StoredColumns = 0;  // modules per row that Modules holds
    // The quiet zones, in modules: left and right (-1 for the Workspace's
    // WhiteSpaceWidth), and above and below (a linear symbol has none).
    std::int32_t QuietColumns = -1;
    std::int32_t QuietRows = 0;
    bool FromGrid = false;           // a matrix encoder's grid, not the record's rows

    const char* Row(int r) const { return Modules + static_cast<std::ptrdiff_t>(r) * Stride; }
};

// The view of the record as the last encoding left it.
SymbolView ViewOfRecord(const Workspace& workspace);

// The view of a matrix encoder's grid, with a quiet zone of quiet modules on
// every side; modules are square, or as tall as the grid's rows say.
SymbolView ViewOfGrid(const ModuleGrid& grid, int quiet);

}  // namespace kestrova
