/*
 * Compares a finished drawing with the label's settings and words a warning for each surprise it
 * finds. The colours are checked first, then where the caption's line falls and what lies beneath
 * it, and last whether the font in use has the face asked for. Nothing is changed; the warnings
 * come back in that order.
 */
#include "app/label_warnings.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "render/caption.h"
#include "render/renderer.h"
#include "core/text_conversion.h"

namespace kestrova {

namespace {

// Face names hold 31 characters; the caption's font is matched from those.
constexpr std::size_t FaceNameLength = 31;

// Right and bottom are exclusive, so boxes that only share an edge have an empty intersection.
struct Box {
    long long left, top, right, bottom;

    bool Empty() const { return left >= right || top >= bottom; }
    bool operator==(const Box&) const = default;
};

// Boxes that lie apart give a reversed result, which Empty catches: 0 to 10 and 20 to 30 give left
// 20 and right 10.
Box Intersection(const Box& a, const Box& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The unsigned char parameters matter: tolower is undefined for negative values, which bytes above
// 127 can be as plain char.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// Null when a family of the font matches the face, and also when the font reports no families, as
// there is then nothing to compare or to name.
std::optional<std::string> ReplacedFace(const std::u16string& charSet, const CaptionFont& font) {
    const std::string face = Utf8FromUtf16(charSet.substr(0, FaceNameLength));
    const std::vector<std::string> families = font.Families();
    if (families.empty()) return std::nullopt;
    const auto same = [&face](const std::string& family) { return SameIgnoringCase(face, family); };
    if (std::any_of(families.begin(), families.end(), same)) return std::nullopt;
    return "warning: caption font '" + face + "' is not installed; '" + families.front() + "' is drawn instead";
}

// Whether every span under the box, in the bands as they lie before the
// caption and the turn, is of the colour.
bool AllOfColour(const Drawing& drawing, const Box& box, Colour colour) {
    // Bands and spans that only touch the box's edge are passed over; a single overlapping span of
    // another colour settles the answer.
    for (const Band& band : drawing.Bands) {
        if (band.Bottom <= box.top || band.Top >= box.bottom) continue;
        const Span* spans = drawing.Spans.data() + band.FirstSpan;
        for (std::size_t i = 0; i < band.SpanCount; ++i) {
            if (spans[i].Right <= box.left || spans[i].Left >= box.right) continue;
            if (spans[i].Fill != colour) return false;
        }
    }
    return true;
}

// Where the caption lands, as the drawing places it, against the bands under
// it (the caption turns with the picture, so the turn changes nothing).
std::vector<std::string> CaptionWarnings(const Drawing& drawing) {
    // The caller must have checked that there is a caption.
    const CaptionShape& caption = *drawing.Caption;
    if (!caption.Font->Loaded()) return {"warning: no font could be loaded, so the caption is not drawn"};
    const CaptionPlacement& at = caption.Placement;
    if (at.width == 0 || at.height == 0) return {};

    const Box picture{0, 0, drawing.Width, drawing.Height};
    const Box rect{caption.Rect.left, caption.Rect.top, caption.Rect.right, caption.Rect.bottom};
    const Box line{at.left, at.top, at.left + at.width, at.top + at.height};
    const Box shown = Intersection(Intersection(line, rect), picture);
    if (shown.Empty()) return {"warning: the caption falls outside the picture and is not drawn"};

    std::vector<std::string> warnings;
    // A line from 0 to 120 in a picture 100 wide is shown from 0 to 100, so the boxes differ.
    if (shown != line) warnings.push_back("warning: the caption is cut off by its band or the edge of the picture");
    // Only the visible part counts; spans under the part cut off have no say.
    if (AllOfColour(drawing, shown, caption.Fill)) {
        warnings.push_back("warning: the caption is drawn in the fore colour on a band of that colour and cannot be seen");
    }
    return warnings;
}

}  // namespace

std::vector<std::string> LabelWarnings(const LabelState& label, const Drawing& drawing) {
    std::vector<std::string> warnings;
    const Workspace& settings = label.Workspace;
    // The mask ignores the top eight bits: 0x00112233 and 0xFF112233 count as the same colour.
    const bool sameColours = ((settings.ForeColor ^ settings.BackColor) & 0xFFFFFF) == 0;
    if (sameColours) warnings.push_back("warning: the fore and back colours are the same, so the symbol cannot be seen");
    // The retail layout's digits lie where it puts them, in the face asked for.
    if (!drawing.Caption && drawing.Digits.empty()) return warnings;
    // The return above leaves a caption or at least one digit, so front() has an element to give.
    const std::shared_ptr<const CaptionFont> font = drawing.Caption ? drawing.Caption->Font : drawing.Digits.front().Font;
    if (!sameColours && drawing.Caption) {
        for (std::string& warning : CaptionWarnings(drawing)) warnings.push_back(std::move(warning));
    }
    // An empty name asks for no particular face, so no replacement is reported.
    if (label.CharSetText[0] != '\0') {
        if (std::optional<std::string> replaced = ReplacedFace(FromAnsi(label.CharSetText), *font)) {
            warnings.push_back(std::move(*replaced));
        }
    }
    return warnings;
}

}  // namespace kestrova
