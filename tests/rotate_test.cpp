/*
 * Checks RotateBitmap against known sizes, white outer lines and single pixels. Sources mostly
 * carry a different colour in each pixel, so a turned pixel can be traced back to where it came
 * from, and white can only mean that no source pixel was there. Sizes are fixed in a table, since
 * equal turns written as different angles can differ by a line.
 */
#include "render/rotate.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

namespace kestrova {
namespace {

// Every source pixel gets its own colour, none of them white.
Bitmap Numbered(int width, int height) {
    Bitmap picture(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // In a 6 by 3 picture, pixel (5, 2) gets 1 + 5 + 12 = 18. Colours stay below white as
            // long as the picture has fewer than 0xFFFFFF pixels.
            picture.SetPixel(x, y, static_cast<Colour>(1 + x + width * y));
        }
    }
    return picture;
}

bool RowWhite(const Bitmap& b, int y) {
    for (int x = 0; x < b.Width(); ++x) {
        if (b.Pixel(x, y) != White) return false;
    }
    return true;
}

bool ColumnWhite(const Bitmap& b, int x) {
    for (int y = 0; y < b.Height(); ++y) {
        if (b.Pixel(x, y) != White) return false;
    }
    return true;
}

// The first four are bits to combine. Unchecked has to stand alone, because the test compares the
// whole value with it.
enum Edge : unsigned { Top = 1, Bottom = 2, Left = 4, Right = 8, Unchecked = 16 };

struct SizeCase {
    int width, height, angle;
    int rotatedWidth, rotatedHeight;
    unsigned whiteEdges;  // exactly these outer lines are white
};

// GoogleTest finds this by argument lookup and uses it to print a parameter, so it must stay in
// the namespace of the type.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " at " << c.angle; }

class RotateSize : public testing::TestWithParam<SizeCase> {};

TEST_P(RotateSize, GivesTheSizeAndWhiteLines) {
    const SizeCase& c = GetParam();
    const Bitmap rotated = RotateBitmap(Numbered(c.width, c.height), c.width, c.height, c.angle);
    ASSERT_EQ(rotated.Width(), c.rotatedWidth);
    ASSERT_EQ(rotated.Height(), c.rotatedHeight);
    if (c.whiteEdges == Unchecked) return;
    // Comparing for equality works both ways: a line not named in the case must hold at least one
    // source pixel.
    EXPECT_EQ(RowWhite(rotated, 0), (c.whiteEdges & Top) != 0);
    EXPECT_EQ(RowWhite(rotated, rotated.Height() - 1), (c.whiteEdges & Bottom) != 0);
    EXPECT_EQ(ColumnWhite(rotated, 0), (c.whiteEdges & Left) != 0);
    EXPECT_EQ(ColumnWhite(rotated, rotated.Width() - 1), (c.whiteEdges & Right) != 0);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RotateSize,
    testing::Values(SizeCase{6, 3, 90, 5, 8, Bottom | Right}, SizeCase{216, 100, 90, 102, 218, Bottom | Right},
                    SizeCase{6, 3, -90, 5, 8, Bottom | Right}, SizeCase{6, 3, 180, 8, 6, Top | Bottom | Right},
                    SizeCase{6, 3, 270, 6, 9, Top | Bottom | Left | Right},
                    SizeCase{6, 3, -180, 8, 5, Bottom | Right}, SizeCase{6, 3, -270, 6, 8, Left | Right | Bottom},
                    SizeCase{6, 3, 450, 5, 8, Bottom | Right}, SizeCase{6, 3, 45, 7, 9, Unchecked},
                    SizeCase{216, 100, 1, 218, 105, Unchecked}));

class RotateQuarterTurn : public testing::TestWithParam<std::pair<int, int>> {};

// A quarter turn runs counterclockwise, so the top right source pixel lands at the top left. For 6
// by 3 the width of 5 is a repeated column, three source columns and a white one, and the height
// of 8 is six source rows, a repeated one and a white one.
TEST_P(RotateQuarterTurn, MapsEveryPixelAndEqualsFourHundredFifty) {
    const auto [w, h] = GetParam();
    const Bitmap source = Numbered(w, h);
    const Bitmap rotated = RotateBitmap(source, w, h, 90);
    ASSERT_EQ(rotated.Width(), h + 2);
    ASSERT_EQ(rotated.Height(), w + 2);
    for (int ny = 0; ny < w; ++ny) {
        for (int nx = 1; nx <= h; ++nx) {
            ASSERT_EQ(rotated.Pixel(nx, ny), source.Pixel(w - 1 - ny, nx - 1)) << nx << "," << ny;
        }
    }
    for (int ny = 0; ny < w + 2; ++ny) {
        EXPECT_EQ(rotated.Pixel(0, ny), rotated.Pixel(1, ny)) << ny;
    }
    for (int nx = 0; nx < h + 2; ++nx) {
        EXPECT_EQ(rotated.Pixel(nx, w), rotated.Pixel(nx, w - 1)) << nx;
    }
    EXPECT_TRUE(ColumnWhite(rotated, h + 1));
    EXPECT_TRUE(RowWhite(rotated, w + 1));

    // Compared pixel by pixel, since equal sizes alone would not show that the content matches.
    const Bitmap again = RotateBitmap(source, w, h, 450);
    for (int y = 0; y < rotated.Height(); ++y) {
        for (int x = 0; x < rotated.Width(); ++x) {
            ASSERT_EQ(again.Pixel(x, y), rotated.Pixel(x, y)) << "450 degrees at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RotateQuarterTurn,
                         testing::Values(std::pair{1, 1}, std::pair{6, 3}, std::pair{17, 40}, std::pair{216, 100}));

// At these angles the picture does not fill its enclosing box, so the corners must be white while
// the centre keeps the source colour.
TEST(RotateBitmap, UncoveredCornersAreWhite) {
    const Colour blue = MakeColour(0, 0, 255);
    for (int angle : {1, 45, -30, 135}) {
        const Bitmap rotated = RotateBitmap(Bitmap(216, 100, blue), 216, 100, angle);
        const int right = rotated.Width() - 1;
        const int bottom = rotated.Height() - 1;
        EXPECT_EQ(rotated.Pixel(0, 0), White) << angle;
        EXPECT_EQ(rotated.Pixel(right, 0), White) << angle;
        EXPECT_EQ(rotated.Pixel(0, bottom), White) << angle;
        EXPECT_EQ(rotated.Pixel(right, bottom), White) << angle;
        EXPECT_EQ(rotated.Pixel(right / 2, bottom / 2), blue) << angle;
    }
}

TEST(RotateBitmap, ReadsNothingBeyondTheSource) {
    // A size larger than the bitmap itself: the missing part reads as white.
    const Bitmap rotated = RotateBitmap(Bitmap(2, 2, 0), 6, 3, 90);
    ASSERT_EQ(rotated.Width(), 5);
    ASSERT_EQ(rotated.Height(), 8);
    // The three samples lie past the source's width, inside it and past its height, so both
    // directions are covered.
    EXPECT_EQ(rotated.Pixel(1, 0), White);  // source (5, 0)
    EXPECT_EQ(rotated.Pixel(1, 5), 0u);     // source (0, 0)
    EXPECT_EQ(rotated.Pixel(3, 5), White);  // source (0, 2)
}

}  // namespace
}  // namespace kestrova
