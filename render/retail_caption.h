// The human-readable digits of EAN-13, EAN-8, UPC-A, UPC-E and their
// add-ons as retail prints them: in groups under the bars between the
// guards, the number-system and check digits outside the guards where the
// standards put them, the guard bars (and UPC-A's first and last
// characters) running down beside the digits, an add-on's digits above it.
#pragma once

#include "render/renderer.h"

namespace kestrova {

// Where the symbol lies in the drawing: module m's left edge is at pixel
// (ModuleLeft2 + 2 * m * ModulePixels) / 2, as the renderer rounds an odd
// count, its bars from BarsTop to BarsBottom.
struct RetailPlace {
    int ModuleLeft2 = 0;  // twice the first module's left edge, in pixels
    int ModulePixels = 2;
    int BarsTop = 0;
    int BarsBottom = 0;
};

// Lays the drawing's caption out as retail does, in place of its one line:
// digits are the caption's text as the encoder left it ("4006381333931",
// "4006381333931+12"), row the symbol's modules. False, the drawing as it
// was, for a row or text of another shape or no room below the bars.
bool LayOutRetailCaption(const SymbolView& view, const RetailPlace& place, Colour fore, Drawing& drawing);

}  // namespace kestrova
