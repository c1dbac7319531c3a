#include "render/eps_writer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "render/pdf_writer.h"
#include "render/rotate.h"
#include "render/shapes.h"

namespace kestrova {

namespace {

constexpr double PointsPerInch = 72.0;
constexpr std::uint32_t DefaultDotsPerInch = 96;

std::string Number(double value) {
    if (std::abs(value) < 5e-7) return "0";
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string out = text;
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
    return out;
}

std::string Rgb(Colour colour) {
    return Number(RedOf(colour) / 255.0) + " " + Number(GreenOf(colour) / 255.0) + " " + Number(BlueOf(colour) / 255.0);
}

std::string Rect(long long left, long long top, long long width, long long height) {
    return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " +
           std::to_string(height);
}

// A PostScript string of 8-bit text.
std::string Literal(const std::string& text) {
    std::string out = "(";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            out += octal;
        } else {
            out += c;
        }
    }
    return out + ")";
}

std::string FontName(const CaptionShape& caption) {
    const std::optional<EmbeddedFace> face = caption.Font->Embedding();
    std::string name;
    if (face) {
        for (const char c : face->PostScriptName) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') name += c;
        }
    }
    return name.empty() ? "Helvetica" : name;
}

}  // namespace

bool EncodeEps(const Drawing& drawing, std::vector<std::uint8_t>& out, std::uint32_t dotsPerInch) {
    if (drawing.Width <= 0 || drawing.Height <= 0) return false;
    const double unit = PointsPerInch / (dotsPerInch == 0 ? DefaultDotsPerInch : dotsPerInch);
    long long width = 0, height = 0;
    PdfDocument::DrawnSize(drawing, width, height);
    const double pointsWide = static_cast<double>(width) * unit, pointsHigh = static_cast<double>(height) * unit;
    std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " +
                      std::to_string(static_cast<long long>(std::ceil(pointsWide - 1e-9))) + " " +
                      std::to_string(static_cast<long long>(std::ceil(pointsHigh - 1e-9))) +
                      "\n%%HiResBoundingBox: 0 0 " + Number(pointsWide) + " " + Number(pointsHigh) +
                      "\n%%Creator: kestrova\n%%LanguageLevel: 2\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                      "save\n[" + Number(unit) + " 0 0 " + Number(-unit) + " 0 " + Number(pointsHigh) + "] concat\n";
    if (drawing.Turned()) {
        const Turn turn = MeasureTurn(drawing.Width, drawing.Height, drawing.RotateAngle);
        // The turn's matrix as written numbers, not rotate's: a right angle
        // then turns exactly, where the interpreter's sine would leave a
        // trace that moves an edge across a pixel.
        const double radians = -static_cast<double>(drawing.RotateAngle) * std::acos(-1.0) / 180.0;
        eps += Rgb(White) + " setrgbcolor " + Rect(0, 0, width, height) + " rectfill\n" +
               Number(0.5 - static_cast<double>(turn.MinX)) + " " + Number(0.5 - static_cast<double>(turn.MinY)) +
               " translate [" + Number(std::cos(radians)) + " " + Number(std::sin(radians)) + " " +
               Number(-std::sin(radians)) + " " + Number(std::cos(radians)) + " 0 0] concat 0.5 0.5 translate\n";
    }
    eps += Rgb(drawing.Back) + " setrgbcolor " + Rect(0, 0, drawing.Width, drawing.Height) + " rectfill\n";
    std::optional<Colour> fill;
    for (const ShapeRect& rect : Rectangles(drawing)) {
        if (fill != rect.fill) {
            eps += Rgb(rect.fill) + " setrgbcolor\n";
            fill = rect.fill;
        }
        eps += Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top) + " rectfill\n";
    }
    ShapeRect clip{};
    for (const CaptionShape* line : CaptionsOf(drawing)) {
        if (!CaptionClip(drawing, *line, clip)) continue;
        const CaptionShape& caption = *line;
        const CaptionPlacement& at = caption.Placement;
        const std::string text = Literal(caption.Text);
        // The face in ISO Latin-1, the text stretched to the raster's width.
        eps += "gsave " + Rect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top) + " rectclip\n/" +
               FontName(caption) +
               " findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
               "/Encoding ISOLatin1Encoding def currentdict end /KestrovaCaption exch definefont " +
               Number(caption.Font->EmHeight()) + " scalefont setfont\n" + Rgb(caption.Fill) + " setrgbcolor " +
               std::to_string(at.left) + " " + std::to_string(at.baseline) + " translate 1 -1 scale " +
               std::to_string(at.width) + " " + text + " stringwidth pop div 1 scale 0 0 moveto " + text +
               " show grestore\n";
    }
    eps += "restore\nshowpage\n%%EOF\n";
    out.insert(out.end(), eps.begin(), eps.end());
    return true;
}

}  // namespace kestrova
