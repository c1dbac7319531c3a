// The PNG writer against libpng: every picture decodes to exactly its pixels,
// carries exactly the chunks a label file has, and is no larger than what
// libpng's all-default encoding makes of the same pixels.
#include <png.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/support/png_pixels.h"
#include "image/image_writers.h"
#include "render/renderer.h"
#include "service/label.h"

namespace kestrova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaults are set before configure runs, so a case can replace any of them, the text
// included. The picture is returned as a copy because the workspace and the slots end with this
// function. When nothing was drawn the result is an empty Bitmap, which the test rejects before
// encoding.
Bitmap Rendered(const std::function<void(Workspace&)>& configure) {
    auto ws = std::make_unique<Workspace>();
    ResetWorkspace(*ws);
    ws->Symbology = 20;
    CopyText(ws->CodedText, "ABC");
    configure(*ws);
    RenderSlots slots;
    const Bitmap* picture = RenderSymbol(*ws, slots);
    return picture != nullptr ? *picture : Bitmap();
}

// Rows from a small set of patterns, each repeated a few times, so that the
// stream switches between repeated rows and new rows again and again.
Bitmap Banded(int width, int height, unsigned seed) {
    // mt19937 gives the same numbers for the same seed on each run, so a failing picture can be
    // made again. After the first row a new pattern comes with a chance of one in three; otherwise
    // the row above is repeated.
    std::mt19937 random(seed);
    Bitmap picture(width, height, 0);
    std::vector<Colour> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        if (y == 0 || random() % 3 == 0) {
            // About a quarter of the pixels are black, three eighths white and the rest of a
            // random colour.
            for (Colour& c : row) c = random() % 4 == 0 ? 0x000000 : (random() % 2 ? 0xFFFFFF : random() & 0xFFFFFF);
        }
        for (int x = 0; x < width; ++x) picture.SetPixel(x, y, row[static_cast<std::size_t>(x)]);
    }
    return picture;
}

// The picture is kept as a function, so it is built only when the test reaches its case and a
// failure in building it falls under that case's trace.
struct Case {
    const char* name;
    std::function<Bitmap()> make;
    bool barcode;  // a picture the writer is made for: no larger than libpng's
};

// The rendered labels must also beat or equal libpng's size; the made-up pictures are there for
// odd shapes. One column makes rows of a single pixel, one row has nothing above it to repeat, and
// 12000 pixels of RGB take 36000 bytes, more than deflate's window of 32768, so the row above is
// out of reach for a match.
std::vector<Case> Cases() {
    return {
        {"label", [] { return Rendered([](Workspace&) {}); }, true},
        {"long label", [] { return Rendered([](Workspace& ws) { CopyText(ws.CodedText, "KESTROVA 0123456789 abcdefghijklmnopqrstuvwxyz"); }); }, true},
        {"caption", [] { return Rendered([](Workspace& ws) { ws.CharSize = 20; ws.BorderWidth = 10; ws.TextAlign = 9; }); }, true},
        {"caption over bars", [] { return Rendered([](Workspace& ws) { ws.CharSize = 30; ws.TextAlign = 5; }); }, true},
        // Repeated rows inside the picture, in a block of their own between zlib's.
        {"caption below tall bars", [] { return Rendered([](Workspace& ws) { ws.CharSize = 14; ws.BorderWidth = 7; ws.TextAlign = 9; ws.Height = 100; }); }, true},
        {"boxed tall bars", [] { return Rendered([](Workspace& ws) { ws.BorderWidth = 6; ws.OutputOptions = 4; ws.Height = 200; }); }, true},
        {"boxed", [] { return Rendered([](Workspace& ws) { ws.BorderWidth = 6; ws.OutputOptions = 4; ws.ForeColor = 0x2040C0; ws.BackColor = 0xE0FFE0; }); }, true},
        {"rotated 1", [] { return Rendered([](Workspace& ws) { ws.RotateAngle = 1; }); }, true},
        {"rotated 90", [] { return Rendered([](Workspace& ws) { ws.RotateAngle = 90; }); }, true},
        {"rotated 45 with caption", [] { return Rendered([](Workspace& ws) { ws.RotateAngle = 45; ws.CharSize = 16; ws.BorderWidth = 8; ws.TextAlign = 9; }); }, true},
        {"tall", [] { return Rendered([](Workspace& ws) { ws.Height = 3000; }); }, true},
        {"banded 301x120", [] { return Banded(301, 120, 1); }, false},
        {"banded 1x500", [] { return Banded(1, 500, 2); }, false},
        {"wide 12000x4", [] { return Banded(12000, 4, 3); }, false},
        {"one row", [] { return Banded(50, 1, 4); }, false},
        {"all black", [] { return Bitmap(40, 30, 0); }, false},
        {"two pixels", [] { return Banded(1, 2, 5); }, false},
    };
}

std::vector<std::string> ChunkTypes(const Bytes& file) {
    std::vector<std::string> types;
    // The chunks begin after the 8-byte signature. A chunk is a big-endian length, a type of four
    // letters, the data and a checksum; the length counts the data alone, hence the 12 added to
    // it. IHDR with its 13 data bytes at offset 8 puts the next chunk at 33. The loop condition
    // keeps the length and type inside the file.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                                   (std::size_t{file[at + 2]} << 8) | file[at + 3];
        types.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        at += 12 + length;
    }
    return types;
}

void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the one handed to png_set_write_fn, the output vector of LibpngDefault.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng left to its defaults: adaptive filters, default deflate level.
Bytes LibpngDefault(const Bitmap& picture) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns nonzero.
    // The empty result has size 0, so the size comparison fails instead of passing unnoticed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The members are palette index, red, green, blue and grey; an RGB file uses the three
    // colours. Background and resolution are written so that the reference carries the same kinds
    // of extra chunks as the file it is compared with.
    png_color_16 white{0, 255, 255, 255, 0};
    png_set_bKGD(png, info, &white);
    png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    Bytes row(3 * static_cast<std::size_t>(picture.Width()));
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const Colour c = picture.Pixel(x, y);
            row[3 * static_cast<std::size_t>(x)] = RedOf(c);
            row[3 * static_cast<std::size_t>(x) + 1] = GreenOf(c);
            row[3 * static_cast<std::size_t>(x) + 2] = BlueOf(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PngWriter, DecodesToThePixelsWithTheLabelChunksAndNoLargerThanLibpng) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Bitmap picture = c.make();
        ASSERT_FALSE(picture.Empty());
        Bytes file;
        ASSERT_TRUE(EncodePng(picture, file));
        EXPECT_TRUE(testing::SamePixels(testing::DecodedPng(file), picture));
        const std::vector<std::string> types = ChunkTypes(file);
        // Three leading chunks, at least one IDAT and IEND make five; the iterator arithmetic
        // below needs the first three to exist.
        ASSERT_GE(types.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 3),
                  (std::vector<std::string>{"IHDR", "bKGD", "pHYs"}));
        for (std::size_t k = 3; k + 1 < types.size(); ++k) EXPECT_EQ(types[k], "IDAT");
        EXPECT_EQ(types.back(), "IEND");
        if (c.barcode) {
            EXPECT_LE(file.size(), LibpngDefault(picture).size());
        }
    }
}

// A picture that uses every one of count colours, in rows that repeat now
// and then; white and black first when asked, as on a label.
Bitmap OfColours(int width, int height, int count, bool withWhite, unsigned seed) {
    std::mt19937 random(seed);
    const auto colourOf = [&](int which) {
        if (withWhite && which < 2) return which == 0 ? MakeColour(255, 255, 255) : MakeColour(0, 0, 0);
        // The colours differ for the counts used here: blue alone separates 0 to 255, and 256
        // shares its red and blue with 0 but has green 128. None of them is white or black, so a
        // picture made without white really has none.
        return MakeColour(which * 7 % 256, which / 2, 255 - which % 256);
    };
    Bitmap picture(width, height, 0);
    for (int y = 0; y < height; ++y) {
        const bool repeat = y > 0 && random() % 3 == 0;
        for (int x = 0; x < width; ++x) {
            const int index = y * width + x;
            // The first pixels go through the colours in turn and later ones pick at random. A
            // repeated row still draws its random numbers but copies the finished row above.
            const int which = index < count ? index : static_cast<int>(random() % static_cast<unsigned>(count));
            picture.SetPixel(x, y, repeat ? picture.Pixel(x, y - 1) : colourOf(which));
        }
    }
    return picture;
}

TEST(PngWriter, APaletteFileHoldsThePixelsInTheFewestBitsAndRefusesMoreThan256Colours) {
    // Two colours fit in 1 bit, four in 2, sixteen in 4 and 256 in 8, so 3, 5 and 17 are the first
    // counts that need the next depth. Most widths leave the last byte of a row partly filled: 13
    // pixels of 2 bits are 26 bits. The width 64 fills its 8 bytes exactly.
    const struct {
        int Colours;
        bool White;
        int Width;
        int BitDepth;  // 0: more than a palette holds
    } cases[] = {{1, true, 9, 1},   {2, true, 37, 1},  {2, false, 64, 1}, {3, true, 13, 2},  {4, false, 5, 2},
                 {5, true, 31, 4},  {16, true, 40, 4}, {17, false, 23, 8}, {256, true, 70, 8}, {257, true, 70, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Colours) + " colours, " + std::to_string(c.Width) + " wide");
        const Bitmap picture = OfColours(c.Width, 60, c.Colours, c.White, static_cast<unsigned>(c.Colours));
        // The byte already in the buffer shows two things: a refusal leaves the buffer as it was,
        // and a successful call appends. It is erased below so that the offsets count from the PNG
        // signature.
        Bytes file{'x'};
        if (c.BitDepth == 0) {
            EXPECT_FALSE(EncodePngPalette(picture, file, DefaultPixelsPerMetre));
            EXPECT_EQ(file, Bytes{'x'});
            continue;
        }
        ASSERT_TRUE(EncodePngPalette(picture, file, DefaultPixelsPerMetre));
        file.erase(file.begin());
        EXPECT_TRUE(testing::SamePixels(testing::DecodedPng(file), picture));
        // Signature 8, chunk length and type 8, width 4 and height 4 come first, so the bit depth
        // is byte 24 and the colour type byte 25.
        EXPECT_EQ(file[24], c.BitDepth);
        EXPECT_EQ(file[25], PNG_COLOR_TYPE_PALETTE);
        const std::vector<std::string> types = ChunkTypes(file);
        std::vector<std::string> expected{"IHDR", "PLTE"};
        if (c.White) expected.push_back("bKGD");  // the background is an entry of the palette
        expected.push_back("pHYs");
        // More chunks than expected must be present, which makes the range below valid and leaves
        // room for the image data and IEND.
        ASSERT_GT(types.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
        EXPECT_EQ(types.back(), "IEND");
    }
}

TEST(PngWriter, AMatrixSymbolIsAPaletteFileAndALinearOneStaysRgb) {
    const struct {
        const char* Symbology;
        int ColourType;
    } cases[] = {{"qrcode", PNG_COLOR_TYPE_PALETTE}, {"datamatrix", PNG_COLOR_TYPE_PALETTE}, {"code128", PNG_COLOR_TYPE_RGB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Symbology);
        auto label = std::make_unique<LabelState>();
        InitLabel(*label);
        ASSERT_TRUE(ChooseSymbology(*label, c.Symbology));
        label->Text = "KESTROVA 2026";
        CopyText(label->Workspace.CodedText, "KESTROVA 2026");  // the text of a symbology with a number
        const EncodeReport report = EncodeLabel(*label, std::nullopt, SaveWhen::Drawn, 3);
        ASSERT_TRUE(report.TextEncoded());
        Bytes file;
        // A null result stands for success here; the colour type is then read at the same offset
        // as in the palette test.
        ASSERT_EQ(PictureBytes(report, FormatPng, 300, file), nullptr);
        EXPECT_EQ(file[25], c.ColourType);
        EXPECT_TRUE(testing::SamePixels(testing::DecodedPng(file), *report.Picture));
    }
}

TEST(PngWriter, AppendsToWhatTheBufferHolds) {
    const Bitmap picture = Rendered([](Workspace&) {});
    Bytes alone;
    ASSERT_TRUE(EncodePng(picture, alone));
    Bytes after{1, 2, 3};
    ASSERT_TRUE(EncodePng(picture, after));
    // Equal bytes also show that the output does not depend on where in the buffer it starts.
    EXPECT_EQ(Bytes(after.begin() + 3, after.end()), alone);
}

}  // namespace
}  // namespace kestrova
