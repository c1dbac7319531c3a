/*
 * Turns a drawing into one PostScript program text and appends it to the caller's bytes once it is
 * complete. A matrix at the start makes a pixel the unit and lets y run down, so that the
 * rectangles and captions can be written in raster coordinates. The background comes first, then
 * the rectangles, then the captions, because later paint covers earlier paint. Each caption is
 * clipped and scaled to the placement measured for the raster, whatever widths the interpreter's
 * font has.
 */
#include "render/eps_writer.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "render/caption.h"
#include "render/postscript_syntax.h"
#include "render/shapes.h"

namespace kestrova {

namespace {

// The caption face's PostScript name, which the interpreter finds it by.
std::string FontName(const CaptionFont& font) {
    // Fonts without embedding data, or whose name comes out empty, fall back to Helvetica, one of
    // PostScript's standard fonts.
    const std::optional<EmbeddedFace> face = font.Embedding();
    const std::string name = face ? PostScriptName(face->PostScriptName) : std::string();
    return name.empty() ? "Helvetica" : name;
}

}  // namespace

bool EncodeEps(const Drawing& drawing, std::vector<std::uint8_t>& out, std::uint32_t dotsPerInch) {
    if (drawing.Width <= 0 || drawing.Height <= 0) return false;
    // Points per pixel: at 96 dots per inch a pixel is 0.75 points, so 200 pixels make 150.
    const double unit = PointsPerInch / (dotsPerInch == 0 ? DefaultVectorDotsPerInch : dotsPerInch);
    long long width = 0, height = 0;
    DrawnSize(drawing, width, height);
    const double pointsWide = static_cast<double>(width) * unit, pointsHigh = static_cast<double>(height) * unit;
    // The bounding box takes whole points, rounded up so that nothing is cut off. The small amount
    // subtracted keeps a product such as 150.0000000001 from becoming 151. The matrix puts pixel
    // row 0 at the top, pointsHigh, and the last edge at 0.
    std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " +
                      std::to_string(static_cast<long long>(std::ceil(pointsWide - 1e-9))) + " " +
                      std::to_string(static_cast<long long>(std::ceil(pointsHigh - 1e-9))) +
                      "\n%%HiResBoundingBox: 0 0 " + PostScriptNumber(pointsWide) + " " + PostScriptNumber(pointsHigh) +
                      "\n%%Creator: kestrova\n%%LanguageLevel: 2\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                      "save\n[" +
                      PostScriptNumber(unit) + " 0 0 " + PostScriptNumber(-unit) + " 0 " +
                      PostScriptNumber(pointsHigh) + "] concat\n";
    // The whole turned extent is painted white first, as the turned background below does not
    // reach its corners. From here on coordinates are those of the unturned drawing.
    if (drawing.Turned()) {
        const PictureTurn turn = TurnOf(drawing);
        eps += PostScriptRgb(White) + " setrgbcolor " + PostScriptRect(0, 0, width, height) + " rectfill\n" +
               turn.OffsetX + " " + turn.OffsetY + " translate [" + turn.Cos + " " + turn.Sin + " " + turn.MinusSin +
               " " + turn.Cos + " 0 0] concat 0.5 0.5 translate\n";
    }
    eps += PostScriptRgb(drawing.Back) + " setrgbcolor " + PostScriptRect(0, 0, drawing.Width, drawing.Height) +
           " rectfill\n";
    // Empty at first, so the first rectangle sets its colour; later ones do so only when it
    // changes, which keeps the file small.
    std::optional<Colour> fill;
    for (const ShapeRect& rect : Rectangles(drawing)) {
        if (fill != rect.fill) {
            eps += PostScriptRgb(rect.fill) + " setrgbcolor\n";
            fill = rect.fill;
        }
        eps += PostScriptRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top) + " rectfill\n";
    }
    ShapeRect clip{};
    // The pieces of a retail caption share one font, whose name is asked once.
    const CaptionFont* named = nullptr;
    std::string fontName;
    for (const CaptionShape* line : CaptionsOf(drawing)) {
        if (!CaptionClip(drawing, *line, clip)) continue;
        const CaptionShape& caption = *line;
        const CaptionPlacement& at = caption.Placement;
        const std::string text = PostScriptString(caption.Text);
        if (named != caption.Font.get()) {
            named = caption.Font.get();
            fontName = FontName(*named);
        }
        // The face in ISO Latin-1, the text stretched to the raster's width.
        eps += "gsave " + PostScriptRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top) +
               " rectclip\n/" + fontName +
               " findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
               "/Encoding ISOLatin1Encoding def currentdict end /KestrovaCaption exch definefont " +
               PostScriptNumber(caption.Font->EmHeight()) + " scalefont setfont\n" + PostScriptRgb(caption.Fill) +
               " setrgbcolor " + std::to_string(at.left) + " " + std::to_string(at.baseline) +
               " translate 1 -1 scale " + std::to_string(at.width) + " " + text +
               " stringwidth pop div 1 scale 0 0 moveto " + text + " show grestore\n";
    }
    eps += "restore\nshowpage\n%%EOF\n";
    out.insert(out.end(), eps.begin(), eps.end());
    return true;
}

}  // namespace kestrova
