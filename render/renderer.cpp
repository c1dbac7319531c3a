#include "render/renderer.h"
#include "render/retail_caption.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/thread_cache.h"
#include "render/rotate.h"

namespace kestrova {

namespace {

constexpr Colour Orange = 0x009BFF;
constexpr Colour Blue = 0xFF0000;

// A caption band is a line of text high, whatever a caller asks.
constexpr int MaxCaptionBand = 1000;

// How the picture is laid out, from the Workspace after encoding. Sizes are
// 64-bit so that no property value can overflow them.
struct Geometry {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bandHeight = 0;  // pixel rows per row of modules; 0 draws the module area light
    std::int64_t quietColumns = 0;  // the quiet zone left and right, in modules
    std::int64_t quietTop = 0;      // pixel rows of quiet zone above the modules, and as many below
    bool separators = false;
};

Geometry Measure(const Workspace& ws, const SymbolView& view) {
    const std::int64_t border = ws.BorderWidth;
    const std::int64_t rows = view.Rows;
    Geometry g;
    g.quietColumns = view.QuietColumns >= 0 ? view.QuietColumns : ws.WhiteSpaceWidth;
    g.quietTop = 2 * std::int64_t{view.QuietRows};
    g.width = 2 * std::int64_t{view.Columns} + 4 * g.quietColumns + 4 * border;
    if (const std::int64_t perRow = view.PixelsPerRow; perRow > 0) {
        g.height = 4 * border + perRow * rows + 2 * g.quietTop;
        g.separators = view.Separators;
    } else {
        g.height = ws.Height == 0 ? 100 : 4 * border + 2 * std::int64_t{ws.Height};
        g.separators = rows >= 2 && (ws.OutputOptions == 2 || ws.OutputOptions == 4);
    }
    if (rows > 0) g.bandHeight = (g.height - 4 * border - 2 * g.quietTop) / rows;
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

// A length of the picture at scale 1 in the picture drawn with modules of
// modulePixels pixels (twice the scale): at scale 1 a module is two pixels,
// so module boundaries stay whole pixels at an odd count too; an odd length
// at scale 1 is rounded down.
int Scaled(std::int64_t length, int modulePixels) {
    return static_cast<int>(std::clamp<std::int64_t>(length * modulePixels / 2, INT_MIN, INT_MAX));
}

// Lays out the bands of a picture. The rows and columns are those of the
// picture at scale 1, and every boundary is stored as far from the origin
// as the modules' size takes it: the picture at a larger scale is the same
// picture with every length multiplied, so bars stay whole pixels.
class BandLayout {
public:
    BandLayout(Drawing& drawing, int width, int modulePixels)
        : drawing_(drawing), width_(width), modulePixels_(modulePixels) {}

    void StartBand(int y) {
        if (!drawing_.Bands.empty()) drawing_.Bands.back().Bottom = Scaled(y, modulePixels_);
        drawing_.Bands.push_back({Scaled(y, modulePixels_), 0, drawing_.Spans.size(), 0});
    }

    void EndBand() {
        Band& band = drawing_.Bands.back();
        band.SpanCount = drawing_.Spans.size() - band.FirstSpan;
    }

    void Finish(int height) {
        if (!drawing_.Bands.empty()) drawing_.Bands.back().Bottom = Scaled(height, modulePixels_);
        // An odd row count rounded down can leave a band without rows.
        std::erase_if(drawing_.Bands, [](const Band& band) { return band.Bottom <= band.Top; });
    }

    // Adds the columns from x to end, cut to the picture, and moves x there;
    // columns of the colour just before them extend that span.
    void Add(int& x, std::int64_t end, Colour colour) {
        const int stop = static_cast<int>(std::clamp<std::int64_t>(end, x, width_));
        if (stop > x) {
            std::vector<Span>& spans = drawing_.Spans;
            if (spans.size() > drawing_.Bands.back().FirstSpan && spans.back().Fill == colour) {
                spans.back().Right = Scaled(stop, modulePixels_);
            } else {
                spans.push_back({Scaled(x, modulePixels_), Scaled(stop, modulePixels_), colour});
            }
        }
        x = stop;
    }

private:
    Drawing& drawing_;
    int width_;
    int modulePixels_;
};

// The module area of one pixel row, from x: row's modules, two columns each
// from quietEnd on, over the columns the record holds; light columns after.
void AddModules(BandLayout& layout, int& x, std::int64_t moduleStop, const char* row, int columns,
                std::int64_t quietEnd, const Paint& paint) {
    const std::int64_t first = x - quietEnd;
    const std::int64_t end = x + std::min<std::int64_t>(moduleStop - x, 2 * std::int64_t{columns} - first);
    while (x < end) {
        std::int64_t column = (x - quietEnd) / 2;
        const Colour colour = ModuleColour(row[column], paint);
        while (++column < columns && ModuleColour(row[column], paint) == colour) {
        }
        layout.Add(x, std::min(quietEnd + 2 * column, end), colour);
    }
    layout.Add(x, moduleStop, paint.back);
}

void LayOutBands(const Workspace& ws, const SymbolView& view, const Geometry& g, int width, int height,
                 int modulePixels, Drawing& drawing) {
    const std::int64_t border = 2 * std::int64_t{ws.BorderWidth};
    const std::int64_t quietEnd = border + 2 * g.quietColumns;
    const std::int64_t moduleEnd = quietEnd + 2 * std::int64_t{view.Columns};
    const std::int64_t rightBorder = width - border;
    const Paint paint(ws);
    const bool framed = ws.OutputOptions == 2 || ws.OutputOptions == 4;
    const Colour frameColour = framed ? paint.fore : paint.back;
    const Colour sideColour = ws.OutputOptions == 4 ? paint.fore : paint.back;
    const int columns = std::clamp(view.Columns, 0, view.StoredColumns);
    int lineCount = 0;
    if (g.bandHeight > 0) lineCount = std::clamp(view.Rows, 0, view.StoredRows);

    // A band ends where a pixel row differs from the one above: at a border
    // band, a band of modules or a separator line.
    BandLayout layout(drawing, width, modulePixels);
    for (int y = 0; y < height;) {
        layout.StartBand(y);
        int x = 0;
        if (y < border || y >= height - border) {
            y = y < border ? static_cast<int>(std::min<std::int64_t>(border, height)) : height;
            layout.Add(x, width, frameColour);
            layout.EndBand();
            continue;
        }
        std::int64_t next = std::min<std::int64_t>(height - border, height);
        std::int64_t line = -1;
        bool separator = false;
        if (g.bandHeight > 0) {
            const std::int64_t offset = y - border - g.quietTop;
            if (offset < 0) {
                // The quiet zone above the modules.
                line = lineCount;
                next = std::min(next, border + g.quietTop);
            } else {
                line = offset / g.bandHeight;
                const std::int64_t within = offset % g.bandHeight;
                separator = g.separators && within < 2;
                next = std::min(next, y + (separator ? 2 - within : g.bandHeight - within));
                // The quiet zone below them, in one band.
                if (g.quietTop > 0 && line >= lineCount) next = height - border;
            }
        }
        y = static_cast<int>(next);
        layout.Add(x, border, sideColour);
        layout.Add(x, quietEnd, paint.back);
        const std::int64_t moduleStop = std::clamp<std::int64_t>(moduleEnd, x, width);
        if (g.bandHeight > 0 && moduleStop > x) {
            if (separator) {
                layout.Add(x, moduleStop, paint.fore);
            } else if (line < lineCount) {
                AddModules(layout, x, moduleStop, view.Row(static_cast<int>(line)), columns, quietEnd, paint);
            }
        }
        layout.Add(x, moduleEnd, paint.back);
        layout.Add(x, rightBorder, paint.back);
        layout.Add(x, width, sideColour);
        layout.EndBand();
    }
    layout.Finish(height);
}

// bandTop: where a caption band below the picture begins, 0 for none; the
// caption is then centred in it, across the whole width.
void LayOutCaption(const Workspace& ws, int modulePixels, int bandTop, Drawing& drawing) {
    CaptionShape caption;
    caption.Font = ThreadCaptionFont(ws.CharSet != nullptr ? ws.CharSet : "arial", Scaled(ws.CharSize, modulePixels));
    const int cy = caption.Font->Measure(ws.CodedText).cy;
    if (bandTop > 0) {
        caption.Rect = {0, bandTop, drawing.Width, drawing.Height};
        caption.Flags = (ws.TextAlign & (DtCenter | DtRight)) | DtVCenter | DtSingleLine;
    } else {
        const int border = Scaled(2 * std::int64_t{ws.BorderWidth}, modulePixels);
        caption.Rect = {border, border - cy, drawing.Width - border, drawing.Height - border + cy};
        caption.Flags = ws.TextAlign | DtSingleLine;
    }

    char text[256] = {};
    if (ws.Prefix != nullptr) AppendText(text, ws.Prefix);
    if (ws.CodedText[0] != '\0') AppendText(text, ws.CodedText);
    if (ws.Surfix != nullptr) AppendText(text, ws.Surfix);
    caption.Text = text;
    caption.Fill = Paint(ws).fore;
    caption.Placement = caption.Font->Place(caption.Rect, caption.Text, caption.Flags);
    drawing.Caption = std::move(caption);
}

// Paints each band's first row span by span and copies it down the band.
void PaintBands(const Drawing& drawing, Bitmap& picture) {
    const int width = picture.Width();
    for (const Band& band : drawing.Bands) {
        Colour* first = picture.Row(band.Top);
        const Span* spans = drawing.Spans.data() + band.FirstSpan;
        for (std::size_t i = 0; i < band.SpanCount; ++i) {
            std::fill(first + spans[i].Left, first + spans[i].Right, spans[i].Fill);
        }
        for (int y = band.Top + 1; y < band.Bottom; ++y) std::copy_n(picture.Row(y - 1), width, picture.Row(y));
    }
}

}  // namespace

// Threads never share a font made here, so none waits for another; a drawing
// holds on to its font for as long as it needs it. A few are kept, since a
// label may ask for its caption's font at two sizes (measured at scale 1,
// drawn at its scale).
std::shared_ptr<const CaptionFont> ThreadCaptionFont(const std::string& faceName, int height) {
    struct Kept {
        std::string FaceName;
        int Height = 0;
        std::shared_ptr<const CaptionFont> Font;
    };
    constexpr std::size_t Count = 4;
    struct KeptFonts {
        std::array<Kept, Count> Fonts;
        std::size_t Oldest = 0;
    };
    KeptFonts& kept = ThreadCache<KeptFonts>();
    for (const Kept& font : kept.Fonts) {
        if (font.Font && font.Height == height && font.FaceName == faceName) return font.Font;
    }
    Kept& font = kept.Fonts[kept.Oldest];
    kept.Oldest = (kept.Oldest + 1) % Count;
    font = {faceName, height, std::make_shared<const CaptionFont>(faceName, height)};
    return font.Font;
}

void ReleaseRender(RenderSlots& slots) {
    slots.RenderBitmap.reset();
    slots.RenderSurface.reset();
    slots.Shapes = Drawing{};
}

bool LayOutSymbol(Workspace& workspace, const SymbolView& view, int encodeResult, Drawing& drawing, int scale,
                  long long maxPixels, int captionBand, int modulePixels, bool retailCaption) {
    drawing.Spans.clear();
    drawing.Bands.clear();
    drawing.Caption.reset();
    drawing.Digits.clear();
    drawing.Width = 0;
    drawing.Height = 0;
    modulePixels = modulePixels > 0 ? std::clamp(modulePixels, 1, 2 * MaxScale) : 2 * std::clamp(scale, 1, MaxScale);

    if (view.NotDrawn != nullptr) {
        CopyText(workspace.ErrorText, view.NotDrawn);
        return false;
    }
    Geometry geometry = Measure(workspace, view);
    const std::int64_t symbolHeight = geometry.height;
    if (workspace.CharSize != 0 && symbolHeight > 0) geometry.height += std::clamp(captionBand, 0, MaxCaptionBand);
    if (geometry.width <= 0 || geometry.height <= 0) {
        // A refused text is the reason there is nothing to draw: its message stays.
        if (Encoded(encodeResult)) CopyText(workspace.ErrorText, "error: picture has no pixels");
        return false;
    }
    // Each side is checked first, so that the product cannot overflow.
    const std::int64_t limit = std::min(maxPixels, MaxPicturePixels);
    const std::int64_t scaledWidth = std::int64_t{geometry.width} * modulePixels / 2;
    const std::int64_t scaledHeight = std::int64_t{geometry.height} * modulePixels / 2;
    bool tooLarge = scaledWidth > limit || scaledHeight > limit || scaledWidth * scaledHeight > limit;
    drawing.RotateAngle = workspace.RotateAngle;
    if (!tooLarge && drawing.Turned()) {
        const Turn turn =
            MeasureTurn(static_cast<int>(scaledWidth), static_cast<int>(scaledHeight), workspace.RotateAngle);
        tooLarge = turn.Width * turn.Height > limit;
    }
    if (tooLarge) {
        CopyText(workspace.ErrorText, "error: picture too large");
        return false;
    }

    drawing.Width = static_cast<int>(scaledWidth);
    drawing.Height = static_cast<int>(scaledHeight);
    drawing.Back = Paint(workspace).back;
    LayOutBands(workspace, view, geometry, static_cast<int>(geometry.width), static_cast<int>(symbolHeight),
                modulePixels, drawing);
    const bool band = geometry.height > symbolHeight && Scaled(symbolHeight, modulePixels) < drawing.Height;
    if (band) {
        drawing.Bands.push_back({Scaled(symbolHeight, modulePixels), drawing.Height, drawing.Spans.size(), 1});
        drawing.Spans.push_back({0, drawing.Width, drawing.Back});
    }
    if (workspace.CharSize != 0) {
        LayOutCaption(workspace, modulePixels, band ? Scaled(symbolHeight, modulePixels) : 0, drawing);
        if (retailCaption && workspace.OutputOptions == 0 && !band) {
            const std::int64_t border = 2 * std::int64_t{workspace.BorderWidth};
            const RetailPlace place{static_cast<int>((border + 2 * geometry.quietColumns) * modulePixels), modulePixels,
                                    Scaled(border, modulePixels), Scaled(symbolHeight - border, modulePixels)};
            LayOutRetailCaption(view, place, Paint(workspace).fore, drawing);
        }
    }
    return true;
}

const Bitmap* PaintDrawing(const Drawing& drawing, RenderSlots& slots) {
    // The previous picture goes first, so that the new one can take its memory.
    slots.RenderBitmap.reset();
    slots.RenderSurface.reset();
    slots.RenderSurface = std::make_unique<Bitmap>(Bitmap::ToBePainted(drawing.Width, drawing.Height));
    Bitmap& picture = *slots.RenderSurface;
    PaintBands(drawing, picture);
    if (drawing.Caption) {
        const CaptionShape& caption = *drawing.Caption;
        caption.Font->Draw(picture, caption.Rect, caption.Text, caption.Flags, caption.Fill);
    }
    for (const CaptionShape& digits : drawing.Digits) {
        digits.Font->Draw(picture, digits.Rect, digits.Text, digits.Flags, digits.Fill);
    }
    if (drawing.Turned()) {
        slots.RenderBitmap =
            std::make_unique<Bitmap>(RotateBitmap(picture, drawing.Width, drawing.Height, drawing.RotateAngle));
        slots.RenderSurface.reset();
    }
    return slots.Picture();
}

}  // namespace kestrova
