// The file formats a label is written in: one table that every layer reads
// (the extension rules, --format, the server's content types, the C and
// Python interfaces).
#pragma once

#include <string>
#include <string_view>

namespace kestrova {

enum ImageFormat : int { FormatBmp = 1, FormatGif = 2, FormatPng = 3, FormatSvg = 4, FormatPdf = 5, FormatEps = 6 };

struct FormatInfo {
    ImageFormat Id;
    std::string_view Extension;    // upper case, as the extension rules compare it
    std::string_view Name;         // the --format value
    std::string_view ContentType;  // as HTTP names it
    bool Vector;                   // drawn from the shapes, not from the raster
};

inline constexpr FormatInfo Formats[] = {
    {FormatBmp, "BMP", "bmp", "image/bmp", false},
    {FormatGif, "GIF", "gif", "image/gif", false},
    {FormatPng, "PNG", "png", "image/png", false},
    {FormatSvg, "SVG", "svg", "image/svg+xml", true},
    {FormatPdf, "PDF", "pdf", "application/pdf", true},
    {FormatEps, "EPS", "eps", "application/postscript", true},
};

// The format with this id, or null.
constexpr const FormatInfo* FormatById(int id) {
    for (const FormatInfo& format : Formats) {
        if (format.Id == id) return &format;
    }
    return nullptr;
}

constexpr bool IsRasterFormat(int id) {
    const FormatInfo* format = FormatById(id);
    return format != nullptr && !format->Vector;
}

// The format whose extension or --format value this is, in any case, or null.
const FormatInfo* FormatByExtension(std::string_view extension);
const FormatInfo* FormatByName(std::string_view name);

// "bmp, gif, png, svg, pdf or eps": the names of the formats for a message.
std::string FormatNameList();
// ".bmp, .gif, .png, .svg, .pdf or .eps" likewise.
std::string FormatExtensionList();

}  // namespace kestrova
