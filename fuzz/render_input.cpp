// Every symbology code and property value, with a text, a prefix and a
// suffix, through the renderer: geometry, frames, separators, captions and
// rotation, and the same drawing through the vector writer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "fuzz/fuzz_inputs.h"
#include "fuzz/input_reader.h"
#include "fuzz/picture_limit.h"
#include "render/renderer.h"
#include "service/label.h"
#include "render/eps_writer.h"
#include "render/pdf_writer.h"
#include "render/svg_writer.h"
#include "core/text_conversion.h"

namespace kestrova::fuzzing {

namespace {

// Without a caption every pixel is one that the renderer paints: the two
// colours, the module characters' own, or the white of a rotation's margin.
bool PaintedColour(Colour pixel, const Workspace& ws) {
    return pixel == (ws.ForeColor & 0xFFFFFF) || pixel == (ws.BackColor & 0xFFFFFF) || pixel == 0xFFFFFF ||
           pixel == 0x009BFF || pixel == 0xFF0000;
}

// Face names: the reset's, an empty one, one not installed, one too long for
// a font face.
constexpr const char* FaceNames[] = {"arial", "", "No Such Face Kestrova", "Liberation Sans Liberation Sans Serif"};

// Characters that an XML 1.0 document may hold, in well-formed UTF-8: no
// control character but tab, line feed and carriage return, and neither
// U+FFFE nor U+FFFF.
bool XmlCharacters(std::string_view text) {
    const std::optional<std::u16string> units = Utf16FromUtf8(text);
    if (!units) return false;
    return std::none_of(units->begin(), units->end(), [](char16_t unit) {
        return (unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') || unit == 0xFFFE || unit == 0xFFFF;
    });
}

// The vector writer's document for the drawing: one whole document of XML
// characters, every group it opens closed.
const char* SvgCheck(const Drawing& drawing, std::uint32_t dotsPerInch) {
    std::vector<std::uint8_t> bytes;
    if (!EncodeSvg(drawing, bytes, dotsPerInch)) return "a drawn picture that the vector writer refused";
    const std::string_view svg(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ") || !svg.ends_with("</svg>\n")) {
        return "an SVG document that does not begin or end as one";
    }
    if (!XmlCharacters(svg)) return "an SVG document with a character that XML does not allow";
    const auto count = [svg](std::string_view tag) {
        std::size_t n = 0;
        for (std::size_t at = svg.find(tag); at != svg.npos; at = svg.find(tag, at + 1)) ++n;
        return n;
    };
    if (count("<g ") != count("</g>")) return "an SVG document whose groups are not all closed";
    return nullptr;
}

// The other vector writers' documents: whole, each ending as its format ends.
const char* PdfAndEpsCheck(const Drawing& drawing, std::uint32_t dotsPerInch) {
    std::vector<std::uint8_t> bytes;
    if (!EncodePdf(drawing, bytes, dotsPerInch)) return "a drawn picture that the PDF writer refused";
    const std::string_view pdf(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!pdf.starts_with("%PDF-1.4\n") || !pdf.ends_with("%%EOF\n")) return "a PDF that does not begin or end as one";
    bytes.clear();
    if (!EncodeEps(drawing, bytes, dotsPerInch)) return "a drawn picture that the EPS writer refused";
    const std::string_view eps(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!eps.starts_with("%!PS-Adobe-3.0 EPSF-3.0\n") || !eps.ends_with("%%EOF\n")) {
        return "an EPS that does not begin or end as one";
    }
    return nullptr;
}

}  // namespace

const char* RenderInput(const std::uint8_t* data, std::size_t size) {
    static const auto ws = std::make_unique<Workspace>();
    static RenderSlots slots;
    static char prefix[32];
    static char suffix[32];
    InputReader reader{data, size};

    ResetWorkspace(*ws);
    ws->Symbology = reader.Next<std::int16_t>();
    ws->WhiteSpaceWidth = reader.Next<std::int16_t>();
    ws->BorderWidth = reader.Next<std::int16_t>();
    ws->OutputOptions = reader.Next<std::int16_t>();
    ws->RotateAngle = reader.Next<std::int16_t>();
    // The caption size's high bit lays an EAN or UPC caption out as retail does.
    const std::int16_t charSize = reader.Next<std::int16_t>();
    ws->CharSize = charSize % 64;
    slots.RetailCaption = (charSize & 0x4000) != 0;
    ws->TextAlign = reader.Next<std::int32_t>();
    ws->ForeColor = reader.Next<std::uint32_t>();
    ws->BackColor = reader.Next<std::uint32_t>();
    const std::uint8_t face = reader.Next<std::uint8_t>();
    // The face byte's upper bits pick the vector writer's resolution: 0 for
    // a size in pixels, else 25 to 1575 dots per inch.
    const std::uint32_t dotsPerInch = (face >> 2) * 25u;
    ws->CharSet = FaceNames[face % std::size(FaceNames)];
    reader.NextText(ws->CodedText);
    reader.NextText(prefix);
    reader.NextText(suffix);
    ws->Prefix = prefix;
    ws->Surfix = suffix;

    if (!SmallPicture(*ws)) return nullptr;
    const Bitmap* picture = RenderSymbol(*ws, slots);
    if (picture == nullptr) return nullptr;
    if (picture->Width() <= 0 || picture->Height() <= 0) return "a picture without pixels";
    if (const char* failed = SvgCheck(slots.Shapes, dotsPerInch)) return failed;
    if (const char* failed = PdfAndEpsCheck(slots.Shapes, dotsPerInch)) return failed;
    if (ws->CharSize == 0) {
        for (int y = 0; y < picture->Height(); ++y) {
            const Colour* row = picture->Row(y);
            for (int x = 0; x < picture->Width(); ++x) {
                if (!PaintedColour(row[x], *ws)) return "a pixel that the renderer did not paint";
            }
        }
    }
    return nullptr;
}

}  // namespace kestrova::fuzzing
