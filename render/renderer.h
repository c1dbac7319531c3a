// Drawing an encoded symbol into a picture: quiet zones, frame, separators,
// caption and rotation. The picture is first laid out as shapes, which the
// raster painter here and the vector writer both draw.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "render/caption.h"
#include "render/raster.h"
#include "symbologies/symbol_view.h"

namespace kestrova {

// Columns Left to Right - 1 of a band, in one colour.
struct Span {
    int Left;
    int Right;
    Colour Fill;
};

// Pixel rows Top to Bottom - 1 that are all alike: Spans[FirstSpan] and the
// SpanCount - 1 spans after it, left to right, cover the picture's width.
struct Band {
    int Top;
    int Bottom;
    std::size_t FirstSpan;
    std::size_t SpanCount;
};

// The caption: its text, drawn by the font into Rect by Flags, and where the
// line lands there.
struct CaptionShape {
    std::shared_ptr<const CaptionFont> Font;
    std::string Text;
    CaptionRect Rect;
    int Flags = 0;
    Colour Fill = 0;
    CaptionPlacement Placement;
};

// The picture as shapes, before its turn. The bands run from the top row to
// the bottom one, so every pixel lies in exactly one span; the caption is
// drawn over them; then the picture turns by RotateAngle, when Turned().
struct Drawing {
    int Width = 0;
    int Height = 0;
    Colour Back = White;  // the colour of light modules and quiet zones
    std::vector<Span> Spans;
    std::vector<Band> Bands;
    std::optional<CaptionShape> Caption;
    // The retail layout's pieces of text, in place of the caption.
    std::vector<CaptionShape> Digits;
    int RotateAngle = 0;

    // The turn that the angle asks for: 360, -360 and 720 leave the picture as it is.
    bool Turned() const { return RotateAngle % 360 != 0; }
};

// Pictures above this many pixels are refused rather than allocated.
inline constexpr long long MaxPicturePixels = 100'000'000;

// The renderer's result between calls. RenderSurface holds the picture as
// drawn; a rotation releases it and leaves the turned copy in RenderBitmap.
// Shapes holds the last picture laid out, and nothing after a rendering
// that made no picture.
struct RenderSlots {
    std::unique_ptr<Bitmap> RenderSurface;
    std::unique_ptr<Bitmap> RenderBitmap;
    Drawing Shapes;
    // The largest picture, drawn or turned, that these slots take (never more
    // than MaxPicturePixels): a server drawing for strangers sets less.
    long long MaxPixels = MaxPicturePixels;
    // Light pixel rows (at scale 1) added below the picture for the caption,
    // which then goes there rather than into the bottom border band: for a
    // frame that the symbology forces, whose band the caption cannot be
    // seen on. 0 draws as the settings say.
    int CaptionBand = 0;
    // Pixels a module, as LayOutSymbol's modulePixels; 0 for the scale's.
    int ModulePixels = 0;
    // The caption of EAN and UPC symbols in the retail layout.
    bool RetailCaption = false;

    // The last picture, or null when there is none.
    const Bitmap* Picture() const {
        return RenderBitmap ? RenderBitmap.get() : RenderSurface.get();
    }
};

// The caption font for a face and a height in pixels, made once on each
// thread for as long as the thread keeps asking for it: matching and loading
// a face costs far more than drawing a caption.
std::shared_ptr<const CaptionFont> ThreadCaptionFont(const std::string& faceName, int height);

// Releases both slots; releasing empty slots does nothing.
void ReleaseRender(RenderSlots& slots);

// The largest scale a picture is drawn at.
inline constexpr int MaxScale = 10;

// Lays out the picture of an encoded symbol with the Workspace's settings,
// every length scale times (1 to MaxScale) as large. False when there is no
// picture (a symbology that is never drawn, no pixels, or over maxPixels,
// which is at most MaxPicturePixels), with the reason in ErrorText; when the
// text was refused (encodeResult) and leaves no pixels, its message stays.
// captionBand: as RenderSlots::CaptionBand. modulePixels above 0 draws a
// module that many pixels wide (1 to 2 * MaxScale) in place of the scale's
// two pixels each step, so that an odd count can meet a physical size.
// retailCaption lays an EAN or UPC symbol's caption out as retail prints it.
bool LayOutSymbol(Workspace& workspace, const SymbolView& view, int encodeResult, Drawing& drawing, int scale = 1,
                  long long maxPixels = MaxPicturePixels, int captionBand = 0, int modulePixels = 0,
                  bool retailCaption = false);

// Paints the drawing into the slots: the bands, the caption, then the turn.
// Returns the picture, which stays owned by the slots.
const Bitmap* PaintDrawing(const Drawing& drawing, RenderSlots& slots);

}  // namespace kestrova
