// Label stocks: pages of labels in rows and columns, as the stationers sell
// them, and one of the user's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::cli {

// Lengths in millimetres from the page's top-left corner.
struct LabelSheet {
    std::string Name;
    double PageWidth = 0;
    double PageHeight = 0;
    int Columns = 0;
    int Rows = 0;
    double LabelWidth = 0;
    double LabelHeight = 0;
    double Left = 0;  // the first label's left edge
    double Top = 0;   // and its top edge
    double ColumnPitch = 0;  // from one label's left edge to the next one's
    double RowPitch = 0;

    int LabelsPerPage() const { return Columns * Rows; }
};

// A stock by its name, or "custom:COLSxROWS,WxH,LEFTxTOP" in millimetres
// (labels that touch, on a page with the margins on both sides); null, with
// why in error, for anything else.
std::optional<LabelSheet> FindLabelSheet(std::string_view name, std::string& error);

// "a4-3x8 (63.5 x 33.9 mm), ..." for --help.
std::string LabelSheetList();

}  // namespace kestrova::cli
