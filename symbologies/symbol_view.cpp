/*
 * Fills a SymbolView from one of two sources: the Workspace's fixed-size rows or a matrix
 * encoder's grid. The modules are borrowed, not copied, so a view is good only while its source
 * lives and stays unchanged.
 */
#include "symbologies/symbol_view.h"

#include "symbologies/symbology_table.h"

namespace kestrova {

SymbolView ViewOfRecord(const Workspace& workspace) {
    SymbolView view;
    view.Columns = workspace.Width;
    view.Rows = workspace.Rows;
    // A code outside the table gives null, and the view keeps its defaults: rows sharing the bar
    // height, no separators, nothing barred from drawing.
    if (const SymbologyEntry* entry = FindSymbology(workspace.Symbology)) {
        view.PixelsPerRow = entry->PixelsPerRow;
        view.Separators = entry->Separators;
        view.NotDrawn = entry->NotDrawn;
    }
    view.Complete = workspace.Notes.RowsDropped == 0 && workspace.Notes.ModulesCut == 0;
    view.Modules = workspace.EncodedData[0];
    view.Stride = MaxRowModules;
    view.StoredRows = MaxRows;
    view.StoredColumns = MaxRowModules;
    return view;
}

SymbolView ViewOfGrid(const ModuleGrid& grid, int quiet) {
    SymbolView view;
    view.Columns = grid.Columns;
    view.Rows = grid.Rows;
    view.PixelsPerRow = 2 * grid.RowHeight;
    view.Modules = grid.Modules.data();
    view.Stride = grid.Columns;
    view.StoredRows = grid.Rows;
    view.StoredColumns = grid.Columns;
    view.QuietColumns = quiet;
    view.QuietRows = quiet;
    view.FromGrid = true;
    return view;
}

}  // namespace kestrova
