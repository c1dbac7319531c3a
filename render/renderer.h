// Drawing the Workspace's rows into a picture: quiet zones, frame, separators,
// caption and rotation.
#pragma once

#include <memory>

#include "core/workspace.h"
#include "render/raster.h"

namespace kestrova {

// Pictures above this many pixels are refused rather than allocated.
inline constexpr long long MaxPicturePixels = 100'000'000;

// The renderer's result between calls. RenderSurface holds the picture as
// drawn; a rotation releases it and leaves the turned copy in RenderBitmap.
struct RenderSlots {
    std::unique_ptr<Bitmap> RenderSurface;
    std::unique_ptr<Bitmap> RenderBitmap;
    // The largest picture, drawn or turned, that these slots take (never more
    // than MaxPicturePixels): a server drawing for strangers sets less.
    long long MaxPixels = MaxPicturePixels;

    // The last picture, or null when there is none.
    const Bitmap* Picture() const {
        return RenderBitmap ? RenderBitmap.get() : RenderSurface.get();
    }
};

// Releases both slots; releasing empty slots does nothing.
void ReleaseRender(RenderSlots& slots);

// Encodes CodedText through the dispatcher and draws the rows. Returns the
// picture, which stays owned by the slots, or null when there is none
// (symbology 57, or a picture over the slots' MaxPixels); *encodeResult, when
// given, receives the dispatcher's result.
const Bitmap* RenderSymbol(Workspace& workspace, RenderSlots& slots, int* encodeResult = nullptr);

}  // namespace kestrova
