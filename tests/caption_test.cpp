/*
 * Draws captions into small bitmaps, measures them, and judges font choice, size, placement,
 * clipping and blending by the pixels that come out. The tests build a CaptionFont, let it draw on
 * a plain background, and then reduce the bitmap to the box of changed pixels, compare it with a
 * second drawing, or walk its colours. No reference pictures are stored: expected values come from
 * Measure, from the rectangle passed in, or from another font or text. The face matching tests
 * count on the Liberation families being installed.
 */
#include "render/caption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace kestrova {
namespace {

constexpr Colour Black = 0x000000;
// A Colour keeps red in its lowest byte and blue in its third, so 0x0000FF is red and 0xFF0000 is
// blue, the reverse of the usual web notation.
constexpr Colour Red = 0x0000FF;
constexpr Colour Blue = 0xFF0000;

// The box starts inside out, so the first changed pixel sets all four sides through min and max. A
// single pixel at (3, 4) gives left 3, top 4, right 4, bottom 5. With no pixel, left stays INT_MAX
// and right INT_MIN, which is what Empty tests.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // right, bottom exclusive
    bool Empty() const { return left > right; }
};

// Bounds of the pixels that differ from the fill colour.
Box ChangedPixels(const Bitmap& bitmap, Colour fill) {
    Box box;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            if (bitmap.Pixel(x, y) == fill) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            // One is added because right and bottom are exclusive; that makes right - left the
            // width in pixels.
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

// Flags of 0 put the text at the left and top of a rectangle that covers the whole bitmap, so two
// drawings of the same size can be compared pixel by pixel.
Bitmap Drawn(const CaptionFont& font, const std::string& text, int width = 120, int height = 60) {
    Bitmap bitmap(width, height, White);
    font.Draw(bitmap, {0, 0, width, height}, text, 0, Black);
    return bitmap;
}

bool SamePixels(const Bitmap& a, const Bitmap& b) {
    // Sizes are compared first, so the loop asks b only for pixels it has.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

TEST(CaptionFontMatch, ArialIsLiberationSans) {
    // The serif face is the control: without it the test would also pass if every name led to one
    // and the same font.
    CaptionFont arial("arial", 24), sans("Liberation Sans", 24), serif("Liberation Serif", 24);
    ASSERT_TRUE(arial.Loaded());
    ASSERT_TRUE(sans.Loaded());
    ASSERT_TRUE(serif.Loaded());
    EXPECT_TRUE(SamePixels(Drawn(arial, "Rag"), Drawn(sans, "Rag")));
    EXPECT_FALSE(SamePixels(Drawn(arial, "Rag"), Drawn(serif, "Rag")));
}

TEST(CaptionFontMatch, FaceNameCutTo31Characters) {
    // fontconfig ignores blanks in family names, so the cut name matches
    // Liberation Serif and the uncut one does not.
    const std::string name = std::string("Liberation Serif") + std::string(15, ' ') + "Garbage";
    // The 16 letters of the family and 15 blanks make exactly 31 characters, so the cut removes
    // "Garbage" and leaves only blanks behind the family name.
    CaptionFont cut(name, 24), serif("Liberation Serif", 24);
    ASSERT_TRUE(cut.Loaded());
    EXPECT_TRUE(SamePixels(Drawn(cut, "Rag"), Drawn(serif, "Rag")));
}

TEST(CaptionFontMatch, EmptyFaceNameLetsFontconfigChoose) {
    CaptionFont font("", 20);
    ASSERT_TRUE(font.Loaded());
    EXPECT_FALSE(ChangedPixels(Drawn(font, "ABC"), White).Empty());
}

TEST(CaptionFontMeasure, HeightConvention) {
    // A positive height is that of the whole character cell, so Measure returns exactly 20. A
    // negative one is the em height, to which the cell adds room, so both height and width come
    // out larger. An empty text has no width but still the height of a line.
    CaptionFont cell("arial", 20), em("arial", -20);
    EXPECT_EQ(cell.Measure("ABC").cy, 20);
    EXPECT_EQ(cell.Measure("").cy, 20);
    EXPECT_EQ(cell.Measure("").cx, 0);
    EXPECT_GT(em.Measure("ABC").cy, 20);
    EXPECT_GT(em.Measure("ABC").cx, cell.Measure("ABC").cx);
    EXPECT_GT(cell.Measure("ABCD").cx, cell.Measure("ABC").cx);
    EXPECT_GT(cell.Measure("ABC").cx, 0);
}

TEST(CaptionFontMeasure, ExtremeHeightsAreClamped) {
    // INT_MIN is in the list because its negation does not fit an int, so code that simply flips
    // the sign of a negative height would overflow. Height 0 asks for a default, which the last
    // check pins at a cell of 12.
    for (int height : {0, 1, -1, 32767, -32768, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(height);
        CaptionFont font("arial", height);
        ASSERT_TRUE(font.Loaded());
        TextExtent extent = font.Measure("ABC");
        EXPECT_GE(extent.cy, 1);
        EXPECT_LE(extent.cy, 2500);
    }
    EXPECT_EQ(CaptionFont("arial", 0).Measure("A").cy, 12);
}

// Each row pairs a set of flags with the cell position expected from them. The name also becomes
// the test's name, so it must be unique and made of letters and digits.
struct Placement {
    const char* name;
    int flags;
    char horizontal;  // 'l' left, 'c' centre, 'r' right
    char vertical;    // 't' top, 'v' centre, 'b' bottom
};

class CaptionPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(CaptionPlacement, InkLiesInTheExpectedCell) {
    const Placement& p = GetParam();
    CaptionFont font("arial", 20);
    const CaptionRect rect{20, 10, 180, 90};
    const TextExtent extent = font.Measure("ABg");
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // The expected cell is worked out from the measured extent. The rectangle is 160 by 80, so a
    // text 40 wide and 20 high would start at x 20, 80 or 140 and at y 10, 40 or 70.
    const int x = p.horizontal == 'l'   ? rect.left
                  : p.horizontal == 'c' ? rect.left + (width - extent.cx) / 2
                                        : rect.right - extent.cx;
    const int y = p.vertical == 't'   ? rect.top
                  : p.vertical == 'v' ? rect.top + (height - extent.cy) / 2
                                      : rect.bottom - extent.cy;

    Bitmap bitmap(200, 100, White);
    font.Draw(bitmap, rect, "ABg", p.flags, Black);
    const Box ink = ChangedPixels(bitmap, White);
    ASSERT_FALSE(ink.Empty());
    // Antialiasing may bleed one pixel past the advance box sideways.
    EXPECT_GE(ink.left, x - 1);
    EXPECT_LE(ink.left, x + 2);
    EXPECT_LE(ink.right, x + extent.cx + 1);
    EXPECT_GE(ink.right, x + extent.cx - 2);
    // Capitals reach well above the cell's middle; the descender of g ends
    // within a pixel of the cell's bottom, which pins the baseline.
    EXPECT_GE(ink.top, y);
    EXPECT_LT(ink.top, y + extent.cy / 2);
    EXPECT_LE(ink.bottom, y + extent.cy);
    EXPECT_GE(ink.bottom, y + extent.cy - 1);
}

// Besides the plain positions, the rows fix what wins when flags conflict: centre over right, and
// vertical centre over bottom. Bits that have no say in the placement must leave the text at left
// and top.
INSTANTIATE_TEST_SUITE_P(
    Flags, CaptionPlacement,
    ::testing::Values(Placement{"LeftTop", 0, 'l', 't'}, Placement{"Center", DtCenter, 'c', 't'},
                      Placement{"Right", DtRight, 'r', 't'}, Placement{"VCenter", DtVCenter, 'l', 'v'},
                      Placement{"Bottom", DtBottom, 'l', 'b'},
                      Placement{"CenterVCenter", DtCenter | DtVCenter | DtSingleLine, 'c', 'v'},
                      Placement{"RightBottom", DtRight | DtBottom, 'r', 'b'},
                      Placement{"CenterBeatsRight", DtCenter | DtRight, 'c', 't'},
                      Placement{"VCenterBeatsBottom", DtVCenter | DtBottom, 'l', 'v'},
                      Placement{"OtherBitsIgnored", 0x800 | 0x100 | DtSingleLine, 'l', 't'}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST(CaptionDraw, ClippedToTheRectangle) {
    CaptionFont font("arial", 40);
    Bitmap bitmap(200, 100, White);
    const CaptionRect rect{50, 40, 70, 60};
    font.Draw(bitmap, rect, "WWWWWWWW", DtCenter | DtVCenter, Black);
    const Box ink = ChangedPixels(bitmap, White);
    // This must come before the bounds: an empty box, with left at INT_MAX and right at INT_MIN,
    // would satisfy all four of them.
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.left, rect.left);
    EXPECT_GE(ink.top, rect.top);
    EXPECT_LE(ink.right, rect.right);
    EXPECT_LE(ink.bottom, rect.bottom);
}

TEST(CaptionDraw, HugeCoordinatesAndSizesAreClipped) {
    std::string longText;
    // The text holds every byte value from 1 to 255, with a W in the place of byte 0.
    for (int i = 0; i < 256; ++i) longText += static_cast<char>(i == 0 ? 'W' : i);
    const std::vector<CaptionRect> rects = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN + 5, INT_MIN + 5},
        {-1000000, -5, 1000000, 70},
        {10, 10, 5, 5},
    };
    // The loops check no pixels; they pass when each draw returns. The widest rectangle has a
    // width of 2 to the 32nd less 1, which overflows an int if right - left is computed in one,
    // and the last rectangle has its sides swapped.
    for (int height : {20, 2000, 32767, -32768}) {
        CaptionFont font("arial", height);
        ASSERT_TRUE(font.Loaded());
        for (const CaptionRect& rect : rects) {
            for (int flags : {0, DtCenter | DtVCenter, DtRight | DtBottom}) {
                Bitmap bitmap(64, 64, White);
                font.Draw(bitmap, rect, longText, flags, Black);
            }
        }
    }
    // A centred caption in the widest rectangle lands around the origin.
    CaptionFont font("arial", 20);
    Bitmap bitmap(64, 64, White);
    font.Draw(bitmap, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "WWWWWWWWWW", DtCenter | DtVCenter, Black);
    EXPECT_FALSE(ChangedPixels(bitmap, White).Empty());
}

TEST(CaptionDraw, DrawsNothingIntoAnEmptyBitmap) {
    CaptionFont font("arial", 20);
    Bitmap bitmap;
    font.Draw(bitmap, {0, 0, 100, 100}, "ABC", 0, Black);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(CaptionDraw, AntialiasedGreyLevels) {
    CaptionFont font("arial", 40);
    const Bitmap bitmap = Drawn(font, "ABC", 120, 60);
    bool grey = false, black = false;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Colour c = bitmap.Pixel(x, y);
            // Black over white must change all three channels alike; a coloured fringe, as
            // subpixel smoothing gives, fails here.
            ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)) << x << "," << y;
            grey |= RedOf(c) > 0 && RedOf(c) < 255;
            black |= c == Black;
        }
    }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(black);
}

TEST(CaptionDraw, BlendsEachChannelOverTheBackground) {
    // Red over blue: red rises with coverage as blue falls by the same amount.
    CaptionFont font("arial", 40);
    Bitmap bitmap(120, 60, Blue);
    font.Draw(bitmap, {0, 0, 120, 60}, "ABC", 0, Red);
    bool partial = false, full = false;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Colour c = bitmap.Pixel(x, y);
            ASSERT_EQ(GreenOf(c), 0);
            // With coverage 100 of 255, red is 100 and blue 155. The exact sum means that rounding
            // may not lose or add a level in either channel.
            ASSERT_EQ(RedOf(c) + BlueOf(c), 255) << x << "," << y;
            partial |= RedOf(c) > 0 && RedOf(c) < 255;
            full |= c == Red;
        }
    }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(full);
}

TEST(CaptionDraw, Windows1252Bytes) {
    CaptionFont font("arial", 40);
    // Each byte is drawn alone and nothing is compared; the loop only requires that the draw
    // returns for every value of the upper half.
    for (int byte = 0x80; byte <= 0xFF; ++byte) Drawn(font, std::string(1, static_cast<char>(byte)));

    // é carries its accent above the top of e.
    const Box accented = ChangedPixels(Drawn(font, "\xE9"), White);
    const Box plain = ChangedPixels(Drawn(font, "e"), White);
    ASSERT_FALSE(accented.Empty());
    // Rows count downwards, so the smaller top is the higher one.
    EXPECT_LT(accented.top, plain.top);

    // The euro sign, S caron and Y diaeresis are distinct glyphs, not three
    // missing-glyph boxes.
    const Bitmap euro = Drawn(font, "\x80"), scaron = Drawn(font, "\x8A"), ydiaeresis = Drawn(font, "\x9F");
    EXPECT_FALSE(ChangedPixels(euro, White).Empty());
    EXPECT_FALSE(SamePixels(euro, scaron));
    EXPECT_FALSE(SamePixels(euro, ydiaeresis));
    EXPECT_FALSE(SamePixels(scaron, ydiaeresis));
}

}  // namespace
}  // namespace kestrova
