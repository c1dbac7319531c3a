/*
 * Turns a drawing's bands and spans into merged rectangles, and gives the outer size, the texts
 * and their clips. Rectangles and clips stay in the drawing's unturned coordinates. Only DrawnSize
 * takes the turn into account, so a caller applies the turn itself.
 */
#include "render/shapes.h"

#include <algorithm>
#include <tuple>

#include "render/rotate.h"

namespace kestrova {

// A single sweep: open holds the rectangles that the previous band left, by left edge, so bands
// must run downwards and spans rightwards.
std::vector<ShapeRect> Rectangles(const Drawing& drawing) {
    std::vector<ShapeRect> done, open, next;
    for (const Band& band : drawing.Bands) {
        next.clear();
        auto above = open.begin();
        for (std::size_t i = band.FirstSpan; i < band.FirstSpan + band.SpanCount; ++i) {
            const Span& span = drawing.Spans[i];
            if (span.Fill == drawing.Back) continue;
            while (above != open.end() && above->left < span.Left) done.push_back(*above++);
            if (above != open.end() && above->left == span.Left) {
                // Bands 0 to 10 and 10 to 14, both with span 3 to 5, give one rectangle from 0 to
                // 14; a gap between the bands would keep two.
                if (above->right == span.Right && above->fill == span.Fill && above->bottom == band.Top) {
                    next.push_back({span.Left, above->top, span.Right, band.Bottom, span.Fill});
                    ++above;
                    continue;
                }
                done.push_back(*above++);
            }
            next.push_back({span.Left, band.Top, span.Right, band.Bottom, span.Fill});
        }
        done.insert(done.end(), above, open.end());
        std::swap(open, next);
    }
    done.insert(done.end(), open.begin(), open.end());
    // Rectangles were stored as they closed, so a tall one can follow shorter ones that began
    // below its top.
    std::sort(done.begin(), done.end(), [](const ShapeRect& a, const ShapeRect& b) {
        return std::tie(a.top, a.left) < std::tie(b.top, b.left);
    });
    return done;
}

void DrawnSize(const Drawing& drawing, long long& width, long long& height) {
    width = drawing.Width;
    height = drawing.Height;
    if (drawing.Turned()) {
        const Turn turn = MeasureTurn(drawing.Width, drawing.Height, drawing.RotateAngle);
        width = turn.Width;
        height = turn.Height;
    }
}

// The pointers lead into the drawing, so they hold only while its captions stay in place.
std::vector<const CaptionShape*> CaptionsOf(const Drawing& drawing) {
    std::vector<const CaptionShape*> captions;
    if (drawing.Caption) captions.push_back(&*drawing.Caption);
    for (const CaptionShape& digits : drawing.Digits) captions.push_back(&digits);
    return captions;
}

bool CaptionClip(const Drawing& drawing, const CaptionShape& caption, ShapeRect& clip) {
    clip = {std::max(caption.Rect.left, 0), std::max(caption.Rect.top, 0), std::min(caption.Rect.right, drawing.Width),
            std::min(caption.Rect.bottom, drawing.Height), caption.Fill};
    return !caption.Text.empty() && caption.Placement.width > 0 && clip.left < clip.right && clip.top < clip.bottom;
}

}  // namespace kestrova
