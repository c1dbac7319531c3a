/*
 * Draws symbols through RenderSymbol and checks the resulting pictures pixel by pixel, by size, by
 * error text and by scanning them with a barcode decoder. A test sets properties in the workspace,
 * then either lets an encoder fill the module rows or stores rows by hand together with a text the
 * encoder refuses, so that the stored rows are what gets drawn. Picture, surface and caption
 * shapes stay in the render slots, so a picture needed after a further render is copied first.
 * Settings stay in the workspace between renders, which is why loops reset it for each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/support/decode.h"
#include "render/caption.h"
#include "render/renderer.h"
#include "service/label.h"

namespace kestrova {
namespace {

// Colours keep red in the low byte and blue in the high one, so 0x0000FF is red and 0xFF0000 is
// blue.
constexpr Colour Black = 0x000000;
constexpr Colour Red = 0x0000FF;
constexpr Colour Green = 0x00FF00;

// Each test gets a fresh workspace and fresh slots. The result starts at -1, so a test that reads
// it does not mistake an unset value for one that RenderSymbol wrote.
struct RendererFixture : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    // Bound to the object above, so the owning pointer must stay declared first: members are
    // initialised in declaration order.
    Workspace& ws = *owned;
    RenderSlots slots;
    int result = -1;

    void SetUp() override { ResetWorkspace(ws); }
    // Sets only the symbology and the text. Properties set earlier stay in force, and so do stored
    // rows if the encoder refuses the text.
    const Bitmap* Render(int symbology, const std::string& text) {
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text.c_str());
        return RenderSymbol(ws, slots, &result);
    }
    // Stores rows of module characters as an encoder would.
    void StoreRows(const std::vector<std::string>& rows) {
        // Copies without a terminator or a bounds check, so the rows must fit the workspace. There
        // must be at least one, and all should be equally long, because the width is taken from
        // the first.
        for (std::size_t r = 0; r < rows.size(); ++r) std::memcpy(ws.EncodedData[r], rows[r].data(), rows[r].size());
        ws.Rows = static_cast<int>(rows.size());
        ws.Width = static_cast<int>(rows[0].size());
    }
};

// The right and bottom limits are exclusive. An empty rectangle gives true, so a check proves
// something only if its rectangle holds pixels.
bool AllPixels(const Bitmap& picture, int x0, int y0, int x1, int y1, Colour colour) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (picture.Pixel(x, y) != colour) return false;
        }
    }
    return true;
}

// ABC takes five characters of 11 modules (start, three letters, check) and a stop of 13, 68
// modules in all. At two pixels each that is 136, and two quiet zones of 40 bring the width to
// 216.
TEST_F(RendererFixture, Code128ABCIsTheWorkedPicture) {
    const Bitmap* picture = Render(20, "ABC");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(result, ResultOk);
    ASSERT_EQ(picture->Width(), 216);
    ASSERT_EQ(picture->Height(), 100);
    EXPECT_TRUE(AllPixels(*picture, 0, 0, 40, 100, White));
    EXPECT_TRUE(AllPixels(*picture, 176, 0, 216, 100, White));
    // Every pixel column of the bars shows its module, two pixels per module.
    for (int x = 40; x < 176; ++x) {
        // Pixels 40 and 41 both map to module 0, and 174 and 175 to module 67, the last.
        Colour expected = ws.EncodedData[0][(x - 40) / 2] == '1' ? Black : White;
        ASSERT_TRUE(AllPixels(*picture, x, 0, x + 1, 100, expected)) << x;
    }
    EXPECT_EQ(picture->Pixel(40, 50), Black);
    EXPECT_EQ(picture->Pixel(175, 50), Black);
}

TEST_F(RendererFixture, ModuleAlphabetAndColours) {
    ws.Symbology = 58;  // reaches no encoder: the stored rows are drawn as they are
    StoreRows({"1ou0x"});
    ws.ForeColor = Green;
    ws.BackColor = Red;
    ws.WhiteSpaceWidth = 0;
    const Bitmap* picture = RenderSymbol(ws, slots);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Width(), 10);
    ASSERT_EQ(picture->Height(), 2);  // code 58: two pixels per row
    // In module order: '1' takes the foreground, 'o' is orange, 'u' is blue, and '0' and 'x' both
    // take the background. Sampling the second pixel of each module, in the second pixel row, also
    // shows that a module fills its full two by two pixels.
    const Colour expected[] = {Green, 0x009BFF, 0xFF0000, Red, Red};
    for (int m = 0; m < 5; ++m) EXPECT_EQ(picture->Pixel(2 * m + 1, 1), expected[m]) << m;
}

TEST_F(RendererFixture, SystemColoursPaintTheirLow24Bits) {
    // OLE system colours: the top byte set, black and white in the low 24 bits.
    ws.ForeColor = 0x80000000;
    ws.BackColor = 0x80FFFFFF;
    // Every kind of paint at once: frame, quiet zones, modules, separators
    // and a caption over the bars. Code 128 refuses the empty text and
    // leaves the stored rows.
    StoreRows({"10100000", "01010000"});
    ws.BorderWidth = 3;
    ws.OutputOptions = 4;
    ws.CharSize = 12;
    ws.TextAlign = DtCenter | DtVCenter;
    // With no text to encode, the prefix is what gives the caption something to draw.
    ws.Prefix = "ABC";
    const Bitmap* picture = Render(20, "");
    ASSERT_NE(picture, nullptr);
    std::set<Colour> colours;
    for (int y = 0; y < picture->Height(); ++y) {
        for (int x = 0; x < picture->Width(); ++x) colours.insert(picture->Pixel(x, y));
    }
    // The set is ordered, so its last element is the largest colour. If that is no greater than
    // white, no pixel kept the top byte of a system colour.
    EXPECT_LE(*colours.rbegin(), White) << std::hex << *colours.rbegin();
    EXPECT_TRUE(colours.count(Black) && colours.count(White));
    EXPECT_GT(colours.size(), 2u);  // the caption's antialiased edges
}

TEST_F(RendererFixture, FailedEncodingDrawsAnEmptySymbol) {
    ws.BackColor = Red;
    const Bitmap* picture = Render(75, "not digits");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(result, ResultBadCharacters);
    // No modules are left, so the width is just the two quiet zones of 40 pixels, painted in the
    // background colour.
    EXPECT_EQ(picture->Width(), 80);
    EXPECT_EQ(picture->Height(), 100);
    EXPECT_TRUE(AllPixels(*picture, 0, 0, 80, 100, Red));
}

struct FrameCase {
    int options;
    Colour topAndBottom;
    Colour sides;
};

// A border of 5 takes 10 pixels on each side, so the width grows from 216 to 236 while the height
// stays 100 and the bars get shorter. The sides are checked only from 10 to 90, because the
// corners belong to the top and bottom bands. Option 7 stands for values that select no frame.
TEST_F(RendererFixture, FrameFollowsOutputOptions) {
    for (FrameCase c : {FrameCase{0, White, White}, FrameCase{2, Black, White}, FrameCase{4, Black, Black},
                        FrameCase{7, White, White}}) {
        SCOPED_TRACE(c.options);
        ResetWorkspace(ws);
        ws.BorderWidth = 5;
        ws.OutputOptions = c.options;
        const Bitmap* picture = Render(20, "ABC");
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->Width(), 236);
        EXPECT_TRUE(AllPixels(*picture, 0, 0, 236, 10, c.topAndBottom));
        EXPECT_TRUE(AllPixels(*picture, 0, 90, 236, 100, c.topAndBottom));
        EXPECT_TRUE(AllPixels(*picture, 0, 10, 10, 90, c.sides));
        EXPECT_TRUE(AllPixels(*picture, 226, 10, 236, 90, c.sides));
        EXPECT_TRUE(AllPixels(*picture, 10, 10, 50, 90, White));  // quiet zone
    }
}

// Two bands of 50 pixels use up the whole height of 100. Option 2 draws them across the full
// width, so everything is black, sides included.
TEST_F(RendererFixture, WideBorderLeavesNoSymbolBand) {
    ws.BorderWidth = 25;
    ws.OutputOptions = 2;
    const Bitmap* picture = Render(20, "ABC");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(AllPixels(*picture, 0, 0, picture->Width(), 100, Black));
}

TEST_F(RendererFixture, SeparatorsInTheGeneralCaseNeedTwoRowsAndAFrame) {
    struct Case {
        int rows, options;
        bool lines;
    };
    for (Case c : {Case{2, 2, true}, Case{3, 4, true}, Case{1, 2, false}, Case{2, 0, false}, Case{2, 3, false}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, options " + std::to_string(c.options));
        ResetWorkspace(ws);
        StoreRows(std::vector<std::string>(static_cast<std::size_t>(c.rows), "0000"));
        ws.OutputOptions = c.options;
        ws.Symbology = 20;
        ws.CodedText[0] = '\0';  // Code 128 refuses the empty text and leaves the rows
        const Bitmap* picture = RenderSymbol(ws, slots);
        ASSERT_NE(picture, nullptr);
        // Each row gets an equal share of the height: two rows start at 0 and 50, three at 0, 33
        // and 66. With one row the band is 100, so the guard below skips the positions past the
        // picture.
        const int band = 100 / c.rows;
        for (int y : {0, 1, band, band + 1}) {
            if (y < 100) {
                EXPECT_EQ(picture->Pixel(45, y) == Black, c.lines) << y;
            }
        }
        // A separator is two pixels high, so the third pixel row already shows the light module.
        EXPECT_EQ(picture->Pixel(45, 2), White);
        EXPECT_EQ(picture->Pixel(39, 0), White);  // the quiet zone is never crossed
    }
}

TEST_F(RendererFixture, NarrowRowBandsAreAllSeparator) {
    StoreRows(std::vector<std::string>(8, "0101"));
    ws.OutputOptions = 2;
    ws.BorderWidth = 24;  // a symbol band of 4 pixel rows: bands of 0 draw light
    ws.CodedText[0] = '\0';
    ws.Symbology = 20;
    const Bitmap* light = RenderSymbol(ws, slots);
    ASSERT_NE(light, nullptr);
    // The bars start at 2 * (24 + 20) = 88 and four modules take 8 pixels. The top band ends at
    // 48, which leaves pixel rows 48 to 51.
    EXPECT_TRUE(AllPixels(*light, 88, 48, 96, 52, White));

    ws.BorderWidth = 21;  // 16 pixel rows over 8 rows: bands of 2, all separator
    const Bitmap* dark = RenderSymbol(ws, slots);
    ASSERT_NE(dark, nullptr);
    // The same sum with the narrower border: the bars start at 2 * (21 + 20) = 82 and the band
    // runs from 42 to 58. The dark modules and the light ones are both covered.
    EXPECT_TRUE(AllPixels(*dark, 82, 42, 90, 58, Black));
}

TEST_F(RendererFixture, Code16KRowsAreSixteenPixelsWithSeparators) {
    // Rows stored by hand stay when the encoder refuses the text (too long).
    StoreRows({"1100", "0011"});
    ws.Symbology = 23;
    CopyText(ws.CodedText, std::string(99, 'a').c_str());
    const Bitmap* picture = RenderSymbol(ws, slots);
    ASSERT_NE(picture, nullptr);
    // Rendering this symbology writes its own quiet zone and border into the workspace, so they
    // differ from the reset values afterwards.
    EXPECT_EQ(ws.WhiteSpaceWidth, 16);
    EXPECT_EQ(ws.BorderWidth, 2);
    // The height is two border bands of 4 pixels plus 16 for each row, 40 in all. The width is 8
    // pixels of modules, two quiet zones of 32 and two borders of 4, 80 in all.
    EXPECT_EQ(picture->Height(), 4 * 2 + 16 * 2);
    EXPECT_EQ(picture->Width(), 2 * 4 + 4 * 16 + 4 * 2);
    const int left = 2 * (2 + 16);
    EXPECT_TRUE(AllPixels(*picture, left, 4, left + 8, 6, Black));    // first band's separator
    EXPECT_TRUE(AllPixels(*picture, left, 20, left + 8, 22, Black));  // second band's separator
}

TEST_F(RendererFixture, PostnetGeometry) {
    StoreRows({"1010", "1111"});
    ws.Symbology = 40;
    ws.BorderWidth = 3;
    ws.OutputOptions = 2;
    CopyText(ws.CodedText, "not a zip code");
    const Bitmap* picture = RenderSymbol(ws, slots);
    ASSERT_NE(picture, nullptr);
    // Two bands of 6 pixels leave 20 for the two stored rows. The height follows from the
    // symbology here, not from the 100 pixels of the Code 128 pictures.
    EXPECT_EQ(picture->Height(), 32);
    EXPECT_TRUE(AllPixels(*picture, 0, 0, picture->Width(), 6, Black));
    EXPECT_TRUE(AllPixels(*picture, 0, 26, picture->Width(), 32, Black));
}

// A refusal must leave the slots as they were, so the earlier picture can still be used. The
// second release at the end checks that releasing empty slots does no harm.
TEST_F(RendererFixture, MaxicodeIsRefusedAndTheSlotsKeepTheLastPicture) {
    ASSERT_NE(Render(20, "ABC"), nullptr);
    const Bitmap* previous = slots.Picture();
    EXPECT_EQ(Render(57, "ABC"), nullptr);
    EXPECT_STREQ(ws.ErrorText, "error: Maxicode cannot be displayed in a PNG file");
    EXPECT_EQ(slots.Picture(), previous);
    ReleaseRender(slots);
    EXPECT_EQ(slots.Picture(), nullptr);
    ReleaseRender(slots);
}

TEST_F(RendererFixture, HugePicturesAreRefusedNotAllocated) {
    ws.BorderWidth = 32767;
    ws.WhiteSpaceWidth = 32767;
    EXPECT_EQ(Render(40, "12345"), nullptr);
    EXPECT_STREQ(ws.ErrorText, "error: picture too large");

    // Turned by 45 degrees, a long thin picture needs a far larger bitmap.
    ResetWorkspace(ws);
    ws.WhiteSpaceWidth = 32767;
    ws.BorderWidth = 32767;
    ws.RotateAngle = 45;
    EXPECT_EQ(Render(20, "ABC"), nullptr);
    EXPECT_STREQ(ws.ErrorText, "error: picture too large");
    // The same settings unturned give 4 * 65534 + 136 = 262272 by 100 pixels, about 26 million,
    // which is accepted. Turned by 45 degrees, the picture would need a square of roughly 185000
    // pixels a side.
    ws.RotateAngle = 0;
    EXPECT_NE(Render(20, "ABC"), nullptr);
}

TEST_F(RendererFixture, SlotsWithALowerLimitRefuseWhatExceedsIt) {
    // Code 128 "ABC" is 216 x 100 pixels, and turned by 90 degrees 102 x 218.
    slots.MaxPixels = 216 * 100;
    // Exactly 21600 pixels, so the limit itself is still allowed. The turned picture needs 102 *
    // 218 = 22236 and is refused.
    EXPECT_NE(Render(20, "ABC"), nullptr);
    ws.RotateAngle = 90;
    EXPECT_EQ(Render(20, "ABC"), nullptr);
    EXPECT_STREQ(ws.ErrorText, "error: picture too large");
    ResetWorkspace(ws);
    // One unit more of quiet zone adds two pixels on each side: 220 * 100 = 22000 is over the
    // limit without any rotation.
    ws.WhiteSpaceWidth = 21;
    EXPECT_EQ(Render(20, "ABC"), nullptr);
    EXPECT_STREQ(ws.ErrorText, "error: picture too large");
}

TEST_F(RendererFixture, OddPropertyValuesNeverCrash) {
    const int values[] = {-32768, -100, -1, 0, 1, 3, 32767};
    for (int border : values) {
        for (int quiet : values) {
            for (int options : {0, 2, 4}) {
                ResetWorkspace(ws);
                ws.BorderWidth = border;
                ws.WhiteSpaceWidth = quiet;
                ws.OutputOptions = options;
                const Bitmap* picture = Render(20, "AB12");
                // A refusal is as acceptable as a picture. What counts is that each of the 147
                // combinations returns, and that a returned picture has a width.
                if (picture != nullptr) {
                    EXPECT_GT(picture->Width(), 0);
                }
            }
        }
    }
}

// Full turns keep the plain size. A turn of -270 degrees is geometrically the same as 90, yet
// comes out one pixel wider (103 against 102), because the size is worked out from the angle as
// given.
TEST_F(RendererFixture, RotationFollowsTheAngleWithoutReducingIt) {
    struct Case {
        int angle, width, height;
    };
    for (Case c : {Case{0, 216, 100}, Case{360, 216, 100}, Case{-720, 216, 100}, Case{90, 102, 218},
                   Case{-90, 102, 218}, Case{-270, 103, 218}, Case{450, 102, 218}}) {
        SCOPED_TRACE(c.angle);
        ResetWorkspace(ws);
        ws.RotateAngle = c.angle;
        const Bitmap* picture = Render(20, "ABC");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Width(), c.width);
        EXPECT_EQ(picture->Height(), c.height);
        // The unturned surface is kept only when it is itself the picture. C++ remainders keep the
        // sign, so -270 % 360 is -270 and still counts as turned.
        EXPECT_EQ(slots.RenderSurface == nullptr, c.angle % 360 != 0);
    }
}

// Counts pixels that are neither black nor white. In a black on white picture these are the
// caption's antialiased edges, since bars and quiet zones use the two pure colours.
int DarkPixels(const Bitmap& picture, int x0, int y0, int x1, int y1) {
    int dark = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) dark += picture.Pixel(x, y) != White && picture.Pixel(x, y) != Black;
    }
    return dark;
}

TEST_F(RendererFixture, CaptionPlacement) {
    // Copied, because the renders below go through the same slots.
    const Bitmap reference = *Render(20, "ABC");

    // A top caption with no border falls outside the picture.
    ResetWorkspace(ws);
    ws.CharSize = 20;
    const Bitmap* top = Render(20, "ABC");
    ASSERT_NE(top, nullptr);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 216; ++x) ASSERT_EQ(top->Pixel(x, y), reference.Pixel(x, y));
    }

    // Centred vertically, it is drawn over the bars and the quiet zones.
    ResetWorkspace(ws);
    ws.CharSize = 20;
    ws.TextAlign = DtVCenter;
    const Bitmap* centred = Render(20, "ABC");
    ASSERT_NE(centred, nullptr);
    int changed = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 216; ++x) changed += centred->Pixel(x, y) != reference.Pixel(x, y);
    }
    EXPECT_GT(changed, 20);
    EXPECT_GT(DarkPixels(*centred, 0, 40, 216, 60), 0);

    // With a border wide enough, a bottom caption shows inside the bottom band.
    ResetWorkspace(ws);
    ws.CharSize = 20;
    ws.BorderWidth = 10;
    ws.TextAlign = 0x08 | 0x01;
    const Bitmap* bottom = Render(20, "ABC");
    ASSERT_NE(bottom, nullptr);
    // A border of 10 makes bands of 20 pixels, so the bottom one covers rows 80 to 99. The check
    // after this one shows that the top band stays free of text.
    EXPECT_GT(DarkPixels(*bottom, 0, 80, bottom->Width(), 100), 0);
    EXPECT_EQ(DarkPixels(*bottom, 0, 0, bottom->Width(), 20), 0);
}

// Symbols of the Code 128 family must scan as the text they carry.
TEST_F(RendererFixture, Code128SymbolsScan) {
    struct Case {
        int symbology;
        std::string text;
        std::string decoded;
    };
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // in "\x02def" the letters would become part of the escape.
    const std::vector<Case> cases = {
        {20, "ABC", "ABC"},
        {20, "Kestrova 128", "Kestrova 128"},
        {20, "AB1234CD", "AB1234CD"},
        {20, "12345", "12345"},
        {20, std::string(99, '7'), std::string(99, '7')},
        {20, std::string(79, 'A'), std::string(79, 'A')},
        {60, "1234", "1234"},
        {20, "abc\x01\x02" "def", "abc\x01\x02" "def"},
        {20, "\xE9", "\xE9"},
        {20, "\xE9\xE9\xE9\xE9\xE9", "\xE9\xE9\xE9\xE9\xE9"},
        {20, "A\xE9\xE9\xE9", "A\xE9\xE9\xE9"},
        {20, "\xE9\xE9\xE9\xE9" "A", "\xE9\xE9\xE9\xE9" "A"},
        {20, "caf\xE9 cr\xE8me", "caf\xE9 cr\xE8me"},
        {20, "\xB0\xB5\xB9", "\xB0\xB5\xB9"},
        // the corners that the set rules leave open
        {20, "1234a", "1234a"},
        {20, "1234\x01", "1234\x01"},
        {20, "12345a", "12345a"},
        {20, "1234a5678", "1234a5678"},
        {20, "ab\x01" "12345", "ab\x01" "12345"},
        {20, "\x01" "a\x02" "bc", "\x01" "a\x02" "bc"},
        {20, "1234\xE9", "1234\xE9"},
        {20, "1234\xE9\xE9\xE9\xE9\xE9", "1234\xE9\xE9\xE9\xE9\xE9"},
        {20, "\xE9\xE9\xE9\xE9\xE9" "1234", "\xE9\xE9\xE9\xE9\xE9" "1234"},
        {20, "\xE9\xE9\xE9\xE9\xE9" "12345", "\xE9\xE9\xE9\xE9\xE9" "12345"},
        {20, "\x01\x02\xE1\x03\x04", "\x01\x02\xE1\x03\x04"},
        {20, "12\xB5" "34", "12\xB5" "34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ResetWorkspace(ws);
        const Bitmap* picture = Render(c.symbology, c.text);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(result, ResultOk) << ws.ErrorText;
        // Compared as bytes, so control characters and values above 0x7F must come back unchanged
        // too.
        EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128), c.decoded);
    }
}

TEST_F(RendererFixture, Gs1SymbolsScanWithTheirData) {
    struct Case {
        int symbology;
        std::string text;
        std::string data;
    };
    // The second text has 17 digits. The symbol must add the prefix 00 and a check digit: weighted
    // 3 and 1 in turn from the right the digits sum to 155, and 5 more reach the next multiple of
    // ten.
    for (const Case& c : {Case{16, "0112345678901231", "0112345678901231"},
                          Case{75, "12345678901234567", "00123456789012345675"}}) {
        ResetWorkspace(ws);
        const Bitmap* picture = Render(c.symbology, c.text);
        ASSERT_NE(picture, nullptr);
        auto decoded = testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128);
        ASSERT_TRUE(decoded.has_value());
        // Searched for, not compared, so the decoder may report characters around the data.
        EXPECT_NE(decoded->find(c.data), std::string::npos) << *decoded;
    }
}

// A postal code with no border has no pixel rows until it has rows: a refused
// text then leaves the encoder's own message, not the picture's.
TEST_F(RendererFixture, RefusedTextWithNoPictureKeepsTheEncodersMessage) {
    // The second digit of the identifier may only be 0 to 4, so the leading 05 makes the encoder
    // refuse the text.
    EXPECT_EQ(Render(85, "05234567094987654321"), nullptr);
    EXPECT_STREQ(ws.ErrorText, "error: invalid barcode identifier");
    ResetWorkspace(ws);
    ws.WhiteSpaceWidth = 0;
    EXPECT_EQ(Render(58, ""), nullptr);
    EXPECT_STREQ(ws.ErrorText, "error: picture has no pixels");
}

// Every pixel of a picture as a square of scale x scale pixels.
Bitmap Enlarged(const Bitmap& picture, int scale) {
    Bitmap large(picture.Width() * scale, picture.Height() * scale, 0);
    for (int y = 0; y < large.Height(); ++y) {
        // Integer division sends each square back to its source pixel: at scale 3, columns 6, 7
        // and 8 all read column 2.
        for (int x = 0; x < large.Width(); ++x) large.SetPixel(x, y, picture.Pixel(x / scale, y / scale));
    }
    return large;
}

// A larger scale is a nearest-pixel enlargement of every length: modules,
// quiet zones, border bands, frames, row bands and separators. The caption
// is drawn afresh at the larger size, so its rectangle is left out.
TEST_F(RendererFixture, ALargerScaleEnlargesEveryLength) {
    struct Case {
        std::string name;
        int symbology;
        std::string text;
        int border = 0, options = 0, height = 0, charSize = 0;
    };
    const Case cases[] = {
        {"Code 128", 20, "ABC"},
        {"box", 20, "ABC", 5, 4},
        {"bars above and below, a bar height", 8, "KESTROVA", 3, 2, 30},
        {"Code 16K separators", 23, "KESTROVA CODE 16K STACKED"},
        {"ITF-14", 72, "1540014128876"},
        {"four-state bars", 85, "01234567094987654321", 2, 2},
        {"two tracks", 53, "1234"},
        {"caption", 20, "ABC", 12, 0, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto render = [&](int scale) {
            // Needed before every render, not just every case, because rendering can change the
            // workspace: symbology 23 replaces the border and quiet zone.
            ResetWorkspace(ws);
            ws.BorderWidth = c.border;
            ws.OutputOptions = c.options;
            ws.Height = c.height;
            ws.CharSize = c.charSize;
            ws.TextAlign = DtBottom | DtCenter;
            ws.Symbology = c.symbology;
            CopyText(ws.CodedText, c.text.c_str());
            return RenderSymbol(ws, slots, nullptr, scale);
        };
        ASSERT_NE(render(1), nullptr);
        // Copied before the larger renders replace the picture in the slots.
        const Bitmap small = *slots.Picture();
        for (const int scale : {2, 3, MaxScale}) {
            SCOPED_TRACE(scale);
            const Bitmap* picture = render(scale);
            ASSERT_NE(picture, nullptr);
            const Bitmap expected = Enlarged(small, scale);
            ASSERT_EQ(picture->Width(), expected.Width());
            ASSERT_EQ(picture->Height(), expected.Height());
            // Stays empty when there is no caption, so no pixel is then left out of the
            // comparison.
            CaptionRect caption{};
            if (slots.Shapes.Caption) caption = slots.Shapes.Caption->Rect;
            int differing = 0;
            for (int y = 0; y < expected.Height(); ++y) {
                for (int x = 0; x < expected.Width(); ++x) {
                    const bool inCaption = x >= caption.left && x < caption.right && y >= caption.top && y < caption.bottom;
                    differing += !inCaption && picture->Pixel(x, y) != expected.Pixel(x, y);
                }
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(RendererFixture, TheCaptionIsDrawnAtTheLargerSizeNotEnlarged) {
    ws.CharSize = 20;
    ws.BorderWidth = 12;
    ws.TextAlign = DtBottom | DtCenter;
    ASSERT_NE(Render(20, "ABC"), nullptr);
    const CaptionPlacement small = slots.Shapes.Caption->Placement;
    ResetWorkspace(ws);
    ws.CharSize = 20;
    ws.BorderWidth = 12;
    ws.TextAlign = DtBottom | DtCenter;
    ws.Symbology = 20;
    CopyText(ws.CodedText, "ABC");
    const Bitmap* picture = RenderSymbol(ws, slots, nullptr, 3);
    ASSERT_NE(picture, nullptr);
    const CaptionPlacement large = slots.Shapes.Caption->Placement;
    EXPECT_EQ(large.height, 3 * small.height);
    // A border of 12 gives a band of 24 pixels, 72 at scale 3. The caption starts at the top edge
    // of that bottom band.
    EXPECT_EQ(large.top, picture->Height() - 3 * 24);
    // An enlarged caption would be made of squares of three by three pixels.
    bool smooth = false;
    // Steps through the caption on the grid of multiples of three that an enlargement would
    // follow. Inside such a square all pixels would be equal, so one corner that differs from its
    // right or lower neighbour proves the text was drawn at full size.
    for (long long y = large.top / 3 * 3; y + 1 < large.top + large.height && !smooth; y += 3) {
        for (long long x = large.left / 3 * 3; x + 1 < large.left + large.width && !smooth; x += 3) {
            const Colour corner = picture->Pixel(static_cast<int>(x), static_cast<int>(y));
            smooth = picture->Pixel(static_cast<int>(x + 1), static_cast<int>(y)) != corner ||
                     picture->Pixel(static_cast<int>(x), static_cast<int>(y + 1)) != corner;
        }
    }
    EXPECT_TRUE(smooth);
}

}  // namespace
}  // namespace kestrova
