#include "render/retail_caption.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

namespace {

// A run of modules, and how a piece of text sits by it.
struct Piece {
    int First;  // module, from the main symbol's first; negative in the left quiet zone
    int Last;   // one past
    std::string Text;
    int Flags;
};

struct Layout {
    std::vector<std::pair<int, int>> Long;  // module runs whose bars go down beside the digits
    std::vector<Piece> Pieces;
};

// The layouts by the main symbol's modules and digits.
bool MainLayout(std::string_view digits, int modules, Layout& layout) {
    const auto piece = [&](int first, int last, std::size_t from, std::size_t count, int flags) {
        layout.Pieces.push_back({first, last, std::string(digits.substr(from, count)), flags | DtSingleLine});
    };
    if (modules == 95 && digits.size() == 13) {  // EAN-13
        layout.Long = {{0, 3}, {45, 50}, {92, 95}};
        piece(-8, -1, 0, 1, DtRight);
        piece(3, 45, 1, 6, DtCenter);
        piece(50, 92, 7, 6, DtCenter);
        return true;
    }
    if (modules == 95 && digits.size() == 12) {  // UPC-A: the first and last characters run down too
        layout.Long = {{0, 10}, {45, 50}, {85, 95}};
        piece(-8, -1, 0, 1, DtRight);
        piece(10, 45, 1, 5, DtCenter);
        piece(50, 85, 6, 5, DtCenter);
        piece(96, 103, 11, 1, 0);
        return true;
    }
    if (modules == 67 && digits.size() == 8) {  // EAN-8
        layout.Long = {{0, 3}, {31, 36}, {64, 67}};
        piece(3, 31, 0, 4, DtCenter);
        piece(36, 64, 4, 4, DtCenter);
        return true;
    }
    if (modules == 51 && digits.size() == 8) {  // UPC-E
        layout.Long = {{0, 3}, {45, 51}};
        piece(-8, -1, 0, 1, DtRight);
        piece(3, 45, 1, 6, DtCenter);
        piece(52, 59, 7, 1, 0);
        return true;
    }
    return false;
}

// The spans with columns left to right painted colour, neighbours of one
// colour joined.
std::vector<Span> Repainted(const std::vector<Span>& spans, int left, int right, Colour colour) {
    std::vector<Span> out;
    const auto add = [&out](int from, int to, Colour fill) {
        if (from >= to) return;
        if (!out.empty() && out.back().Fill == fill && out.back().Right == from) {
            out.back().Right = to;
        } else {
            out.push_back({from, to, fill});
        }
    };
    for (const Span& span : spans) {
        add(span.Left, std::min(span.Right, left), span.Fill);
        add(std::max(span.Left, left), std::min(span.Right, right), colour);
        add(std::max(span.Left, right), span.Right, span.Fill);
    }
    return out;
}

// The band that holds row y, or null.
const Band* BandAt(const Drawing& drawing, int y) {
    for (const Band& band : drawing.Bands) {
        if (band.Top <= y && y < band.Bottom) return &band;
    }
    return nullptr;
}

// Rows top to bottom drawn with spans of their own: the bands they cut
// are split around them.
void ReplaceRows(Drawing& drawing, int top, int bottom, const std::vector<Span>& spans) {
    std::vector<Band> bands;
    for (const Band& band : drawing.Bands) {
        if (band.Bottom <= top || band.Top >= bottom) {
            bands.push_back(band);
            continue;
        }
        if (band.Top < top) bands.push_back({band.Top, top, band.FirstSpan, band.SpanCount});
        if (band.Bottom > bottom) bands.push_back({bottom, band.Bottom, band.FirstSpan, band.SpanCount});
    }
    const Band replaced{top, bottom, drawing.Spans.size(), spans.size()};
    drawing.Spans.insert(drawing.Spans.end(), spans.begin(), spans.end());
    bands.push_back(replaced);
    std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.Top < b.Top; });
    drawing.Bands = std::move(bands);
}

std::vector<Span> SpansOf(const Drawing& drawing, const Band& band) {
    return {drawing.Spans.begin() + static_cast<std::ptrdiff_t>(band.FirstSpan),
            drawing.Spans.begin() + static_cast<std::ptrdiff_t>(band.FirstSpan + band.SpanCount)};
}

}  // namespace

bool LayOutRetailCaption(const SymbolView& view, const RetailPlace& place, Colour fore, Drawing& drawing) {
    if (!drawing.Caption || view.Rows < 1 || view.Modules == nullptr || view.FromGrid) return false;
    const CaptionShape caption = *drawing.Caption;
    const std::string& text = caption.Text;
    const std::size_t plus = text.find('+');
    const std::string_view main = std::string_view(text).substr(0, plus);
    const std::string_view addOn =
        plus == std::string::npos ? std::string_view() : std::string_view(text).substr(plus + 1);
    const auto allDigits = [](std::string_view digits) {
        return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!allDigits(main) || !allDigits(addOn)) return false;
    const std::string_view row(view.Row(0), static_cast<std::size_t>(std::min(view.Columns, view.StoredColumns)));

    Layout layout;
    int addOnFirst = -1;
    if (main.empty()) return false;
    if (row.starts_with("1011") && addOn.empty() && (main.size() == 2 || main.size() == 5)) {
        addOnFirst = 0;  // an add-on alone
    } else {
        // Eight digits are EAN-8's 67 modules, with its centre guard, or UPC-E's 51.
        const bool ean8 =
            main.size() == 8 && row.size() >= 67 && row.compare(31, 5, "01010") == 0 && row.compare(64, 3, "101") == 0;
        const std::size_t mainModules = main.size() >= 12 ? 95 : ean8 ? 67 : 51;
        if (!row.starts_with("101") || !MainLayout(main, static_cast<int>(mainModules), layout)) return false;
        if (!addOn.empty()) {
            const std::size_t start = row.find("1011", mainModules);
            if (start == std::string_view::npos) return false;
            addOnFirst = static_cast<int>(start);
        }
    }

    const CaptionPlacement measured = caption.Placement;
    const int cell = static_cast<int>(measured.height);
    const int below = drawing.Height - place.BarsBottom;
    if (cell <= 0 || below < cell) return false;
    const auto x = [&place](int module) { return (place.ModuleLeft2 + 2 * module * place.ModulePixels) / 2; };
    // Rows are replaced below, so the bands are looked up where each is used.
    if (BandAt(drawing, place.BarsTop) == nullptr || BandAt(drawing, place.BarsBottom) == nullptr) return false;

    // The long bars run half the digits' height below the others.
    if (!layout.Long.empty()) {
        std::vector<Span> spans = SpansOf(drawing, *BandAt(drawing, place.BarsBottom));
        for (const auto& [first, last] : layout.Long) {
            for (int m = first; m < last; ++m) {
                if (row[static_cast<std::size_t>(m)] != '0') spans = Repainted(spans, x(m), x(m + 1), fore);
            }
        }
        ReplaceRows(drawing, place.BarsBottom, place.BarsBottom + cell / 2, spans);
    }
    // An add-on's bars start below its digits.
    if (addOnFirst >= 0) {
        const int last = static_cast<int>(row.size());
        if (place.BarsBottom - place.BarsTop <= 2 * cell) return false;
        std::vector<Span> spans =
            Repainted(SpansOf(drawing, *BandAt(drawing, place.BarsTop)), x(addOnFirst), x(last), drawing.Back);
        ReplaceRows(drawing, place.BarsTop, place.BarsTop + cell, spans);
        layout.Pieces.push_back({addOnFirst, last, std::string(addOn.empty() ? main : addOn), DtCenter | DtSingleLine});
    }

    drawing.Caption.reset();
    drawing.Digits.clear();
    for (const Piece& piece : layout.Pieces) {
        CaptionShape digits = caption;
        const bool above = piece.First == addOnFirst && addOnFirst >= 0;
        const int top = above ? place.BarsTop : place.BarsBottom;
        digits.Rect = {x(piece.First), top, x(piece.Last), top + cell};
        digits.Text = piece.Text;
        digits.Flags = piece.Flags;
        digits.Placement = digits.Font->Place(digits.Rect, digits.Text, digits.Flags);
        drawing.Digits.push_back(std::move(digits));
    }
    return true;
}

}  // namespace kestrova
