// Every symbology code and property value, with a text, a prefix and a
// suffix, through the renderer: geometry, frames, separators, captions and
// rotation, and the same drawing through the vector writer.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "fuzz/fuzz_inputs.h"
#include "fuzz/input_reader.h"
#include "fuzz/picture_limit.h"
#include "render/renderer.h"
#include "render/svg_writer.h"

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
// control character but tab, line feed and carriage return, no surrogate,
// no overlong form.
bool XmlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                        : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < Least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
        if (code < 0x20 && code != '\t' && code != '\n' && code != '\r') return false;
        if (code == 0xFFFE || code == 0xFFFF) return false;
        i += length;
    }
    return true;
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
    std::size_t opened = 0, closed = 0;
    for (std::size_t at = svg.find("<g "); at != svg.npos; at = svg.find("<g ", at + 1)) ++opened;
    for (std::size_t at = svg.find("</g>"); at != svg.npos; at = svg.find("</g>", at + 1)) ++closed;
    if (opened != closed) return "an SVG document whose groups are not all closed";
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
    ws->CharSize = reader.Next<std::int16_t>() % 64;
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
