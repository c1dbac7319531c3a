// Caption text through GDI: the font is the memory surface's current font
// with the caption's attributes put in, and the text is drawn by DrawText
// onto a device-independent copy of the picture.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "render/caption.h"

namespace kestrova {

struct CaptionFont::Impl {
    HDC surface = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
    // GDI objects belong to no thread, but a surface serves one call at a time.
    mutable std::mutex mutex;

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

CaptionFont::CaptionFont(const std::string& faceName, int height) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.surface = CreateCompatibleDC(nullptr);
    LOGFONTA attributes{};
    if (impl.surface == nullptr ||
        GetObjectA(GetCurrentObject(impl.surface, OBJ_FONT), sizeof attributes, &attributes) != sizeof attributes) {
        impl_.reset();
        return;
    }
    attributes.lfHeight = height;
    attributes.lfWeight = FW_NORMAL;
    attributes.lfItalic = FALSE;
    attributes.lfUnderline = FALSE;
    // The face name holds 31 characters and its terminator.
    std::memset(attributes.lfFaceName, 0, sizeof attributes.lfFaceName);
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

TextExtent CaptionFont::Measure(const std::string& text) const {
    if (!impl_) return {};
    std::lock_guard lock(impl_->mutex);
    SIZE extent{};
    if (!GetTextExtentPoint32A(impl_->surface, text.data(), static_cast<int>(text.size()), &extent)) return {};
    return {static_cast<int>(extent.cx), static_cast<int>(extent.cy)};
}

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
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const Colour* source = bitmap.Row(0);
    std::transform(source, source + count, pixels, SwapRedBlue);

    HGDIOBJ previousBitmap = SelectObject(impl.surface, section);
    SetBkMode(impl.surface, TRANSPARENT);
    SetTextColor(impl.surface, colour);
    RECT area{rect.left, rect.top, rect.right, rect.bottom};
    std::string line = text;  // DrawText may write into the text with DT_MODIFYSTRING
    line.resize(line.size() + 4);
    DrawTextA(impl.surface, line.data(), static_cast<int>(text.size()), &area, static_cast<UINT>(flags));
    GdiFlush();
    SelectObject(impl.surface, previousBitmap);

    Colour* target = bitmap.Row(0);
    std::transform(pixels, pixels + count, target, [](std::uint32_t pixel) { return SwapRedBlue(pixel & 0xFFFFFF); });
    DeleteObject(section);
}

}  // namespace kestrova
