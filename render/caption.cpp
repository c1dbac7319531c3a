#include "render/caption.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include "core/text_conversion.h"

namespace kestrova {
namespace {

// Extreme heights are clamped here so a host's 32767 cannot ask for
// gigabyte glyph bitmaps.
constexpr int MaxPixelHeight = 2000;
// Height 0 asks for the platform's default size; a 12-pixel cell stands in.
constexpr int DefaultCellHeight = 12;
// Face names hold 31 characters and a terminator.
constexpr std::size_t MaxFaceNameLength = 31;

constexpr char16_t Replacement = 0xFFFD;

// The code page's characters as the caption draws them: the five bytes that
// Windows-1252 leaves undefined stand for control characters, which have no
// glyph, so they show as U+FFFD.
std::u16string CaptionCharacters(std::string_view text) {
    std::u16string characters = FromAnsi(text);
    for (char16_t& c : characters) {
        if (c >= 0x80 && c <= 0x9F) c = Replacement;
    }
    return characters;
}

// fontconfig takes UTF-8; face names arrive in the code page.
std::string Utf8FromCp1252(const std::string& text) { return Utf8FromUtf16(CaptionCharacters(text)); }

// Rounds num / den to the nearest integer, halves up; den > 0, num >= 0.
std::int64_t RoundedDiv(std::int64_t num, std::int64_t den) { return (2 * num + den) / (2 * den); }

// One FreeType library for the process. FreeType requires face creation and
// destruction on a library to be serialised; fontconfig matching is kept
// under the same lock. Deliberately never destroyed, so a CaptionFont that
// outlives static destruction still finds its library.
struct FontLibrary {
    FT_Library library = nullptr;
    std::mutex mutex;
};

FontLibrary& Library() {
    static FontLibrary* instance = [] {
        auto* lib = new FontLibrary;
        if (FT_Init_FreeType(&lib->library) != 0) lib->library = nullptr;
        // fontconfig's configuration is released at exit; nothing of it is
        // held past a match.
        if (FcInit()) std::atexit(FcFini);
        return lib;
    }();
    return *instance;
}

struct MatchedFile {
    std::string path;
    int index = 0;
    std::vector<std::string> families;
};

bool MatchFace(const std::string& faceName, MatchedFile& matched) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    std::string family = Utf8FromCp1252(faceName.substr(0, MaxFaceNameLength));
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_NORMAL);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // The cell-height arithmetic needs outlines that scale to any size.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (font == nullptr) return false;
    FcChar8* file = nullptr;
    bool found = FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
    if (found) {
        matched.path = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(font, FC_INDEX, 0, &matched.index) != FcResultMatch) matched.index = 0;
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            matched.families.emplace_back(reinterpret_cast<const char*>(name));
        }
    }
    FcPatternDestroy(font);
    return found;
}

}  // namespace

struct CaptionFont::Impl {
    FT_Face face = nullptr;
    std::string path;
    int index = 0;
    std::vector<std::string> families;
    std::int64_t em26 = 0;  // the em square in 26.6 pixels
    // Cell metrics in pixels: the baseline lies ascent below the cell's top.
    int ascent = 0;
    int descent = 0;
    // Bounds of any glyph around the pen in pixels (x right, y up), used to
    // skip glyphs that cannot reach the clip box before loading them.
    std::int64_t glyphLeft = 0, glyphRight = 0, glyphBottom = 0, glyphTop = 0;
    std::array<FT_UInt, 256> glyphIndex{};
    std::array<int, 256> advance{};  // -1 until first loaded
    // A face serves one thread at a time.
    mutable std::mutex mutex;

    ~Impl() {
        if (face != nullptr) {
            std::lock_guard lock(Library().mutex);
            FT_Done_Face(face);
        }
    }

    bool Open(const std::string& faceName, int height);
    int Advance(unsigned char byte);
    std::int64_t Width(const std::string& text);
    CaptionPlacement Place(const CaptionRect& rect, const std::string& text, int flags);
    void Blend(Bitmap& bitmap, std::int64_t penX, std::int64_t baseline, const std::int64_t clip[4], Colour colour);
};

bool CaptionFont::Impl::Open(const std::string& faceName, int height) {
    {
        FontLibrary& lib = Library();
        std::lock_guard lock(lib.mutex);
        MatchedFile matched;
        if (lib.library == nullptr || !MatchFace(faceName, matched)) return false;
        if (FT_New_Face(lib.library, matched.path.c_str(), matched.index, &face) != 0) {
            face = nullptr;
            return false;
        }
        families = std::move(matched.families);
        path = matched.path;
        index = matched.index;
    }
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;

    // The cell is the Windows ascent plus descent where the OS/2 table gives
    // them, else the horizontal header's.
    std::int64_t unitsAscent = face->ascender;
    std::int64_t unitsDescent = -static_cast<std::int64_t>(face->descender);
    if (auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        unitsAscent = os2->usWinAscent;
        unitsDescent = os2->usWinDescent;
    }
    if (unitsAscent < 0) unitsAscent = 0;
    if (unitsDescent < 0) unitsDescent = 0;
    if (unitsAscent + unitsDescent == 0) unitsAscent = face->units_per_EM;
    const std::int64_t unitsCell = unitsAscent + unitsDescent;
    const std::int64_t unitsEm = face->units_per_EM;

    if (height == 0) height = DefaultCellHeight;
    height = std::clamp(height, -MaxPixelHeight, MaxPixelHeight);

    // Scale as the pixel size of the em in 26.6; a positive height is the
    // cell, a negative one the em itself.
    if (height > 0) {
        em26 = RoundedDiv(std::int64_t{height} * 64 * unitsEm, unitsCell);
        ascent = static_cast<int>(RoundedDiv(std::int64_t{height} * unitsAscent, unitsCell));
        descent = height - ascent;
    } else {
        em26 = std::int64_t{-height} * 64;
        ascent = static_cast<int>(RoundedDiv(std::int64_t{-height} * unitsAscent, unitsEm));
        descent = static_cast<int>(RoundedDiv(std::int64_t{-height} * unitsDescent, unitsEm));
    }
    em26 = std::max<std::int64_t>(em26, 64);
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(em26), 72, 72) != 0) return false;

    // Font bounding box in pixels, widened by two pixels for hinting and
    // antialiasing.
    auto toPixels = [&](std::int64_t units) { return units * em26 / (64 * unitsEm); };
    glyphLeft = toPixels(face->bbox.xMin) - 2;
    glyphRight = toPixels(face->bbox.xMax) + 2;
    glyphBottom = toPixels(face->bbox.yMin) - 2;
    glyphTop = toPixels(face->bbox.yMax) + 2;

    std::string everyByte(256, '\0');
    for (int byte = 0; byte < 256; ++byte) everyByte[static_cast<std::size_t>(byte)] = static_cast<char>(byte);
    const std::u16string characters = CaptionCharacters(everyByte);
    for (int byte = 0; byte < 256; ++byte) glyphIndex[byte] = FT_Get_Char_Index(face, characters[byte]);
    advance.fill(-1);
    return true;
}

int CaptionFont::Impl::Advance(unsigned char byte) {
    if (advance[byte] < 0) {
        advance[byte] = 0;
        if (FT_Load_Glyph(face, glyphIndex[byte], FT_LOAD_NO_BITMAP) == 0) {
            advance[byte] = static_cast<int>(std::max<FT_Pos>((face->glyph->advance.x + 32) >> 6, 0));
        }
    }
    return advance[byte];
}

std::int64_t CaptionFont::Impl::Width(const std::string& text) {
    std::int64_t width = 0;
    for (unsigned char byte : text) width += Advance(byte);
    return width;
}

void CaptionFont::Impl::Blend(Bitmap& bitmap, std::int64_t penX, std::int64_t baseline, const std::int64_t clip[4],
                              Colour colour) {
    const FT_Bitmap& glyph = face->glyph->bitmap;
    if (glyph.pixel_mode != FT_PIXEL_MODE_GRAY || glyph.num_grays != 256 || glyph.buffer == nullptr) return;
    // A negative pitch stores the rows bottom first.
    const unsigned char* topRow =
        glyph.pitch < 0 ? glyph.buffer - std::int64_t{glyph.pitch} * (glyph.rows - 1) : glyph.buffer;
    const std::int64_t originX = penX + face->glyph->bitmap_left;
    const std::int64_t originY = baseline - face->glyph->bitmap_top;
    const std::int64_t x0 = std::max(clip[0], originX);
    const std::int64_t x1 = std::min(clip[2], originX + glyph.width);
    const std::int64_t y0 = std::max(clip[1], originY);
    const std::int64_t y1 = std::min(clip[3], originY + glyph.rows);
    const int red = RedOf(colour), green = GreenOf(colour), blue = BlueOf(colour);
    for (std::int64_t y = y0; y < y1; ++y) {
        const unsigned char* source = topRow + (y - originY) * glyph.pitch;
        Colour* row = bitmap.Row(static_cast<int>(y));
        for (std::int64_t x = x0; x < x1; ++x) {
            const int coverage = source[x - originX];
            if (coverage == 0) continue;
            Colour& pixel = row[x];
            const int bgRed = RedOf(pixel), bgGreen = GreenOf(pixel), bgBlue = BlueOf(pixel);
            pixel = MakeColour(static_cast<std::uint8_t>(bgRed + (red - bgRed) * coverage / 255),
                               static_cast<std::uint8_t>(bgGreen + (green - bgGreen) * coverage / 255),
                               static_cast<std::uint8_t>(bgBlue + (blue - bgBlue) * coverage / 255));
        }
    }
}

CaptionFont::CaptionFont(const std::string& faceName, int height) : impl_(std::make_unique<Impl>()) {
    if (!impl_->Open(faceName, height)) impl_.reset();
}

CaptionFont::~CaptionFont() = default;

bool CaptionFont::Loaded() const { return impl_ != nullptr; }

TextExtent CaptionFont::Measure(const std::string& text) const {
    if (!impl_) return {};
    std::lock_guard lock(impl_->mutex);
    // A caption is at most a few hundred glyphs of at most a few thousand
    // pixels, so its width fits an int.
    return {static_cast<int>(impl_->Width(text)), impl_->ascent + impl_->descent};
}

CaptionPlacement CaptionFont::Impl::Place(const CaptionRect& rect, const std::string& text, int flags) {
    // Rectangle coordinates may sit anywhere in the int range; work in 64 bits.
    const std::int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    const std::int64_t cx = Width(text);
    const std::int64_t cy = ascent + descent;
    std::int64_t x = left;
    if (flags & DtCenter) {
        x = left + (right - left - cx) / 2;
    } else if (flags & DtRight) {
        x = right - cx;
    }
    std::int64_t y = top;
    if (flags & DtVCenter) {
        y = top + (bottom - top - cy) / 2;
    } else if (flags & DtBottom) {
        y = bottom - cy;
    }
    return {x, y, cx, cy, y + ascent};
}

CaptionPlacement CaptionFont::Place(const CaptionRect& rect, const std::string& text, int flags) const {
    if (!impl_) return {};
    std::lock_guard lock(impl_->mutex);
    return impl_->Place(rect, text, flags);
}

void CaptionFont::Draw(Bitmap& bitmap, const CaptionRect& rect, const std::string& text, int flags,
                       Colour colour) const {
    if (!impl_ || bitmap.Empty()) return;
    Impl& font = *impl_;
    std::lock_guard lock(font.mutex);

    const std::int64_t clip[4] = {std::max<std::int64_t>(rect.left, 0), std::max<std::int64_t>(rect.top, 0),
                                  std::min<std::int64_t>(rect.right, bitmap.Width()),
                                  std::min<std::int64_t>(rect.bottom, bitmap.Height())};
    if (clip[0] >= clip[2] || clip[1] >= clip[3]) return;

    const CaptionPlacement placement = font.Place(rect, text, flags);
    const std::int64_t baseline = placement.baseline;
    if (baseline - font.glyphTop >= clip[3] || baseline - font.glyphBottom < clip[1]) return;

    std::int64_t pen = placement.left;
    for (unsigned char byte : text) {
        const std::int64_t next = pen + font.Advance(byte);
        if (pen + font.glyphLeft >= clip[2]) break;
        if (pen + font.glyphRight > clip[0] &&
            FT_Load_Glyph(font.face, font.glyphIndex[byte], FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) == 0) {
            font.Blend(bitmap, pen, baseline, clip, colour);
        }
        pen = next;
    }
}

std::vector<std::string> CaptionFont::Families() const { return impl_ ? impl_->families : std::vector<std::string>{}; }

double CaptionFont::EmHeight() const { return impl_ ? static_cast<double>(impl_->em26) / 64.0 : 0.0; }

std::string CaptionFont::Utf8(const std::string& text) const { return Utf8FromCp1252(text); }

std::optional<EmbeddedFace> CaptionFont::Embedding() const {
    if (!impl_ || impl_->face == nullptr) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    const FT_Face face = impl_->face;
    FT_ULong glyphTable = 0;
    if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &glyphTable) != 0) {
        return std::nullopt;
    }
    EmbeddedFace embedded;
    embedded.Path = impl_->path;
    embedded.Index = impl_->index;
    const char* name = FT_Get_Postscript_Name(face);
    embedded.PostScriptName = name != nullptr ? name : "Caption";
    embedded.UnitsPerEm = face->units_per_EM;
    embedded.Ascent = face->ascender;
    embedded.Descent = face->descender;
    embedded.Box[0] = static_cast<int>(face->bbox.xMin);
    embedded.Box[1] = static_cast<int>(face->bbox.yMin);
    embedded.Box[2] = static_cast<int>(face->bbox.xMax);
    embedded.Box[3] = static_cast<int>(face->bbox.yMax);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    embedded.CapHeight = os2 != nullptr && os2->version >= 2 ? os2->sCapHeight : embedded.Ascent;
    for (int byte = 0; byte < 256; ++byte) {
        FT_Fixed advance = 0;
        if (FT_Get_Advance(face, impl_->glyphIndex[static_cast<std::size_t>(byte)], FT_LOAD_NO_SCALE, &advance) == 0) {
            embedded.Advance[static_cast<std::size_t>(byte)] = static_cast<int>(advance);
        }
    }
    return embedded;
}

}  // namespace kestrova
