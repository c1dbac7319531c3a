// Feeds every symbology code and property value, with a text, to the
// renderer: geometry, frames, separators, captions and rotation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/workspace.h"
#include "render/renderer.h"

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;

    std::int16_t Next16() {
        std::int16_t value = 0;
        if (size >= 2) {
            std::memcpy(&value, data, 2);
            data += 2;
            size -= 2;
        }
        return value;
    }
};

// Pictures above this are correct but slow to draw over and over; they are
// left out.
constexpr long long FuzzPictureLimit = 600'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    static auto ws = std::make_unique<Workspace>();
    static RenderSlots slots;
    Reader reader{data, size};

    ResetWorkspace(*ws);
    ws->Symbology = reader.Next16();
    ws->WhiteSpaceWidth = reader.Next16();
    ws->BorderWidth = reader.Next16();
    ws->OutputOptions = reader.Next16();
    ws->RotateAngle = reader.Next16();
    ws->CharSize = reader.Next16() % 64;
    ws->TextAlign = reader.Next16();
    std::size_t length = reader.size < TextCapacity - 1 ? reader.size : TextCapacity - 1;
    std::memcpy(ws->CodedText, reader.data, length);
    ws->CodedText[length] = '\0';

    long long width = 2LL * 1000 + 4LL * ws->WhiteSpaceWidth + 4LL * ws->BorderWidth;
    long long height = 4LL * ws->BorderWidth + 16LL * MaxRows + 100;
    if (width * height > FuzzPictureLimit) return 0;
    const Bitmap* picture = RenderSymbol(*ws, slots);
    if (picture != nullptr && (picture->Width() <= 0 || picture->Height() <= 0)) std::abort();
    return 0;
}
