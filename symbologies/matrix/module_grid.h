// The modules of a two-dimensional symbol, row by row, which a matrix
// encoder fills in place of the Workspace's rows. The label's state owns it,
// so its memory is kept from one label to the next.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrova {

// The largest grid any symbology fills: PDF417's 30 data columns make rows
// of 583 modules (compact ones fewer), and the tallest is DataBar Expanded
// Stacked in 11 rows of 34 modules with three separator rows between each
// two (PDF417's 90 rows are one grid row each).
inline constexpr int MaxGridColumns = 583;
inline constexpr int MaxGridRows = 11 * 34 + 10 * 3;

struct ModuleGrid {
    int Columns = 0;
    int Rows = 0;
    // Modules high that each grid row is drawn: 1 for square modules; a
    // stacked symbol's rows are taller.
    int RowHeight = 1;
    std::vector<char> Modules;  // '1' dark, '0' light; Rows * Columns

    // An all-light grid of that size; false, and an empty grid, past the largest.
    bool Reset(int columns, int rows) {
        if (columns <= 0 || rows <= 0 || columns > MaxGridColumns || rows > MaxGridRows) {
            Clear();
            return false;
        }
        Columns = columns;
        Rows = rows;
        RowHeight = 1;
        Modules.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), '0');
        return true;
    }
    void Clear() {
        Columns = Rows = 0;
        RowHeight = 1;
        Modules.clear();
    }
    bool Empty() const { return Modules.empty(); }

    char& At(int x, int y) { return Modules[static_cast<std::size_t>(y) * static_cast<std::size_t>(Columns) + static_cast<std::size_t>(x)]; }
    char At(int x, int y) const {
        return Modules[static_cast<std::size_t>(y) * static_cast<std::size_t>(Columns) + static_cast<std::size_t>(x)];
    }
    bool Dark(int x, int y) const { return At(x, y) == '1'; }
    void Set(int x, int y, bool dark) { At(x, y) = dark ? '1' : '0'; }
    const char* Row(int y) const { return Modules.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Columns); }
};

}  // namespace kestrova
