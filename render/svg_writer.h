// A drawing as an SVG file: the raster's geometry as vector shapes.
#pragma once

#include <cstdint>
#include <vector>

#include "render/renderer.h"

namespace kestrova {

// Appends the drawing as a whole SVG document to out: every run of equal
// modules, frame band and separator line one rectangle, the caption a text
// element in the font's face at its placement, the turn a transform that
// gives the raster's turned size. The size is stated in pixels, or with
// dotsPerInch above 0, in inches at that resolution. False when the drawing
// is empty.
bool EncodeSvg(const Drawing& drawing, std::vector<std::uint8_t>& out, std::uint32_t dotsPerInch = 0);

}  // namespace kestrova
