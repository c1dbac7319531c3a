// The drawing as the vector writers draw it: rectangles of the dark
// colours over a ground of the light one, the caption, and the turn.
#pragma once

#include <vector>

#include "render/renderer.h"

namespace kestrova {

struct ShapeRect {
    int left;
    int top;
    int right;
    int bottom;
    Colour fill;
};

// The spans that are not of the light colour, joined down the bands: a span
// whose columns and colour match a rectangle that ends just above it extends
// that rectangle. Rectangles come top to bottom, left to right.
std::vector<ShapeRect> Rectangles(const Drawing& drawing);

// The picture's size in pixels, turned where it turns.
void DrawnSize(const Drawing& drawing, long long& width, long long& height);

// The lines of text the drawing holds: its caption, or the retail layout's
// pieces.
std::vector<const CaptionShape*> CaptionsOf(const Drawing& drawing);

// A caption's clip rectangle, the raster's clip: its rectangle cut to the
// picture; false when nothing of it can be seen.
bool CaptionClip(const Drawing& drawing, const CaptionShape& caption, ShapeRect& clip);

}  // namespace kestrova
