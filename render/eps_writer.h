// A drawing as Encapsulated PostScript: the same rectangles and caption as
// the SVG and the PDF, in points at the resolution given.
#pragma once

#include <cstdint>
#include <vector>

#include "render/renderer.h"

namespace kestrova {

// Appends the drawing as an EPS file at its size in pixels at dotsPerInch
// (96 when 0). The caption names its face by its PostScript name, in
// ISO Latin-1, for the interpreter to find. False when the drawing is empty.
bool EncodeEps(const Drawing& drawing, std::vector<std::uint8_t>& out, std::uint32_t dotsPerInch = 0);

}  // namespace kestrova
