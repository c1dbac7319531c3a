/*
 * Draws a string of four-state bars straight into five module rows: '0' fills all five, '1' the
 * upper three, '2' the lower three, and other characters only the middle one.
 */
#include "symbologies/postal.h"

namespace kestrova {

void WriteFourStateRows(Workspace& workspace, const char* bars) {
    int count = 0;
    // The light module after the last bar must stay inside the row as well.
    for (; bars[count] != '\0' && 2 * count + 1 < MaxRowModules; ++count) {
        const char bar = bars[count];
        const char ascender = bar == '0' || bar == '1' ? '1' : '0';
        const char descender = bar == '0' || bar == '2' ? '1' : '0';
        const int x = 2 * count;
        workspace.EncodedData[0][x] = ascender;
        workspace.EncodedData[1][x] = ascender;
        workspace.EncodedData[2][x] = '1';
        workspace.EncodedData[3][x] = descender;
        workspace.EncodedData[4][x] = descender;
        for (int row = 0; row < 5; ++row) workspace.EncodedData[row][x + 1] = '0';
    }
    // Each bar that found no room counts as two modules, itself and its light neighbour.
    for (int rest = count; bars[rest] != '\0'; ++rest) workspace.Notes.ModulesCut += 2;
    // The last light module is left out: 3 bars are 5 wide.
    EndDirectRows(workspace, 5, 2 * count - 1);
}

}  // namespace kestrova
