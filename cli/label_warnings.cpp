/*
 * Finds what would be invisible or different from what was asked for in a drawn label: matching
 * colours, a caption that is clipped, hidden or outside the picture, a font replaced by another.
 * LabelWarnings decides which checks apply. The caption check draws the symbol again without its
 * caption, from its own copy of the settings, and works out where the text falls on it; the font
 * check asks fontconfig on its own. Prefix, suffix and face name come from the label, which is
 * only read. The list returned is empty when there is nothing to report.
 */
#include "cli/label_warnings.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "render/caption.h"
#include "render/renderer.h"
#include "service/label.h"
#include "service/text_conversion.h"

namespace kestrova {

namespace {

// Face names hold 31 characters; the caption's font is matched from those.
constexpr std::size_t FaceNameLength = 31;

// A pixel rectangle whose right and bottom edges lie just outside it.
struct Box {
    long long left, top, right, bottom;

    // Also true of a box turned inside out, which is what Intersection gives for boxes that do not
    // meet: 0 to 10 and 20 to 30 give left 20 and right 10.
    bool Empty() const { return left >= right || top >= bottom; }
    bool operator==(const Box&) const = default;
};

Box Intersection(const Box& a, const Box& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The families of the font that fontconfig picks for a face name, asked for
// as the caption asks: normal weight, upright, scalable. Empty when nothing
// matches.
std::vector<std::string> MatchedFamilies(const std::string& face) {
    std::vector<std::string> families;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return families;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_NORMAL);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch: the first applies the configured rules to
    // the pattern, the second fills in what it leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (font == nullptr) return families;
    FcChar8* family = nullptr;
    // A font may carry several family names, and all are collected so that ReplacedFace can accept
    // any of them. The strings belong to the font pattern, so they are copied before it is
    // destroyed.
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        families.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcPatternDestroy(font);
    return families;
}

// Fontconfig answers an unknown face with its nearest font, not with a failure, so a replacement
// shows only in the names: none of the matched families equals the face, letter case aside.
std::optional<std::string> ReplacedFace(const std::u16string& charSet) {
    const std::string face = Utf8FromUtf16(charSet.substr(0, FaceNameLength));
    const std::vector<std::string> families = MatchedFamilies(face);
    if (families.empty()) return std::nullopt;
    const auto same = [&face](const std::string& family) {
        return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(face.c_str()),
                                  reinterpret_cast<const FcChar8*>(family.c_str())) == 0;
    };
    if (std::any_of(families.begin(), families.end(), same)) return std::nullopt;
    return "warning: caption font '" + face + "' is not installed; '" + families.front() + "' is drawn instead";
}

// The box must lie inside the picture, since the rows are read without a bounds check;
// CaptionWarnings passes one already clipped to it.
bool AllPixels(const Bitmap& picture, const Box& box, Colour colour) {
    for (long long y = box.top; y < box.bottom; ++y) {
        const Colour* row = picture.Row(static_cast<int>(y));
        if (!std::all_of(row + box.left, row + box.right, [colour](Colour pixel) { return pixel == colour; })) {
            return false;
        }
    }
    return true;
}

// Where the caption lands, found the way the renderer places it: on the
// picture drawn without caption and unturned (the caption turns with the
// picture, so the turn changes nothing), in the rectangle between the side
// borders that reaches one caption line beyond the symbol band, by the
// alignment flags.
std::vector<std::string> CaptionWarnings(Workspace settings, const LabelState& label) {
    const int charSize = settings.CharSize;
    settings.CharSize = 0;
    settings.RotateAngle = 0;
    RenderSlots slots;
    const Bitmap* plain = RenderSymbol(settings, slots);
    if (plain == nullptr) return {};

    const CaptionFont font(label.CharSetText, charSize);
    if (!font.Loaded()) return {"warning: no font could be loaded, so the caption is not drawn"};
    std::string caption = label.PrefixText;
    caption += settings.CodedText;
    caption += label.SurfixText;
    // The width is that of prefix, text and suffix together, the height that of the coded text
    // alone.
    const long long cx = font.Measure(caption).cx;
    const long long cy = font.Measure(settings.CodedText).cy;
    if (cx == 0 || cy == 0) return {};

    const long long border = 2LL * settings.BorderWidth;
    const Box picture{0, 0, plain->Width(), plain->Height()};
    // With a picture of 200 by 100, BorderWidth 10 and cy 16, border is 20 and the rectangle runs
    // from 20 to 180 across and from 4 to 96 down. A caption at the top then takes rows 4 to 20,
    // just above the symbol band.
    const Box rect{border, border - cy, picture.right - border, picture.bottom - border + cy};
    const int flags = settings.TextAlign;
    long long x = rect.left;
    // Centre wins over right when both flags are set, and middle over bottom below; with neither
    // flag the caption starts at the left or top edge.
    if (flags & DtCenter) {
        x = rect.left + (rect.right - rect.left - cx) / 2;
    } else if (flags & DtRight) {
        x = rect.right - cx;
    }
    long long y = rect.top;
    if (flags & DtVCenter) {
        y = rect.top + (rect.bottom - rect.top - cy) / 2;
    } else if (flags & DtBottom) {
        y = rect.bottom - cy;
    }
    const Box line{x, y, x + cx, y + cy};
    const Box shown = Intersection(Intersection(line, rect), picture);

    if (shown.Empty()) return {"warning: the caption falls outside the picture and is not drawn"};
    std::vector<std::string> warnings;
    if (shown != line) warnings.push_back("warning: the caption is cut off by its band or the edge of the picture");
    // The plain picture shows what lies under the caption, so a band wholly in the fore colour
    // would swallow it. The mask leaves only the three colour bytes to compare.
    if (AllPixels(*plain, shown, settings.ForeColor & 0xFFFFFF)) {
        warnings.push_back("warning: the caption is drawn in the fore colour on a band of that colour and cannot be seen");
    }
    return warnings;
}

}  // namespace

std::vector<std::string> LabelWarnings(Workspace settings, const LabelState& label) {
    std::vector<std::string> warnings;
    if (((settings.ForeColor ^ settings.BackColor) & 0xFFFFFF) == 0) {
        warnings.push_back("warning: the fore and back colours are the same, so the symbol cannot be seen");
    } else if (settings.CharSize != 0) {
        const std::vector<std::string> caption = CaptionWarnings(settings, label);
        warnings.insert(warnings.end(), caption.begin(), caption.end());
    }
    // Asked whatever the colours are; an empty face name leaves the choice to the system, so there
    // is nothing to compare.
    if (settings.CharSize != 0 && label.CharSetText[0] != '\0') {
        if (std::optional<std::string> replaced = ReplacedFace(FromAnsi(label.CharSetText))) {
            warnings.push_back(std::move(*replaced));
        }
    }
    return warnings;
}

}  // namespace kestrova
