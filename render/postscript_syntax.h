// What the PDF and EPS writers write alike: numbers, colours, rectangles,
// strings and names in the syntax that PDF took from PostScript, and the
// turn of a drawing as numbers both write into their matrices.
#pragma once

#include <cstdint>
#include <string>

#include "render/renderer.h"

namespace kestrova {

inline constexpr double PointsPerInch = 72.0;
// The resolution a PDF or EPS is sized at when none is given.
inline constexpr std::uint32_t DefaultVectorDotsPerInch = 96;

// The shortest decimal to six places; a trace below that is 0.
std::string PostScriptNumber(double value);

// "r g b", each 0 to 1.
std::string PostScriptRgb(Colour colour);

// "left top width height".
std::string PostScriptRect(long long left, long long top, long long width, long long height);

// A literal string of 8-bit text: parentheses and backslashes escaped,
// bytes outside printable ASCII in octal.
std::string PostScriptString(const std::string& text);

// The characters of a font name that a name object holds unescaped; empty
// when none are.
std::string PostScriptName(const std::string& name);

// The raster's turn as a matrix: translate by Offset, then [Cos Sin -Sin
// Cos], then by half a pixel, each pixel going where the rotation puts its
// centre. The numbers are written, not left to the interpreter's sine, so
// that a right angle turns exactly.
struct PictureTurn {
    std::string OffsetX, OffsetY, Cos, Sin, MinusSin;
};
PictureTurn TurnOf(const Drawing& drawing);

}  // namespace kestrova
