// Caption text on our raster: a face matched by fontconfig, glyphs by FreeType.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/raster.h"

namespace kestrova {

// Text-drawing format flags, as hosts pass them in TextAlign.
inline constexpr int DtCenter = 0x01;
inline constexpr int DtRight = 0x02;
inline constexpr int DtVCenter = 0x04;
inline constexpr int DtBottom = 0x08;
inline constexpr int DtSingleLine = 0x20;

struct TextExtent {
    int cx = 0;
    int cy = 0;
};

struct CaptionRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Where Draw puts a line of text: its left edge, the top of its character
// cell, its width, the cell's height and the baseline, in pixels. Values may
// lie outside the bitmap.
struct CaptionPlacement {
    long long left = 0;
    long long top = 0;
    long long width = 0;
    long long height = 0;
    long long baseline = 0;
};

// What a vector document needs to carry a TrueType face: its file, and its
// metrics and advances in the face's own units.
struct EmbeddedFace {
    std::string Path;
    int Index = 0;
    std::string PostScriptName;
    int UnitsPerEm = 0;
    int Ascent = 0;   // above the baseline
    int Descent = 0;  // below it, negative
    int Box[4] = {};  // left, bottom, right, top
    int CapHeight = 0;
    // Per 8-bit character, read as the caption reads it.
    std::array<int, 256> Advance{};
};

class CaptionFont {
public:
    // faceName as fontconfig should match it (an empty name lets fontconfig
    // choose; a name over 31 characters is cut to 31). height follows the
    // usual font-height convention: positive, the character cell height in
    // pixels; negative, the height of the characters alone. Weight normal,
    // not italic.
    CaptionFont(const std::string& faceName, int height);
    ~CaptionFont();
    CaptionFont(const CaptionFont&) = delete;
    CaptionFont& operator=(const CaptionFont&) = delete;

    // False when no face could be loaded; the font then measures and draws nothing.
    bool Loaded() const;

    // Width of the text and height of the character cell, in pixels.
    TextExtent Measure(const std::string& text) const;

    // Where Draw puts text in rect by the placement flags.
    CaptionPlacement Place(const CaptionRect& rect, const std::string& text, int flags) const;

    // Draws one line into rect by the DT_* flags (DT_CENTER, DT_RIGHT,
    // DT_VCENTER, DT_BOTTOM; other bits ignored), antialiased glyphs blended
    // in colour over the bitmap, clipped to the bitmap.
    void Draw(Bitmap& bitmap, const CaptionRect& rect, const std::string& text, int flags, Colour colour) const;

    // The family names of the face that was loaded, in UTF-8, the one to
    // show first; empty when none was.
    std::vector<std::string> Families() const;

    // The height of the face's em square in pixels: its size as vector
    // formats state it.
    double EmHeight() const;

    // text, as this font reads its 8-bit characters, in UTF-8.
    std::string Utf8(const std::string& text) const;

    // The face as a document embeds it; null when none was loaded or it is
    // not a TrueType face.
    std::optional<EmbeddedFace> Embedding() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova
