// Sizes as the people who print labels give them: the X dimension and the
// bar height in millimetres, mils or inches, at the printer's resolution,
// and the standards' ranges for the symbologies that state one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::cli {

// A length such as "0.33mm", "13mil" or "0.013in", in millimetres; null for
// anything else (a number needs its unit, and must be above 0).
std::optional<double> ParseLength(std::string_view text);

// What a label's physical size asks for.
struct SizeRequest {
    std::optional<double> ModuleWidth;  // millimetres
    std::optional<double> BarHeight;    // millimetres
    std::optional<std::int16_t> Scale;  // --scale, when given
    std::optional<std::uint32_t> Dpi;   // --dpi, when given
    bool Force = false;                 // draw a size outside the standard's range
    bool Matrix = false;                // a matrix symbol: square modules, no bar height
};

// The picture's lengths that a physical size comes to.
struct SizeChoice {
    std::optional<int> ModulePixels;  // the pixels a module that --module-width comes to
    std::optional<int> Height;      // the bar height in modules that --bar-height comes to
    std::vector<std::string> Warnings;
    std::optional<std::string> Refusal;  // "error: ..."; the label is not drawn
};

// The module's pixels and the height for symbology (its encoder's number, 0 for a named
// one) that draw the sizes asked for at the resolution as nearly as the
// raster can, with a warning where they differ from what was asked by more
// than 5 %, and a refusal where the standard's range is left (a warning
// with Force). With --scale and --dpi both given, leaving the range is a
// warning.
SizeChoice ChooseSize(const SizeRequest& request, int symbology);

// The standard X dimensions of the common symbologies, for --help.
std::string StandardSizesHelp();

}  // namespace kestrova::cli
