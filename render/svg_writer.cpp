// SVG: a background rectangle in the light colour, one rectangle for each
// run of another colour (spans of the same columns in adjoining bands are
// one), the caption clipped to its rectangle, and for a turned picture a
// white ground of the turned size under a transform that maps each pixel
// where the raster's rotation puts it.
#include "render/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>

#include "render/rotate.h"
#include "render/shapes.h"

namespace kestrova {

namespace {

class SvgText {
public:
    SvgText& operator<<(std::string_view text) {
        text_.append(text);
        return *this;
    }
    SvgText& operator<<(long long value) { return Number(value); }
    SvgText& operator<<(int value) { return Number(value); }
    // The shortest decimal that reads back as the same double.
    SvgText& operator<<(double value) { return Number(value); }

    SvgText& operator<<(Colour colour) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", RedOf(colour), GreenOf(colour), BlueOf(colour));
        return *this << std::string_view(hex);
    }

    // Text for an attribute value or element content; the characters that
    // XML 1.0 does not allow become U+FFFD.
    SvgText& Escaped(std::string_view text) {
        for (const char c : text) {
            switch (c) {
                case '&': text_ += "&amp;"; break;
                case '<': text_ += "&lt;"; break;
                case '>': text_ += "&gt;"; break;
                case '"': text_ += "&quot;"; break;
                case '\t': text_ += "&#9;"; break;
                case '\n': text_ += "&#10;"; break;
                case '\r': text_ += "&#13;"; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        text_ += "\xEF\xBF\xBD";
                    } else {
                        text_ += c;
                    }
            }
        }
        return *this;
    }

    const std::string& Text() const { return text_; }

private:
    template <class T>
    SvgText& Number(T value) {
        char digits[32];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, error == std::errc{} ? end : digits);
        return *this;
    }

    std::string text_;
};

void PutRect(SvgText& svg, long long left, long long top, long long width, long long height, Colour fill) {
    svg << "<rect";
    if (left != 0) svg << " x=\"" << left << "\"";
    if (top != 0) svg << " y=\"" << top << "\"";
    svg << " width=\"" << width << "\" height=\"" << height << "\" fill=\"" << fill << "\"/>\n";
}

// A length in pixels as the document states it. In inches, a twentieth of a
// pixel short, so that a renderer that rounds the pixel count up from its
// single-precision arithmetic still gets the raster's.
void PutLength(SvgText& svg, long long pixels, std::uint32_t dotsPerInch) {
    if (dotsPerInch == 0) {
        svg << pixels;
        return;
    }
    svg << (static_cast<double>(pixels) - 0.05) / dotsPerInch << "in";
}

// The caption as one line of text, clipped as the raster clips it: to its
// rectangle and to the picture.
void PutCaption(SvgText& svg, const Drawing& drawing, const CaptionShape& caption, std::size_t index) {
    const std::vector<std::string> families = caption.Font->Families();
    const CaptionPlacement& at = caption.Placement;
    ShapeRect clip{};
    if (families.empty() || !CaptionClip(drawing, caption, clip)) return;

    // The first clip keeps the name it has always had.
    const std::string id = index == 0 ? "caption" : "caption-" + std::to_string(index);
    svg << "<clipPath id=\"" << id << "\">";
    PutRect(svg, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, caption.Fill);
    svg << "</clipPath>\n";
    // The family's name is quoted for CSS, which the attribute then holds.
    std::string family = "'";
    for (const char c : families.front()) {
        if (c == '\'' || c == '\\') family += '\\';
        family += c;
    }
    family += "', sans-serif";
    svg << "<text x=\"" << at.left << "\" y=\"" << at.baseline << "\" font-family=\"";
    svg.Escaped(family) << "\" font-size=\"" << caption.Font->EmHeight()
                        << "\" font-weight=\"normal\" font-style=\"normal\" fill=\"" << caption.Fill
                        << "\" textLength=\"" << at.width
                        << "\" lengthAdjust=\"spacing\" xml:space=\"preserve\" clip-path=\"url(#" << id << ")\">";
    svg.Escaped(caption.Font->Utf8(caption.Text)) << "</text>\n";
}

}  // namespace

bool EncodeSvg(const Drawing& drawing, std::vector<std::uint8_t>& out, std::uint32_t dotsPerInch) {
    if (drawing.Width <= 0 || drawing.Height <= 0) return false;
    long long width = drawing.Width, height = drawing.Height;
    Turn turn{};
    if (drawing.Turned()) {
        turn = MeasureTurn(drawing.Width, drawing.Height, drawing.RotateAngle);
        width = turn.Width;
        height = turn.Height;
    }

    SvgText svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
    PutLength(svg, width, dotsPerInch);
    svg << "\" height=\"";
    PutLength(svg, height, dotsPerInch);
    svg << "\" viewBox=\"0 0 " << width << " " << height << "\">\n";
    if (drawing.Turned()) {
        // The rotation reads source pixel (sx, sy) for the pixel whose centre
        // the forward map takes its centre to, less half a pixel each way;
        // the corners it does not reach are white.
        PutRect(svg, 0, 0, width, height, White);
        svg << "<g transform=\"translate(" << 0.5 - static_cast<double>(turn.MinX) << " "
            << 0.5 - static_cast<double>(turn.MinY) << ") rotate(" << -static_cast<long long>(drawing.RotateAngle)
            << ") translate(0.5 0.5)\">\n";
    }
    svg << "<g shape-rendering=\"crispEdges\">\n";
    PutRect(svg, 0, 0, drawing.Width, drawing.Height, drawing.Back);
    for (const ShapeRect& rect : Rectangles(drawing)) {
        PutRect(svg, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, rect.fill);
    }
    svg << "</g>\n";
    const std::vector<const CaptionShape*> captions = CaptionsOf(drawing);
    for (std::size_t i = 0; i < captions.size(); ++i) PutCaption(svg, drawing, *captions[i], i);
    if (drawing.Turned()) svg << "</g>\n";
    svg << "</svg>\n";
    out.insert(out.end(), svg.Text().begin(), svg.Text().end());
    return true;
}

}  // namespace kestrova
