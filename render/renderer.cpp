#include "render/renderer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "symbologies/encode_symbol.h"
#include "render/caption.h"
#include "render/rotate.h"

namespace kestrova {

namespace {

constexpr Colour Orange = 0x009BFF;
constexpr Colour Blue = 0xFF0000;

// How the picture is laid out, from the Workspace after encoding. Sizes are
// 64-bit so that no property value can overflow them.
struct Geometry {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bandHeight = 0;  // pixel rows per row of modules; 0 draws the module area light
    bool separators = false;
};

// Pixel rows per row of modules for the stacked and postal codes; 0 for the
// general case, whose height does not follow the rows.
std::int64_t PixelsPerRow(int symbology) {
    switch (symbology) {
        case 23: return 16;
        case 40: case 82: return 10;
        case 55: case 56: return 6;
        case 58: case 71: return 2;
        case 63: case 66: case 67: case 68: case 70: case 84: case 85: return 4;
        default: return 0;
    }
}

Geometry Measure(const Workspace& ws) {
    const std::int64_t border = ws.BorderWidth;
    const std::int64_t rows = ws.Rows;
    Geometry g;
    g.width = 2 * std::int64_t{ws.Width} + 4 * std::int64_t{ws.WhiteSpaceWidth} + 4 * border;
    if (const std::int64_t perRow = PixelsPerRow(ws.Symbology); perRow > 0) {
        g.height = 4 * border + perRow * rows;
        g.separators = ws.Symbology == 23;
    } else {
        g.height = ws.Height == 0 ? 100 : 4 * border + 2 * std::int64_t{ws.Height};
        g.separators = rows >= 2 && (ws.OutputOptions == 2 || ws.OutputOptions == 4);
    }
    if (rows > 0) g.bandHeight = (g.height - 4 * border) / rows;
    if (g.bandHeight <= 0) {
        g.bandHeight = 0;
        g.separators = false;
    }
    return g;
}

// The two colours the settings paint with. Hosts may pass OLE system colours,
// whose top byte is set; a pixel keeps only the low 24 bits, as
// Bitmap::SetPixel does, so every writer sees the same colour.
struct Paint {
    Colour fore;
    Colour back;

    explicit Paint(const Workspace& ws) : fore(ws.ForeColor & 0xFFFFFF), back(ws.BackColor & 0xFFFFFF) {}
};

Colour ModuleColour(char module, const Paint& paint) {
    switch (module) {
        case '1': return paint.fore;
        case 'o': return Orange;
        case 'u': return Blue;
        default: return paint.back;
    }
}

// The pixels of each stored row of modules across the module area, two per
// module; columns past the record are left out and draw light.
std::vector<std::vector<Colour>> ModuleLines(const Workspace& ws, const Paint& paint, int lineCount) {
    const int columns = std::clamp(ws.Width, 0, MaxRowModules);
    std::vector<std::vector<Colour>> lines(static_cast<std::size_t>(lineCount));
    for (int r = 0; r < lineCount; ++r) {
        lines[r].resize(2 * static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            Colour colour = ModuleColour(ws.EncodedData[r][column], paint);
            lines[r][2 * column] = colour;
            lines[r][2 * column + 1] = colour;
        }
    }
    return lines;
}

void PaintSpan(Colour* row, int& start, std::int64_t end, int width, Colour colour) {
    int stop = static_cast<int>(std::clamp<std::int64_t>(end, start, width));
    std::fill(row + start, row + stop, colour);
    start = stop;
}

void PaintPicture(const Workspace& ws, const Geometry& g, Bitmap& picture) {
    const int width = picture.Width();
    const int height = picture.Height();
    const std::int64_t border = 2 * std::int64_t{ws.BorderWidth};
    const std::int64_t quietEnd = border + 2 * std::int64_t{ws.WhiteSpaceWidth};
    const std::int64_t moduleEnd = quietEnd + 2 * std::int64_t{ws.Width};
    const std::int64_t rightBorder = width - border;
    const Paint paint(ws);
    const bool framed = ws.OutputOptions == 2 || ws.OutputOptions == 4;
    const Colour frameColour = framed ? paint.fore : paint.back;
    const Colour sideColour = ws.OutputOptions == 4 ? paint.fore : paint.back;

    int lineCount = 0;
    if (g.bandHeight > 0) lineCount = std::clamp(ws.Rows, 0, MaxRows);
    const auto lines = ModuleLines(ws, paint, lineCount);

    // A pixel row is painted only where it differs from the one above: at the
    // start of a border band, a band of modules or a separator line.
    struct RowKind {
        bool frame;
        std::int64_t band;
        bool separator;
        bool operator==(const RowKind&) const = default;
    };
    RowKind last{};
    for (int y = 0; y < height; ++y) {
        Colour* row = picture.Row(y);
        const std::int64_t offset = y - border;
        RowKind kind{y < border || y >= height - border, -1, false};
        if (!kind.frame && g.bandHeight > 0) {
            kind.band = offset / g.bandHeight;
            kind.separator = g.separators && offset % g.bandHeight < 2;
        }
        if (y > 0 && kind == last) {
            std::copy_n(picture.Row(y - 1), width, row);
            continue;
        }
        last = kind;
        if (kind.frame) {
            std::fill(row, row + width, frameColour);
            continue;
        }
        int x = 0;
        PaintSpan(row, x, border, width, sideColour);
        PaintSpan(row, x, quietEnd, width, paint.back);
        const int moduleStart = x;
        PaintSpan(row, x, moduleEnd, width, paint.back);
        if (g.bandHeight > 0 && x > moduleStart) {
            const std::int64_t line = kind.band;
            if (kind.separator) {
                std::fill(row + moduleStart, row + x, paint.fore);
            } else if (line < lineCount) {
                const auto& source = lines[static_cast<std::size_t>(line)];
                const std::int64_t first = moduleStart - quietEnd;
                const std::int64_t count =
                    std::min<std::int64_t>(x - moduleStart, static_cast<std::int64_t>(source.size()) - first);
                if (count > 0) std::copy_n(source.begin() + first, count, row + moduleStart);
            }
        }
        PaintSpan(row, x, rightBorder, width, paint.back);
        PaintSpan(row, x, width, width, sideColour);
    }
}

// Matching and loading a face costs far more than drawing a caption, so the
// last font made on each thread is kept for that thread's next rendering that
// asks for the same one. Threads never share it, so none waits for another.
struct FontCache {
    std::string faceName;
    int height = 0;
    std::unique_ptr<CaptionFont> font;
};

void DrawCaption(const Workspace& ws, Bitmap& picture) {
    thread_local FontCache cache;
    const std::string faceName = ws.CharSet != nullptr ? ws.CharSet : "arial";
    if (!cache.font || cache.faceName != faceName || cache.height != ws.CharSize) {
        cache.font = std::make_unique<CaptionFont>(faceName, ws.CharSize);
        cache.faceName = faceName;
        cache.height = ws.CharSize;
    }
    const CaptionFont& font = *cache.font;
    const int cy = font.Measure(ws.CodedText).cy;
    const int border = 2 * ws.BorderWidth;
    CaptionRect rect{border, border - cy, picture.Width() - border, picture.Height() - border + cy};

    char caption[256] = {};
    if (ws.Prefix != nullptr) AppendText(caption, ws.Prefix);
    if (ws.CodedText[0] != '\0') AppendText(caption, ws.CodedText);
    if (ws.Surfix != nullptr) AppendText(caption, ws.Surfix);
    font.Draw(picture, rect, caption, ws.TextAlign | DtSingleLine, Paint(ws).fore);
}

}  // namespace

void ReleaseRender(RenderSlots& slots) {
    slots.RenderBitmap.reset();
    slots.RenderSurface.reset();
}

const Bitmap* RenderSymbol(Workspace& workspace, RenderSlots& slots, int* encodeResult) {
    int result = EncodeSymbol(workspace, workspace.CodedText);
    if (encodeResult != nullptr) *encodeResult = result;

    if (workspace.Symbology == 57) {
        CopyText(workspace.ErrorText, "error: Maxicode cannot be displayed in a PNG file");
        return nullptr;
    }
    const Geometry geometry = Measure(workspace);
    if (geometry.width <= 0 || geometry.height <= 0) {
        // A refused text is the reason there is nothing to draw: its message stays.
        if (Encoded(result)) CopyText(workspace.ErrorText, "error: picture has no pixels");
        return nullptr;
    }
    const bool rotate = workspace.RotateAngle % 360 != 0;
    const long long limit = std::min(slots.MaxPixels, MaxPicturePixels);
    const int width = static_cast<int>(std::min<std::int64_t>(geometry.width, MaxPicturePixels));
    const int height = static_cast<int>(std::min<std::int64_t>(geometry.height, MaxPicturePixels));
    const RotatedSize turned = rotate ? RotatedSizeOf(width, height, workspace.RotateAngle) : RotatedSize{0, 0};
    if (geometry.width * geometry.height > limit || turned.width * turned.height > limit) {
        CopyText(workspace.ErrorText, "error: picture too large");
        return nullptr;
    }

    ReleaseRender(slots);
    slots.RenderSurface = std::make_unique<Bitmap>(Bitmap::ToBePainted(width, height));
    Bitmap& picture = *slots.RenderSurface;
    PaintPicture(workspace, geometry, picture);
    if (workspace.CharSize != 0) DrawCaption(workspace, picture);

    if (rotate) {
        slots.RenderBitmap = std::make_unique<Bitmap>(RotateBitmap(picture, width, height, workspace.RotateAngle));
        slots.RenderSurface.reset();
    }
    return slots.Picture();
}

}  // namespace kestrova
