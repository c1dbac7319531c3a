/*
 * Turns physical lengths into what a raster can draw: whole pixels to a module and whole modules
 * of bar height. ParseLength brings a text to millimetres; ChooseSize rounds at the resolution,
 * works out the length that really results, and holds that against both the request and the
 * standards table. The module is settled first because the bar height is counted in modules.
 * Warnings gather along the way, while a refusal returns at once.
 */
#include "app/physical_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "render/renderer.h"

namespace kestrova::cli {

namespace {

constexpr double MillimetresPerInch = 25.4;
constexpr unsigned DefaultDpi = 96;
// A module is two pixels wide at scale 1, and scale pixels more each step.
constexpr int PixelsPerModuleAtScale1 = 2;
// A fraction of the length asked for: 0.05 is 5 %.
constexpr double Tolerance = 0.05;

// No unit's name is the ending of another's, so the order of the table does not matter.
struct Unit {
    std::string_view Name;
    double Millimetres;
};
constexpr Unit Units[] = {{"mm", 1.0}, {"mil", 0.0254}, {"in", MillimetresPerInch}};

// What a symbology's standard allows: an X dimension from MinX to MaxX
// millimetres (0 for no bound), or for the postal codes, whose bars stand
// two modules apart, from MinBarsPerInch to MaxBarsPerInch.
struct SizeStandard {
    // The list does not own its numbers. Initialised in place in the table below, their array
    // lasts as long as the table.
    std::initializer_list<int> Codes;  // the encoders' numbers
    std::string_view Name;
    double NominalX;  // 0 where the standard names none
    double MinX;
    double MaxX;
    double MinBarsPerInch;
    double MaxBarsPerInch;
    std::string_view Basis;  // what the range is, for the message
};

// The first entry that lists a number is used, so a number belongs in one entry only. 7.5 mil are
// 0.1905 mm, entered here as 0.191.
const SizeStandard Standards[] = {
    {{13, 34, 37, 69}, "EAN/UPC", 0.330, 0.264, 0.660, 0, 0, "80 % to 200 % of 0.330 mm"},
    {{16, 75}, "GS1-128", 0.495, 0.495, 1.016, 0, 0, "the GS1 logistics range"},
    {{72}, "ITF-14", 0.495, 0.495, 1.016, 0, 0, "the GS1 logistics range"},
    {{20, 60}, "Code 128", 0, 0.191, 0, 0, 0, "at least 7.5 mil"},
    {{8, 9, 50, 105, 106}, "Code 39", 0, 0.191, 0, 0, 0, "at least 7.5 mil"},
    {{40, 82, 85}, "the USPS bar codes", 0, 0, 0, 20, 24, "20 to 24 bars to the inch"},
};

// Null means that no range is checked; 0, the number for a named symbology, is in no entry.
const SizeStandard* StandardOf(int symbology) {
    for (const SizeStandard& standard : Standards) {
        if (std::find(standard.Codes.begin(), standard.Codes.end(), symbology) != standard.Codes.end())
            return &standard;
    }
    return nullptr;
}

// The format must hold exactly one conversion, for a double.
std::string Format(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Millimetres(double value) { return Format("%.3f mm", value); }

// Where a module of this many millimetres leaves the standard's range: the
// reason, or empty.
std::string OutsideRange(const SizeStandard& standard, double x) {
    // A bar and its space take two modules, so 20 to 24 bars to the inch means modules of 0.635
    // down to about 0.529 mm. The slack of 1e-9 keeps rounding errors from refusing a size exactly
    // on the limit.
    if (standard.MaxBarsPerInch > 0) {
        const double barsPerInch = MillimetresPerInch / (2 * x);
        if (barsPerInch < standard.MinBarsPerInch - 1e-9 || barsPerInch > standard.MaxBarsPerInch + 1e-9) {
            return std::string(standard.Name) + " have " + std::string(standard.Basis) + "; this draws " +
                   Format("%.2f", barsPerInch);
        }
        return {};
    }
    if ((standard.MinX > 0 && x < standard.MinX - 1e-9) || (standard.MaxX > 0 && x > standard.MaxX + 1e-9)) {
        std::string range = standard.MaxX > 0 ? Millimetres(standard.MinX) + " to " + Millimetres(standard.MaxX)
                                              : "at least " + Millimetres(standard.MinX);
        return std::string(standard.Name) + "'s X dimension is " + range + " (" + std::string(standard.Basis) +
               "); this draws " + Millimetres(x);
    }
    return {};
}

std::string Difference(double drawn, double asked) {
    const double off = drawn / asked - 1;
    return Format("%.0f %%", std::abs(off) * 100) + (off > 0 ? " more" : " less");
}

// A warning when what is drawn, drawnAs, misses the length asked for by
// more than the tolerance.
void WarnWhenOff(SizeChoice& choice, std::string_view option, double asked, double drawn, const std::string& at,
                 const std::string& drawnAs) {
    // The length asked for is the divisor, so it must be above 0.
    if (std::abs(drawn / asked - 1) <= Tolerance) return;
    choice.Warnings.push_back("warning: " + std::string(option) + " " + Millimetres(asked) + at + " is drawn " +
                              drawnAs + ", " + Millimetres(drawn) + " (" + Difference(drawn, asked) + ")");
}

}  // namespace

std::optional<double> ParseLength(std::string_view text) {
    for (const Unit& unit : Units) {
        // A bare unit without a number is passed over and ends as null.
        if (text.size() <= unit.Name.size() || !text.ends_with(unit.Name)) continue;
        const std::string_view number = text.substr(0, text.size() - unit.Name.size());
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The number must reach right up to the unit, so "13 mil" is refused for its space.
        // Written as !(value > 0), the test catches NaN as well.
        if (error != std::errc{} || end != number.data() + number.size() || !(value > 0) || !std::isfinite(value)) {
            return std::nullopt;
        }
        // A length past any label (a kilometre) is refused, not clamped.
        const double millimetres = value * unit.Millimetres;
        // A finite value can still overflow to infinity when multiplied by 25.4 for inches.
        if (!std::isfinite(millimetres) || millimetres > 1e6) return std::nullopt;
        return millimetres;
    }
    return std::nullopt;
}

// A refusal can come after ModulePixels or warnings were filled in, so look at Refusal before
// using the rest.
SizeChoice ChooseSize(const SizeRequest& request, int symbology) {
    SizeChoice choice;
    const unsigned dpi = request.Dpi.value_or(DefaultDpi);
    const std::string at = " at " + std::to_string(dpi) + " dpi";
    const SizeStandard* standard = StandardOf(symbology);
    // This width also serves the bar height when no module width is given. It and dpi are divisors
    // below, so both must be above 0.
    long modulePixels = PixelsPerModuleAtScale1 * request.Scale.value_or(1);
    if (request.ModuleWidth) {
        if (request.Scale) {
            choice.Refusal = "error: --module-width and --scale both set the size of a module: give one";
            return choice;
        }
        const double asked = *request.ModuleWidth;
        const double pixels = asked / MillimetresPerInch * dpi;
        // At 203 dpi, 0.33 mm is 2.64 pixels and becomes 3, drawn as 0.375 mm with a warning of 14
        // % more. A width that rounds to 0 still gets one pixel.
        modulePixels = std::max(1L, std::lround(pixels));
        if (modulePixels > MaxScale * PixelsPerModuleAtScale1) {
            choice.Refusal = "error: --module-width " + Millimetres(asked) + at + " is " + Format("%.0f", pixels) +
                             " pixels a module, more than the " + std::to_string(MaxScale * PixelsPerModuleAtScale1) +
                             " a label is drawn with";
            return choice;
        }
        choice.ModulePixels = static_cast<int>(modulePixels);
        const double drawn = static_cast<double>(modulePixels) * MillimetresPerInch / dpi;
        WarnWhenOff(choice, "--module-width", asked, drawn, at,
                    std::to_string(modulePixels) + (modulePixels == 1 ? " pixel" : " pixels") + " a module");
        if (standard != nullptr) {
            // The drawn width is tested, not the one asked for, because rounding can leave the
            // range: 0.264 mm for EAN at 203 dpi becomes 2 pixels, or 0.250 mm, and is refused
            // unless forced.
            const std::string outside = OutsideRange(*standard, drawn);
            if (!outside.empty() && !request.Force) {
                choice.Refusal = "error: --module-width: " + outside + at + " (--force-size draws it anyway)";
                return choice;
            }
            if (!outside.empty()) choice.Warnings.push_back("warning: --module-width: " + outside + at);
        }
    } else if (request.Dpi && request.Scale && standard != nullptr) {
        // EAN at scale 1 and 300 dpi has modules of 2 pixels, 0.169 mm, which is below 0.264 and
        // draws the warning.
        const double drawn = static_cast<double>(modulePixels) * MillimetresPerInch / dpi;
        const std::string outside = OutsideRange(*standard, drawn);
        if (!outside.empty()) {
            choice.Warnings.push_back("warning: " + outside + at + " and --scale " + std::to_string(*request.Scale) +
                                      " (--module-width draws the size asked for)");
        }
    }
    if (request.BarHeight) {
        if (request.Matrix) {
            choice.Refusal = "error: --bar-height: a matrix symbol's modules are square: --module-width sizes it";
            return choice;
        }
        const double asked = *request.BarHeight;
        const double pixels = asked / MillimetresPerInch * dpi;
        // With modules of 3 pixels at 203 dpi, 10 mm is 79.9 pixels or 26.6 modules, so 27 are
        // drawn: 81 pixels, 10.14 mm. The upper bound is the largest 16-bit signed value, the type
        // of a request's Height.
        const long height = std::clamp(std::lround(pixels / static_cast<double>(modulePixels)), 1L, 32767L);
        choice.Height = static_cast<int>(height);
        const double drawn = static_cast<double>(height * modulePixels) * MillimetresPerInch / dpi;
        WarnWhenOff(choice, "--bar-height", asked, drawn, at, std::to_string(height * modulePixels) + " pixels");
    }
    return choice;
}

std::string StandardSizesHelp() {
    std::string help;
    for (const SizeStandard& standard : Standards) {
        help += help.empty() ? "" : "; ";
        help += standard.Name;
        help += " ";
        // Entries without a nominal width show their range alone, as in "Code 128 at least 7.5
        // mil".
        help += standard.NominalX > 0 ? Millimetres(standard.NominalX) + ", " + std::string(standard.Basis)
                                      : std::string(standard.Basis);
    }
    return help;
}

}  // namespace kestrova::cli
