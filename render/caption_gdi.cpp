// Caption text through GDI: the font is the memory surface's current font
// with the caption's attributes put in, and the text is drawn by DrawText
// onto a device-independent copy of the picture.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "render/caption.h"

namespace kestrova {

// Owns a memory surface, the font selected into it and the font that was there before. The
// destructor copes with a half-built state, since the constructor drops this object at whichever
// step fails.
struct CaptionFont::Impl {
    HDC surface = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
    // GDI objects belong to no thread, but a surface serves one call at a time.
    mutable std::mutex mutex;

    // A font cannot be deleted while it is selected into a surface, so the earlier font goes back
    // first, then the surface is deleted, and our font last.
    ~Impl() {
        if (surface != nullptr) {
            if (previousFont != nullptr) SelectObject(surface, previousFont);
            DeleteDC(surface);
        }
        if (font != nullptr) DeleteObject(font);
    }
};

namespace {

// Our pixels are 0x00BBGGRR; those of a 32-bit section 0x00RRGGBB.
std::uint32_t SwapRedBlue(Colour colour) { return MakeColour(BlueOf(colour), GreenOf(colour), RedOf(colour)); }

}  // namespace

// On failure impl_ is reset, which releases what was made so far and leaves Loaded() false; the
// drawing and measuring methods then return empty results or do nothing.
CaptionFont::CaptionFont(const std::string& faceName, int height) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.surface = CreateCompatibleDC(nullptr);
    LOGFONTA attributes{};
    // GetObjectA returns the number of bytes it stored, so anything but the full structure counts
    // as failure. Attributes not set below, such as the character set, stay those of the surface's
    // own font.
    if (impl.surface == nullptr ||
        GetObjectA(GetCurrentObject(impl.surface, OBJ_FONT), sizeof attributes, &attributes) != sizeof attributes) {
        impl_.reset();
        return;
    }
    // GDI reads a positive height as that of the character cell and a negative one as that of the
    // em, without the internal leading.
    attributes.lfHeight = height;
    attributes.lfWeight = FW_NORMAL;
    attributes.lfItalic = FALSE;
    attributes.lfUnderline = FALSE;
    // The face name holds 31 characters and its terminator.
    std::memset(attributes.lfFaceName, 0, sizeof attributes.lfFaceName);
    // Longer names are cut: of a 40-character name the first 31 are copied, and the zeroed last
    // byte ends the string.
    std::memcpy(attributes.lfFaceName, faceName.data(),
                std::min(faceName.size(), sizeof attributes.lfFaceName - 1));
    impl.font = CreateFontIndirectA(&attributes);
    if (impl.font == nullptr) {
        impl_.reset();
        return;
    }
    impl.previousFont = SelectObject(impl.surface, impl.font);
}

CaptionFont::~CaptionFont() = default;

bool CaptionFont::Loaded() const { return impl_ != nullptr; }

// Computes where Draw's text lands, so that the vector writers can put theirs in the same place.
// Returns zeros when there is no font or GDI cannot measure. The result may start left of or above
// the rectangle when the text is larger than it.
CaptionPlacement CaptionFont::Place(const CaptionRect& rect, const std::string& text, int flags) const {
    if (!impl_) return {};
    std::lock_guard lock(impl_->mutex);
    SIZE extent{};
    TEXTMETRICA metrics{};
    if (!GetTextExtentPoint32A(impl_->surface, text.data(), static_cast<int>(text.size()), &extent) ||
        !GetTextMetricsA(impl_->surface, &metrics)) {
        return {};
    }
    // DrawText's own placement for a single line.
    const long long left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    const long long cx = extent.cx, cy = extent.cy;
    long long x = left;
    // Centring wins when both horizontal flags are set. With left 10, right 110 and a text 40
    // wide, x is 10 + (100 - 40) / 2 = 40.
    if (flags & DtCenter) {
        x = left + (right - left - cx) / 2;
    } else if (flags & DtRight) {
        x = right - cx;
    }
    long long y = top;
    if (flags & DtVCenter) {
        y = top + (bottom - top - cy) / 2;
    } else if (flags & DtBottom) {
        y = bottom - cy;
    }
    // The baseline lies the font's ascent below the top of the text; PostScript and PDF position
    // text by it.
    return {x, y, cx, cy, y + metrics.tmAscent};
}

// Asks GDI for the face selected on the surface, which may be a substitute for the name requested.
// At most one name is returned. Utf8 takes no lock, so calling it while holding this non-recursive
// mutex cannot deadlock.
std::vector<std::string> CaptionFont::Families() const {
    if (!impl_) return {};
    std::lock_guard lock(impl_->mutex);
    char face[LF_FACESIZE] = {};
    const int length = GetTextFaceA(impl_->surface, sizeof face, face);
    if (length <= 0) return {};
    return {Utf8(std::string(face, strnlen(face, sizeof face)))};
}

// The em is the cell height less the internal leading: a cell of 16 with a leading of 3 gives 13.
// The EPS and PDF writers use this as their font size.
double CaptionFont::EmHeight() const {
    if (!impl_) return 0.0;
    std::lock_guard lock(impl_->mutex);
    TEXTMETRICA metrics{};
    if (!GetTextMetricsA(impl_->surface, &metrics)) return 0.0;
    return static_cast<double>(metrics.tmHeight - metrics.tmInternalLeading);
}

// Converts from the system's ANSI code page through UTF-16, as Windows offers no direct
// conversion. Each step is called twice, first for the size and then for the data. With an
// explicit length no terminator is counted or written, so the sizes fit exactly. Under code page
// 1252 the byte E9 becomes C3 A9. Failure gives an empty string.
std::string CaptionFont::Utf8(const std::string& text) const {
    if (text.empty()) return {};
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

TextExtent CaptionFont::Measure(const std::string& text) const {
    if (!impl_) return {};
    std::lock_guard lock(impl_->mutex);
    SIZE extent{};
    if (!GetTextExtentPoint32A(impl_->surface, text.data(), static_cast<int>(text.size()), &extent)) return {};
    return {static_cast<int>(extent.cx), static_cast<int>(extent.cy)};
}

// Copies the picture into a temporary bitmap, lets GDI draw over it and copies the result back. If
// the bitmap cannot be made, the picture stays as it was. The lock is held throughout because the
// shared surface has the bitmap selected meanwhile.
void CaptionFont::Draw(Bitmap& bitmap, const CaptionRect& rect, const std::string& text, int flags,
                       Colour colour) const {
    if (!impl_ || bitmap.Empty()) return;
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);

    const int width = bitmap.Width();
    const int height = bitmap.Height();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first, as our raster
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(impl.surface, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section == nullptr) return;

    auto* pixels = static_cast<std::uint32_t*>(bits);
    // At 32 bits a pixel the section's rows have no padding, so one run of width times height
    // covers it. The picture's rows must likewise lie end to end from Row(0).
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const Colour* source = bitmap.Row(0);
    std::transform(source, source + count, pixels, SwapRedBlue);

    HGDIOBJ previousBitmap = SelectObject(impl.surface, section);
    SetBkMode(impl.surface, TRANSPARENT);
    // A COLORREF has the same 0x00BBGGRR layout as our colours, so this one is passed without
    // swapping.
    SetTextColor(impl.surface, colour);
    RECT area{rect.left, rect.top, rect.right, rect.bottom};
    std::string line = text;  // DrawText may write into the text with DT_MODIFYSTRING
    // DrawText may add up to four characters when it modifies the string, hence the spare room;
    // the length passed below is still that of the original text.
    line.resize(line.size() + 4);
    DrawTextA(impl.surface, line.data(), static_cast<int>(text.size()), &area, static_cast<UINT>(flags));
    // GDI may batch its drawing, so it must be flushed before the section's memory is read
    // directly.
    GdiFlush();
    // The section has to leave the surface before it can be deleted.
    SelectObject(impl.surface, previousBitmap);

    Colour* target = bitmap.Row(0);
    // The top byte means nothing to GDI and may hold anything after drawing, so it is masked off
    // before the swap. This copy must come before DeleteObject, which frees the pixels.
    std::transform(pixels, pixels + count, target, [](std::uint32_t pixel) { return SwapRedBlue(pixel & 0xFFFFFF); });
    DeleteObject(section);
}

// A GDI face is not read as a file here: documents name it without it.
std::optional<EmbeddedFace> CaptionFont::Embedding() const { return std::nullopt; }

}  // namespace kestrova
