/*
 * Finds the page geometry for a label stock name. A name in the table gives a copy of its entry;
 * otherwise a text beginning "custom:" is cut at its two commas, each part is read as a pair of
 * numbers, and the page size is worked out from the labels and margins. Other input gives null
 * with the reason in error, which stays untouched on success.
 */
#include "app/label_sheets.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrova::cli {

namespace {

constexpr double A4Width = 210.0, A4Height = 297.0;
constexpr double LetterWidth = 215.9, LetterHeight = 279.4;

// The common stocks, with the stationers' own margins and pitches.
const LabelSheet Stocks[] = {
    {"a4-3x8", A4Width, A4Height, 3, 8, 63.5, 33.9, 7.25, 12.9, 66.0, 33.9},
    {"a4-3x7", A4Width, A4Height, 3, 7, 63.5, 38.1, 7.25, 15.15, 66.0, 38.1},
    {"a4-2x7", A4Width, A4Height, 2, 7, 99.1, 38.1, 4.65, 15.15, 101.6, 38.1},
    {"a4-2x4", A4Width, A4Height, 2, 4, 99.1, 67.7, 4.65, 13.1, 101.6, 67.7},
    {"a4-3x10", A4Width, A4Height, 3, 10, 63.5, 25.4, 7.25, 21.5, 66.0, 25.4},
    {"letter-3x10", LetterWidth, LetterHeight, 3, 10, 66.675, 25.4, 4.7625, 12.7, 69.85, 25.4},
    {"letter-2x10", LetterWidth, LetterHeight, 2, 10, 101.6, 25.4, 3.96875, 12.7, 107.95, 25.4},
    {"letter-2x5", LetterWidth, LetterHeight, 2, 5, 101.6, 50.8, 3.96875, 12.7, 107.95, 50.8},
};

// 200 inches are 5080 mm, so this limit lies 80 mm below that.
constexpr double MaxPageMillimetres = 5000.0;  // a PDF page is at most 200 inches

// The whole text must be one number: from_chars skips no leading space, and the end check refuses
// trailing characters. It does accept "inf" and "nan", hence isfinite. Zero passes, since a margin
// may be 0.
std::optional<double> Millimetres(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

// "AxB" as two numbers.
bool Pair(std::string_view text, double& first, double& second) {
    // Splits at the first 'x'; in "3x8x2" the rest, "8x2", is not a number, so the pair is
    // refused.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    const std::optional<double> a = Millimetres(text.substr(0, x)), b = Millimetres(text.substr(x + 1));
    if (!a || !b) return false;
    first = *a;
    second = *b;
    return true;
}

}  // namespace

std::optional<LabelSheet> FindLabelSheet(std::string_view name, std::string& error) {
    for (const LabelSheet& stock : Stocks) {
        if (stock.Name == name) return stock;
    }
    constexpr std::string_view Custom = "custom:";
    if (!name.starts_with(Custom)) {
        error.assign("'").append(name).append("' is no label stock: ").append(LabelSheetList());
        error += ", or custom:COLSxROWS,WxH,LEFTxTOP in mm";
        return std::nullopt;
    }
    const std::string_view fields = name.substr(Custom.size());
    // With no comma at all, first is npos and first + 1 wraps to 0, so second is npos too and the
    // tests below stop before any substr.
    const std::size_t first = fields.find(','), second = fields.find(',', first + 1);
    double columns = 0, rows = 0, width = 0, height = 0, left = 0, top = 0;
    const bool read = first != std::string_view::npos && second != std::string_view::npos &&
                      fields.find(',', second + 1) == std::string_view::npos &&
                      Pair(fields.substr(0, first), columns, rows) &&
                      Pair(fields.substr(first + 1, second - first - 1), width, height) &&
                      Pair(fields.substr(second + 1), left, top);
    // The counts stay doubles until they are known to be whole and within 1 to 100, which makes
    // the casts to int below exact.
    if (!read || columns != std::floor(columns) || rows != std::floor(rows) || columns < 1 || rows < 1 ||
        columns > 100 || rows > 100 || width <= 0 || height <= 0) {
        error.assign("'").append(name).append(
            "' is not custom:COLSxROWS,WxH,LEFTxTOP: whole columns and rows from 1 to 100, a label's width and "
            "height above 0 and the margins in mm");
        return std::nullopt;
    }
    // The pitch equals the label's size, so neighbours touch. "custom:2x5,100x50,5x10" gives a
    // page of 2 * 5 + 2 * 100 = 210 by 2 * 10 + 5 * 50 = 270 mm.
    LabelSheet sheet{std::string(name), 2 * left + columns * width, 2 * top + rows * height,
                     static_cast<int>(columns), static_cast<int>(rows), width, height, left, top, width, height};
    if (sheet.PageWidth > MaxPageMillimetres || sheet.PageHeight > MaxPageMillimetres) {
        error.assign("'").append(name).append("' makes a page over 5 m");
        return std::nullopt;
    }
    return sheet;
}

std::string LabelSheetList() {
    std::string list;
    for (const LabelSheet& stock : Stocks) {
        char entry[96];
        // A longer entry would be cut at 95 characters, not overrun the buffer.
        std::snprintf(entry, sizeof entry, "%s%s (%g x %g mm)", list.empty() ? "" : ", ", stock.Name.c_str(),
                      stock.LabelWidth, stock.LabelHeight);
        list += entry;
    }
    return list;
}

}  // namespace kestrova::cli
