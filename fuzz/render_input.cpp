// Every symbology code and property value, with a text, a prefix and a
// suffix, through the renderer: geometry, frames, separators, captions and
// rotation.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/workspace.h"
#include "fuzz/fuzz_inputs.h"
#include "fuzz/input_reader.h"
#include "fuzz/picture_limit.h"
#include "render/renderer.h"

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
