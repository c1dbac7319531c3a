/*
 * Tests the BMP, GIF and PNG encoders and SaveImage by reading their output back. BMP files are
 * read at fixed offsets by hand, GIF files through giflib and PNG files through libpng, and the
 * GIF tests also walk the packed LZW codes bit by bit. The pictures come from fixed seeds, so a
 * failure repeats from run to run. The encoders fill a byte vector that a refusal must leave as it
 * was. The save tests then compare the file on disk with the encoders' own bytes and check what
 * else is left in the folder.
 */
#include "files/save.h"

#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/gif_reading.h"
#include "image/gif_lzw.h"
#include "render/renderer.h"
#include "service/label.h"
#include "tests/support/save_cases.h"

namespace kestrova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pictures ---------------------------------------------------------------

// Random colours: nearly every pixel of a tile differs from the others.
Bitmap Noisy(int width, int height, unsigned seed) {
    // The standard fixes the numbers this generator gives for a seed, so the same arguments make
    // the same picture on every platform.
    std::mt19937 random(seed);
    Bitmap picture(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.SetPixel(x, y, random() & 0xFFFFFF);
        }
    }
    return picture;
}

// A few colours, black among them, so colours repeat inside every tile.
Bitmap FewColours(int width, int height, unsigned seed) {
    const Colour palette[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0x123456};
    std::mt19937 random(seed);
    Bitmap picture(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.SetPixel(x, y, palette[random() % 5]);
        }
    }
    return picture;
}

// A rendered label: its repeated rows and tiles take the writers' shortcuts.
Bitmap Label(int rotate, int charSize) {
    auto ws = std::make_unique<Workspace>();
    ResetWorkspace(*ws);
    ws->Symbology = 20;
    CopyText(ws->CodedText, "KESTROVA");
    ws->RotateAngle = rotate;
    ws->CharSize = charSize;
    ws->BorderWidth = 9;
    ws->TextAlign = 9;
    RenderSlots slots;
    // The bitmap is returned by value, so the picture outlives the slots and the workspace, which
    // are both destroyed here.
    return *RenderSymbol(*ws, slots);
}

struct Picture {
    // Printed with failed checks, as the tests run through all the pictures in one loop.
    const char* name;
    Bitmap bitmap;
};

// The sizes sit around the 17x15 GIF tile and the 4-byte BMP row: 17x15 is exactly one tile, 18x16
// spills one pixel over both ways and makes four, and 3x200 is narrower than a tile. Widths 216,
// 17, 18 and 215 need 0, 1, 2 and 3 bytes of row padding.
std::vector<Picture> Pictures() {
    return {{"noisy 216x100", Noisy(216, 100, 1)}, {"few colours 215x31", FewColours(215, 31, 2)},
            {"1x1", Noisy(1, 1, 3)},               {"17x15", Noisy(17, 15, 4)},
            {"black 18x16", Bitmap(18, 16, 0)},    {"noisy 3x200", Noisy(3, 200, 5)},
            {"label", Label(0, 0)},                {"label with caption", Label(0, 18)},
            {"label turned 1", Label(1, 0)},       {"label turned 90", Label(90, 14)}};
}

// These readers do not check bounds, so the caller must know that the bytes from at onwards exist.
std::uint32_t Le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }
std::uint32_t Be32(const Bytes& b, std::size_t at) {
    // The top byte is widened before its shift, because a byte of 128 or more shifted by 24 as an
    // int would reach the sign bit.
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

TEST(ImageFileEncoders, RefuseAnEmptyPicture) {
    // Starts with content, so an encoder that clears the vector or writes a header before it
    // refuses is caught.
    Bytes out{1, 2, 3};
    EXPECT_FALSE(EncodeBmp(Bitmap(), out));
    EXPECT_FALSE(EncodeGif(Bitmap(), out));
    EXPECT_FALSE(EncodePng(Bitmap(), out));
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

// BMP --------------------------------------------------------------------

TEST(ImageFileBmp, HeaderFieldsAndPaddedRows) {
    const Bitmap picture = Noisy(215, 3, 7);
    Bytes file;
    ASSERT_TRUE(EncodeBmp(picture, file));
    const std::uint32_t rowSize = 648;  // 645 bytes of pixels, padded
    // 54 + 648 * 3 = 1998 bytes: a 14-byte file header, a 40-byte info header and three padded
    // rows.
    ASSERT_EQ(file.size(), 54u + rowSize * 3);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(file, 2), file.size());
    EXPECT_EQ(Le32(file, 6), 0u);  // both reserved fields
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 18), 215u);
    // A positive height means the rows are stored from the bottom up, which the pixel test relies
    // on.
    EXPECT_EQ(Le32(file, 22), 3u);
    EXPECT_EQ(Le16(file, 26), 1u);
    EXPECT_EQ(Le16(file, 28), 24u);
    EXPECT_EQ(Le32(file, 30), 0u);
    EXPECT_EQ(Le32(file, 34), rowSize * 3);
    // 3780 pixels per metre is about 96 per inch. The PNG test expects the same density in its
    // pHYs chunk.
    EXPECT_EQ(Le32(file, 38), 3780u);
    EXPECT_EQ(Le32(file, 42), 3780u);
    EXPECT_EQ(Le32(file, 46), 0u);
    EXPECT_EQ(Le32(file, 50), 0u);
    for (int row = 0; row < 3; ++row) {
        // One past the row's last byte: row 0 ends at 702, so its three padding bytes are 699 to
        // 701.
        const std::size_t end = 54 + (row + 1) * rowSize;
        EXPECT_EQ(file[end - 3], 0);
        EXPECT_EQ(file[end - 2], 0);
        EXPECT_EQ(file[end - 1], 0);
    }
}

TEST(ImageFileBmp, EveryPixelSurvives) {
    for (const Picture& p : Pictures()) {
        Bytes file;
        ASSERT_TRUE(EncodeBmp(p.bitmap, file)) << p.name;
        const int width = static_cast<int>(Le32(file, 18));
        const int height = static_cast<int>(Le32(file, 22));
        ASSERT_EQ(width, p.bitmap.Width()) << p.name;
        ASSERT_EQ(height, p.bitmap.Height()) << p.name;
        // Rounds up to a multiple of 4: a width of 17 gives 51 bytes, and (51 + 3) / 4 * 4 = 52.
        const std::size_t rowSize = (width * 3 + 3) / 4 * 4;
        ASSERT_EQ(file.size(), Le32(file, 10) + rowSize * height) << p.name;
        for (int y = 0; y < height; ++y) {
            const std::size_t row = Le32(file, 10) + (height - 1 - y) * rowSize;  // bottom row first
            for (int x = 0; x < width; ++x) {
                // BMP stores blue first, so the three bytes go to MakeColour in reverse.
                const std::uint8_t* bgr = &file[row + 3 * x];
                ASSERT_EQ(MakeColour(bgr[2], bgr[1], bgr[0]), p.bitmap.Pixel(x, y)) << p.name << " " << x << "," << y;
            }
        }
    }
}

// GIF --------------------------------------------------------------------

using testing::GifReading;

Colour EntryColour(const ColorMapObject& map, int entry) {
    const GifColorType& c = map.Colors[entry];
    return MakeColour(c.Red, c.Green, c.Blue);
}

TEST(ImageFileGif, TilesCarryEveryPixelWithTheirOwnTables) {
    for (const Picture& p : Pictures()) {
        const Bitmap& picture = p.bitmap;
        Bytes file;
        ASSERT_TRUE(EncodeGif(picture, file)) << p.name;
        GifReading gif(file);
        ASSERT_TRUE(gif.Ok()) << p.name;
        EXPECT_EQ(gif.File().SWidth, picture.Width());
        EXPECT_EQ(gif.File().SHeight, picture.Height());
        // There is no global table, so each tile has to bring its own.
        EXPECT_EQ(gif.File().SColorMap, nullptr);

        // Both divisions round up: 216x100 gives 232 / 17 = 13 columns and 114 / 15 = 7 rows.
        const int columns = (picture.Width() + 16) / 17;
        const int rows = (picture.Height() + 14) / 15;
        ASSERT_EQ(gif.File().ImageCount, columns * rows) << p.name;
        for (int t = 0; t < gif.File().ImageCount; ++t) {
            const SavedImage& tile = gif.File().SavedImages[t];
            const GifImageDesc& d = tile.ImageDesc;
            // Tiles run left to right, then down. With 13 columns, tile 14 is the second tile of
            // the second row and starts at 17,15.
            ASSERT_EQ(d.Left, 17 * (t % columns)) << p.name << " tile " << t;
            ASSERT_EQ(d.Top, 15 * (t / columns)) << p.name << " tile " << t;
            // Tiles in the last column and row are cut to the picture: at width 216 the last
            // column starts at 204 and is 12 wide.
            ASSERT_EQ(d.Width, std::min(17, picture.Width() - d.Left));
            ASSERT_EQ(d.Height, std::min(15, picture.Height() - d.Top));
            EXPECT_FALSE(d.Interlace);
            ASSERT_NE(d.ColorMap, nullptr);
            // A full tile needs the whole table: black plus 17 * 15 = 255 pixels makes 256
            // entries.
            ASSERT_EQ(d.ColorMap->ColorCount, 256);

            ASSERT_EQ(tile.ExtensionBlockCount, 1);
            const ExtensionBlock& control = tile.ExtensionBlocks[0];
            EXPECT_EQ(control.Function, GRAPHICS_EXT_FUNC_CODE);
            ASSERT_EQ(control.ByteCount, 4);
            // The first byte holds the flags. With its transparency bit clear, the index 0xFF at
            // the end hides no colour, and the two bytes between them are a zero delay.
            EXPECT_EQ(Bytes(control.Bytes, control.Bytes + 4), (Bytes{0x00, 0x00, 0x00, 0xFF}));

            // Entry 0 black, entry 1 + 17 i + j the pixel at row i, column j,
            // the others unused and zero.
            std::vector<Colour> expected(256, 0);
            for (int i = 0; i < d.Height; ++i) {
                for (int j = 0; j < d.Width; ++j) {
                    // The table keeps a step of 17 per row even in a narrower tile. In a tile 12
                    // wide, row 0 fills entries 1 to 12, entries 13 to 17 stay zero and row 1
                    // starts at 18.
                    expected[1 + 17 * i + j] = picture.Pixel(d.Left + j, d.Top + i);
                }
            }
            for (int entry = 0; entry < 256; ++entry) {
                ASSERT_EQ(EntryColour(*d.ColorMap, entry), expected[entry]) << p.name << " entry " << entry;
            }
            for (int i = 0; i < d.Height; ++i) {
                for (int j = 0; j < d.Width; ++j) {
                    const Colour colour = picture.Pixel(d.Left + j, d.Top + i);
                    // A colour found in several entries must use the lowest one, so any black
                    // pixel maps to entry 0. The search cannot fail, since the loop above put
                    // every pixel of the tile into the table.
                    const int first = static_cast<int>(std::find(expected.begin(), expected.end(), colour) - expected.begin());
                    // Unlike the table, the indexes are packed by the tile's real width.
                    ASSERT_EQ(tile.RasterBits[i * d.Width + j], first) << p.name << " tile " << t << " " << j << "," << i;
                }
            }
        }
    }
}

TEST(ImageFileGif, FixedBytesOfTheFile) {
    Bytes file;
    ASSERT_TRUE(EncodeGif(Noisy(216, 100, 8), file));
    // Width and height are stored low byte first. The top bit of 0x11 is clear, which says that no
    // global table follows.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 13),
              (Bytes{'G', 'I', 'F', '8', '9', 'a', 216, 0, 100, 0, 0x11, 0x00, 0x00}));
    // The first tile: graphic control extension, then the image descriptor.
    EXPECT_EQ(Bytes(file.begin() + 13, file.begin() + 31),
              (Bytes{0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x2C, 0, 0, 0, 0, 17, 0, 15, 0, 0x87}));
    // The table starts at 13 + 8 + 10 = 31, and its 256 entries take 3 bytes each.
    EXPECT_EQ(file[31 + 768], 8);  // LZW minimum code size after the table
    EXPECT_EQ(file.back(), 0x3B);
}

TEST(ImageFileGif, MosaicOfAStandardLabel) {
    Bytes file;
    ASSERT_TRUE(EncodeGif(FewColours(216, 100, 9), file));
    GifReading gif(file);
    ASSERT_TRUE(gif.Ok());
    // 13 columns by 7 rows. The last tile starts at 12 * 17 = 204 and 6 * 15 = 90, which leaves it
    // 12 by 10 pixels.
    ASSERT_EQ(gif.File().ImageCount, 91);
    const GifImageDesc& last = gif.File().SavedImages[90].ImageDesc;
    EXPECT_EQ(last.Left, 204);
    EXPECT_EQ(last.Top, 90);
    EXPECT_EQ(last.Width, 12);
    EXPECT_EQ(last.Height, 10);
}

TEST(ImageFileGif, APictureOfFewColoursIsOnePaletteImage) {
    const struct {
        int Colours;
        int TableEntries;  // 0: more than a palette holds
        // GIF allows no LZW code size below 2, so the table of two entries still uses 2 although
        // one bit would hold its indexes.
        int CodeSize;
    } cases[] = {{1, 2, 2}, {2, 2, 2}, {3, 16, 4}, {16, 16, 4}, {17, 256, 8}, {256, 256, 8}, {257, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Colours) + " colours");
        // The 2560 pixels leave room for all 257 colours of the largest case.
        Bitmap picture(64, 40, 0);
        std::mt19937 random(static_cast<unsigned>(c.Colours));
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) {
                // Every colour at least once, then any of them.
                const int index = y * picture.Width() + x;
                const int which = index < c.Colours ? index : static_cast<int>(random() % static_cast<unsigned>(c.Colours));
                // All 257 colours differ. The blue part alone tells 0 to 255 apart, while 256 has
                // the red and blue of 0 but a green of 128.
                picture.SetPixel(x, y, MakeColour(which * 7 % 256, which / 2, 255 - which % 256));
            }
        }
        // The leading byte shows that the encoder appends to the vector, and that a refusal leaves
        // it alone.
        Bytes file{'x'};
        if (c.TableEntries == 0) {
            EXPECT_FALSE(EncodeGifPalette(picture, file));
            EXPECT_EQ(file, Bytes{'x'});
            continue;
        }
        ASSERT_TRUE(EncodeGifPalette(picture, file));
        // Drops the leading byte, so that the offsets below count from the start of the GIF.
        const Bytes gifBytes(file.begin() + 1, file.end());
        GifReading gif(gifBytes);
        ASSERT_TRUE(gif.Ok());
        ASSERT_EQ(gif.File().ImageCount, 1);
        ASSERT_NE(gif.File().SColorMap, nullptr);
        EXPECT_EQ(gif.File().SColorMap->ColorCount, c.TableEntries);
        const SavedImage& image = gif.File().SavedImages[0];
        EXPECT_EQ(image.ImageDesc.ColorMap, nullptr);
        EXPECT_EQ(image.ImageDesc.Width, picture.Width());
        ASSERT_EQ(image.ExtensionBlockCount, 1);
        EXPECT_EQ(Bytes(image.ExtensionBlocks[0].Bytes, image.ExtensionBlocks[0].Bytes + 4), (Bytes{0x00, 0x00, 0x00, 0xFF}));
        // Header, table, control extension and image descriptor come before the code size: with 16
        // entries that is 13 + 48 + 8 + 10 = 79.
        const std::size_t codeSizeAt = 13 + 3 * static_cast<std::size_t>(c.TableEntries) + 8 + 10;
        EXPECT_EQ(gifBytes[codeSizeAt], c.CodeSize);
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) {
                // Compares colours and not indexes, so the order of the palette is left open.
                ASSERT_EQ(EntryColour(*gif.File().SColorMap, image.RasterBits[y * picture.Width() + x]), picture.Pixel(x, y))
                    << x << "," << y;
            }
        }
    }
}

TEST(ImageFileGif, RefusesASizeItCannotStore) {
    Bytes out;
    // Width is a 16-bit field in GIF, so 65535 is the largest that fits.
    EXPECT_FALSE(EncodeGif(Bitmap(65536, 1, 0), out));
    EXPECT_TRUE(out.empty());
}

// The codes of one image's data, sub-blocks joined.
Bytes CodeStream(const Bytes& data, std::size_t at) {
    Bytes codes;
    // Each sub-block is a length byte and that many code bytes, and a length of zero ends the
    // data. The caller passes the position of the first length byte, just after the minimum code
    // size.
    for (std::size_t n = data[at++]; n != 0; n = data[at++]) {
        EXPECT_LE(n, 254u);
        codes.insert(codes.end(), data.begin() + at, data.begin() + at + n);
        at += n;
    }
    // The zero length must also be the last byte of the data.
    EXPECT_EQ(at, data.size());
    return codes;
}

// Codes are packed from the low bit of each byte upwards, and a code may cross bytes: 9 bits from
// the start of 0x00, 0x01 give 256. The caller keeps bit + width within the data.
std::uint32_t BitsAt(const Bytes& codes, std::size_t bit, int width) {
    std::uint32_t value = 0;
    for (int k = 0; k < width; ++k, ++bit) {
        value |= ((codes[bit / 8] >> (bit % 8)) & 1u) << k;
    }
    return value;
}

// Walks a code stream keeping the decoder's count of table entries, and
// returns that count at every clear code after the first.
std::vector<std::uint32_t> EntriesAtClears(const Bytes& codes) {
    std::vector<std::uint32_t> counts;
    EXPECT_EQ(BitsAt(codes, 0, 9), 256u);
    std::size_t bit = 9;
    int width = 9;
    // 256 index values plus the clear code 256 and the end code 257, so new entries start at 258.
    std::uint32_t entries = 258;
    bool ended = false;
    while (!ended && bit + width <= 8 * codes.size()) {
        const std::uint32_t code = BitsAt(codes, bit, width);
        bit += width;
        ended = code == 257;
        if (ended) break;
        // The clear code itself is read at the old width, and only the codes after it go back to 9
        // bits.
        if (code == 256) {
            counts.push_back(entries);
            width = 9;
            entries = 258;
            continue;
        }
        // The count already includes the entry that the next code completes, so a code may name
        // that entry: the second code after a clear can be 258.
        EXPECT_LT(code, entries);
        // 255 codes after a clear bring the count to 513, past 512, so the next code has 10 bits.
        // The following steps come after 512 and 1024 more codes, and the width then stays at 12.
        if (++entries > (1u << width) && width < 12) ++width;
    }
    EXPECT_TRUE(ended);
    EXPECT_LT(8 * codes.size() - bit, 8u);  // only the padding of the last byte follows the end code
    return counts;
}

TEST(ImageFileGifLzw, ClearsExactlyWhenTheTableIsFull) {
    std::mt19937 random(10);
    Bytes indexes(100000);
    for (auto& index : indexes) index = static_cast<std::uint8_t>(random());
    Bytes data;
    AppendGifImageData(indexes.data(), indexes.size(), data);
    // Position 1 skips the minimum code size byte.
    const std::vector<std::uint32_t> counts = EntriesAtClears(CodeStream(data, 1));
    // Keeps the loop below from passing with nothing to check. Filling the table from 258 to 4096
    // takes 3838 codes, so even at one code per index there could be no more than 26 clears.
    ASSERT_GE(counts.size(), 10u);
    for (std::uint32_t count : counts) EXPECT_EQ(count, 4096u);
}

TEST(ImageFileGifLzw, EndCodeTakesTheWidthTheDecoderHasGrownTo) {
    // Indexes in which no two neighbours repeat a pair make one code per
    // index: 3838 codes fill the table, then a clear, then 255 codes, after
    // which the decoder reads 10-bit codes. Only here does an end code of 9
    // bits make the data one byte short.
    Bytes indexes;
    // Each run goes up by its own odd step modulo 256, so no pair comes back within a run or in
    // another one. The 3839th index is needed to close the 3838th code, and it becomes the first
    // code after the clear.
    for (int step = 1; indexes.size() < 3839; step += 2) {
        for (int k = 0; k < 255 && indexes.size() < 3839; ++k) indexes.push_back(static_cast<std::uint8_t>(k * step));
    }
    for (int value = 0; indexes.size() < 3838 + 255; ++value) {
        if (value != indexes.back()) indexes.push_back(static_cast<std::uint8_t>(value));
    }
    Bytes data;
    AppendGifImageData(indexes.data(), indexes.size(), data);
    const Bytes codes = CodeStream(data, 1);
    // Opening clear, the 3838 codes at their growing widths, the 12-bit clear, 255 codes and the
    // end code: 45569 bits, or 5697 bytes. A 9-bit end code would make 45568 bits, exactly 5696
    // bytes.
    const std::size_t bits = 9 + (255 * 9 + 512 * 10 + 1024 * 11 + 2047 * 12) + 12 + 255 * 9 + 10;
    EXPECT_EQ(codes.size(), (bits + 7) / 8);
    EXPECT_EQ(BitsAt(codes, bits - 10, 10), 257u);
    EXPECT_EQ(EntriesAtClears(codes), std::vector<std::uint32_t>{4096});
}

// One image of 8-bit indexes under a global table, read back by giflib.
Bytes WrapAsGif(const Bytes& indexes, int width, int height) {
    Bytes file;
    const auto put = [&file](std::initializer_list<int> values) {
        for (int v : values) file.push_back(static_cast<std::uint8_t>(v));
    };
    // The top bit of 0xF7 announces the global table and its low three bits give the size, 2 to
    // the power 7 + 1 = 256 entries.
    put({'G', 'I', 'F', '8', '9', 'a', width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0xF7, 0, 0});
    for (int entry = 0; entry < 256; ++entry) put({entry, entry, entry});
    put({0x2C, 0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0x00});
    // This adds the minimum code size, the sub-blocks and the closing zero length, so only the
    // trailer is left to write.
    AppendGifImageData(indexes.data(), indexes.size(), file);
    file.push_back(0x3B);
    return file;
}

struct StreamCase {
    // Also the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int width, height;
    int symbols;  // 0 for a constant stream
};

// GoogleTest finds this by its name and prints the case with it; otherwise it would dump the
// struct's raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ImageFileGifLzwStream : public ::testing::TestWithParam<StreamCase> {};

// Long streams fill the 4096-entry table many times over, so the widths up
// to 12 bits and the clear codes in the middle of the data are all decoded.
TEST_P(ImageFileGifLzwStream, GiflibDecodesIt) {
    const StreamCase& c = GetParam();
    std::mt19937 random(11);
    Bytes indexes(static_cast<std::size_t>(c.width) * c.height);
    for (auto& index : indexes) index = c.symbols == 0 ? 42 : static_cast<std::uint8_t>(random() % c.symbols);
    const Bytes file = WrapAsGif(indexes, c.width, c.height);
    GifReading gif(file);
    ASSERT_TRUE(gif.Ok());
    ASSERT_EQ(gif.File().ImageCount, 1);
    const SavedImage& image = gif.File().SavedImages[0];
    ASSERT_TRUE(std::equal(indexes.begin(), indexes.end(), image.RasterBits));
}

// In the constant stream each code can cover one index more than the code before, so the decoder
// keeps meeting codes for the entry it is still building. The short stream ends long before the
// first change of width.
INSTANTIATE_TEST_SUITE_P(Streams, ImageFileGifLzwStream,
                         ::testing::Values(StreamCase{"noise", 512, 512, 256}, StreamCase{"two", 700, 500, 2},
                                         StreamCase{"five", 333, 777, 5}, StreamCase{"constant", 1000, 1000, 0},
                                         StreamCase{"short", 3, 1, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

// PNG --------------------------------------------------------------------

struct Chunk {
    std::string type;
    Bytes data;
};

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, and the length counts the
// data alone. The walk starts after the 8-byte signature; the 13 data bytes of IHDR put the next
// chunk at 8 + 12 + 13 = 33. The CRC is stepped over, not compared.
std::vector<Chunk> Chunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = Be32(file, at);
        const auto start = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
        chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8), Bytes(start, start + length)});
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    return chunks;
}

TEST(ImageFilePng, ChunksInOrderWithTheirContents) {
    Bytes file;
    ASSERT_TRUE(EncodePng(Noisy(216, 100, 12), file));
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));

    const std::vector<Chunk> chunks = Chunks(file);
    // Three leading chunks, at least one IDAT and IEND. This also makes the fixed indexes below
    // valid.
    ASSERT_GE(chunks.size(), 5u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width and height, high byte first, then 8 bits per sample and colour type 2, plain RGB, with
    // no interlacing.
    EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 216, 0, 0, 0, 100, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "bKGD");
    // Background samples take two bytes each whatever the bit depth, so this is white.
    EXPECT_EQ(chunks[1].data, (Bytes{0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(chunks[2].type, "pHYs");
    EXPECT_EQ(chunks[2].data, (Bytes{0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1}));
    for (std::size_t k = 3; k + 1 < chunks.size(); ++k) {
        EXPECT_EQ(chunks[k].type, "IDAT") << k;
    }
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
}

TEST(ImageFilePng, EveryPixelSurvives) {
    for (const Picture& p : Pictures()) {
        Bytes file;
        ASSERT_TRUE(EncodePng(p.bitmap, file)) << p.name;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << p.name;
        // The first call fills in the size from the file. The format has to be chosen before
        // PNG_IMAGE_SIZE, which depends on it: 17x15 in RGB needs 765 bytes.
        image.format = PNG_FORMAT_RGB;
        Bytes rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << p.name;
        ASSERT_EQ(static_cast<int>(image.width), p.bitmap.Width());
        ASSERT_EQ(static_cast<int>(image.height), p.bitmap.Height());
        for (int y = 0; y < p.bitmap.Height(); ++y) {
            for (int x = 0; x < p.bitmap.Width(); ++x) {
                const std::uint8_t* px = &rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
                ASSERT_EQ(MakeColour(px[0], px[1], px[2]), p.bitmap.Pixel(x, y)) << p.name << " " << x << "," << y;
            }
        }
    }
}

TEST(ImageFilePng, ATooWidePictureFailsCleanly) {
    // Past libpng's width limit: its error comes back as false, nothing appended.
    Bytes out{7};
    EXPECT_FALSE(EncodePng(Bitmap(1'000'001, 1, 0), out));
    EXPECT_EQ(out, Bytes{7});
}

// SaveImage --------------------------------------------------------------

namespace fs = std::filesystem;
using kestrova::testing::CannotRestrict;
using kestrova::testing::Entries;
using kestrova::testing::InChild;
using kestrova::testing::SaveCase;
using kestrova::testing::SaveCaseName;
using kestrova::testing::SaveCases;
using kestrova::testing::SaveFolder;

Bytes Read(const fs::path& path) {
    // A file that cannot be opened reads as empty, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ImageFileSave, WritesEachFormatOverAnOldFile) {
    const SaveFolder folder;
    const Bitmap picture = FewColours(216, 100, 13);
    // The name has no extension, so the format can come only from the argument.
    const fs::path path = folder.Path() / "label";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the first save.
    std::ofstream(path, std::ios::binary) << std::string(100000, 'x');  // longer than any of the new files
    using Encoder = bool (*)(const Bitmap&, Bytes&);
    const std::pair<int, Encoder> formats[] = {{FormatBmp, EncodeBmp}, {FormatGif, EncodeGif}, {FormatPng, EncodePng}};
    for (const auto& [format, encode] : formats) {
        Bytes expected;
        ASSERT_TRUE(encode(picture, expected));
        const SaveResult saved = SaveImage(picture, path.string(), format);
        ASSERT_TRUE(saved.Saved) << format << ": " << saved.Reason;
        EXPECT_EQ(saved.Reason, "");
        // If the old file were overwritten without being cut, its tail would show up here.
        EXPECT_EQ(Read(path), expected) << format;
        // Nothing else may stay in the folder, such as a temporary file.
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"label"});
    }
}

class ImageFileSaveCase : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ImageFileSaveCase, LeavesWhatTheCaseExpectsOnDisk) {
    const SaveCase& c = GetParam();
    const SaveFolder folder;
    c.Prepare(folder.Path());
    const std::string path = (folder.Path() / c.Target).string();
    // The save runs under the case's restriction and reports back as a string, where "saved"
    // stands for success. No value means the restriction could not be applied, and the test is
    // skipped.
    const std::optional<std::string> reason = InChild(c.Restrict, [&path] {
        const SaveResult result = SaveImage(Noisy(20, 20, 16), path, FormatPng);
        return result.Saved ? std::string("saved") : result.Reason;
    });
    if (!reason) GTEST_SKIP() << CannotRestrict(c.Restrict);
    // A case without a reason expects the save to succeed.
    EXPECT_EQ(*reason, c.Reason.value_or("saved"));
    c.Check(folder.Path());
}

INSTANTIATE_TEST_SUITE_P(Targets, ImageFileSaveCase, ::testing::ValuesIn(SaveCases), SaveCaseName);

TEST(ImageFileSave, APictureThatCannotBeEncodedLeavesTheOldFile) {
    const struct {
        Bitmap Picture;
        int Format;
        std::string Reason;
    } cases[] = {
        {Noisy(5, 5, 15), 0, "unknown image format"},
        {Noisy(5, 5, 15), 4, "unknown image format"},
        {Bitmap(), FormatPng, "empty picture"},
        {Bitmap(70000, 1, 0), FormatGif, "picture too wide for GIF"},
        {Bitmap(1, 70000, 0), FormatGif, "picture too tall for GIF"},
    };
    const SaveFolder folder;
    const fs::path path = folder.Path() / "label.gif";
    std::ofstream(path, std::ios::binary) << "old";
    // All cases share one old file, which has to come through each of them unchanged. The format
    // is checked against the argument, and the width and height limits of GIF are reported apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        const SaveResult result = SaveImage(c.Picture, path.string(), c.Format);
        EXPECT_FALSE(result.Saved);
        EXPECT_EQ(result.Reason, c.Reason);
        EXPECT_EQ(Read(path), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"label.gif"});
    }
}

}  // namespace
}  // namespace kestrova
