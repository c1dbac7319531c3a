// Arbitrary pictures through the BMP, GIF and PNG writers, every file read
// back and compared with the picture: BMP by a strict reading of its fields,
// GIF by giflib and by a strict LZW decoder, PNG by libpng and by zlib; and
// arbitrary index streams through the GIF coder alone, long enough to fill
// its code table many times over.
//
// An input is a mode byte, then for a picture (even mode):
//   width - 1 and height - 1 (16 bits each, little-endian, taken modulo
//   MaxSide), a palette size p and p colours of three bytes (p = 0: every
//   pixel is three bytes of its own), then row commands until the picture is
//   full: below 0x40 a new row of pixels; 0x40 to 0x7F the row before with
//   one pixel (16-bit column, then the pixel) changed; 0x80 and above the
//   row before repeated (command - 0x7F) times. When the input ends, the
//   last row fills the rest of the picture.
// and for an index stream (odd mode), commands until the input ends: below
// 0x80 the next (command + 1) bytes as indexes; 0x80 to 0xBF the next byte
// repeated 16 * (command - 0x7F) times; 0xC0 and above the last
// 64 * (command - 0xBF) indexes again, each exclusive-or'ed with the next byte.
#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_inputs.h"
#include "fuzz/input_reader.h"
#include "image/gif_lzw.h"
#include "image/image_writers.h"
#include "render/raster.h"
#include "tests/support/gif_reading.h"

namespace kestrova::fuzzing {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int MaxSide = 8192;
constexpr std::size_t MaxPixels = std::size_t{1} << 15;
constexpr std::size_t MaxIndexes = 65535;  // one GIF image row

std::uint32_t Le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }
std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Pictures ----------------------------------------------------------------

std::optional<Bitmap> ReadPicture(InputReader& in) {
    const int width = 1 + in.Next<std::uint16_t>() % MaxSide;
    const int height = 1 + in.Next<std::uint16_t>() % MaxSide;
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > MaxPixels) return std::nullopt;
    std::vector<Colour> palette(in.Next<std::uint8_t>());
    for (Colour& colour : palette) colour = in.NextColour();
    const auto nextPixel = [&] {
        return palette.empty() ? in.NextColour() : palette[in.Next<std::uint8_t>() % palette.size()];
    };

    Bitmap picture(width, height, 0);
    std::vector<Colour> row(static_cast<std::size_t>(width), palette.empty() ? 0 : palette[0]);
    for (int y = 0; y < height;) {
        int repeat = height - y;
        if (in.size > 0) {
            const auto command = in.Next<std::uint8_t>();
            if (command < 0x40) {
                for (Colour& pixel : row) pixel = nextPixel();
                repeat = 1;
            } else if (command < 0x80) {
                const std::size_t column = in.Next<std::uint16_t>() % row.size();
                row[column] = nextPixel();
                repeat = 1;
            } else {
                repeat = std::min(repeat, command - 0x7F);
            }
        }
        for (; repeat > 0; --repeat, ++y) std::copy(row.begin(), row.end(), picture.Row(y));
    }
    return picture;
}

// BMP: every field as the writer lays it out, then the rows bottom-up.
const char* CheckBmp(const Bitmap& picture, const Bytes& file) {
    const std::size_t width = static_cast<std::size_t>(picture.Width());
    const std::size_t height = static_cast<std::size_t>(picture.Height());
    const std::size_t rowSize = (width * 3 + 3) / 4 * 4;
    if (file.size() != 54 + rowSize * height) return "BMP: the file is not header and rows";
    if (file[0] != 'B' || file[1] != 'M' || Le32(file, 2) != file.size() || Le32(file, 6) != 0 ||
        Le32(file, 10) != 54) {
        return "BMP: file header";
    }
    if (Le32(file, 14) != 40 || Le32(file, 18) != width || Le32(file, 22) != height || Le16(file, 26) != 1 ||
        Le16(file, 28) != 24 || Le32(file, 30) != 0 || Le32(file, 34) != rowSize * height ||
        Le32(file, 38) != 3780 || Le32(file, 42) != 3780 || Le32(file, 46) != 0 || Le32(file, 50) != 0) {
        return "BMP: information header";
    }
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* bgr = &file[54 + (height - 1 - y) * rowSize];
        const Colour* row = picture.Row(static_cast<int>(y));
        for (std::size_t x = 0; x < width; ++x, bgr += 3) {
            if (MakeColour(bgr[2], bgr[1], bgr[0]) != row[x]) return "BMP: a pixel differs";
        }
    }
    return nullptr;
}

// GIF LZW, strictly ---------------------------------------------------------

// Decodes the image data at file[at] (the minimum code size, the sub-blocks,
// the terminator) and moves at past it. Stricter than the format: the data
// must start with a clear code, clear exactly when the table is full, end
// with the end code at the width the decoder has reached, hold nothing after
// it but the padding of its last byte, and fill every sub-block but the
// last. Sets failure and returns nullopt when any of that fails.
std::optional<Bytes> DecodeLzwStrictly(const Bytes& file, std::size_t& at, const char*& failure) {
    failure = "LZW: the data runs past the file";
    if (at >= file.size()) return std::nullopt;
    failure = "LZW: the minimum code size is not 8";
    if (file[at++] != 8) return std::nullopt;
    Bytes codes;
    for (bool lastWasShort = false;;) {
        failure = "LZW: the data runs past the file";
        if (at >= file.size()) return std::nullopt;
        const std::size_t length = file[at++];
        if (length == 0) break;
        failure = "LZW: a sub-block that is not the last one is short";
        if (lastWasShort || length > 254) return std::nullopt;
        lastWasShort = length < 254;
        failure = "LZW: the data runs past the file";
        if (at + length > file.size()) return std::nullopt;
        codes.insert(codes.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                     file.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }

    constexpr std::uint32_t Clear = 256, End = 257, First = 258, Limit = 4096;
    std::array<std::uint16_t, Limit> prefix{};
    std::array<std::uint8_t, Limit> suffix{};
    std::array<std::uint8_t, Limit> head{};  // the first index of each entry's string
    for (std::uint32_t c = 0; c < 256; ++c) suffix[c] = head[c] = static_cast<std::uint8_t>(c);

    Bytes indexes;
    std::size_t bit = 0;
    int width = 9;
    std::uint32_t next = First;
    std::uint32_t previous = Clear;  // Clear: no code since the last clear code
    const auto append = [&](std::uint32_t code) {
        const std::size_t start = indexes.size();
        for (; code >= First; code = prefix[code]) indexes.push_back(suffix[code]);
        indexes.push_back(static_cast<std::uint8_t>(code));
        std::reverse(indexes.begin() + static_cast<std::ptrdiff_t>(start), indexes.end());
    };
    for (bool started = false;;) {
        failure = "LZW: the data ends before the end code";
        if (bit + static_cast<std::size_t>(width) > 8 * codes.size()) return std::nullopt;
        std::uint32_t code = 0;
        for (int k = 0; k < width; ++k, ++bit) code |= ((codes[bit / 8] >> (bit % 8)) & 1u) << k;
        failure = "LZW: the data does not start with a clear code";
        if (!started && code != Clear) return std::nullopt;
        started = true;
        if (code == Clear) {
            next = First;
            width = 9;
            previous = Clear;
            continue;
        }
        if (code == End) break;
        if (previous == Clear) {
            failure = "LZW: the first code after a clear is no index";
            if (code >= 256) return std::nullopt;
            append(code);
            previous = code;
            continue;
        }
        failure = "LZW: a code that the decoder does not know yet";
        if (code > next) return std::nullopt;
        failure = "LZW: the table is full and no clear code came";
        if (next == Limit) return std::nullopt;
        prefix[next] = static_cast<std::uint16_t>(previous);
        head[next] = head[previous];
        suffix[next] = code < next ? head[code] : head[previous];
        ++next;
        append(code);
        previous = code;
        if (next == (1u << width) && width < 12) ++width;
    }
    failure = "LZW: bytes follow the end code";
    if ((bit + 7) / 8 != codes.size()) return std::nullopt;
    failure = nullptr;
    return indexes;
}

// GIF ----------------------------------------------------------------------

using testing::GifReading;

constexpr int TileWidth = 17;
constexpr int TileHeight = 15;

// Our own walk through the mosaic: the fixed bytes of every tile, its colour
// table, its data decoded strictly, each pixel coded with the first entry
// that holds its colour.
const char* CheckGifLayout(const Bitmap& picture, const Bytes& file) {
    const int width = picture.Width();
    const int height = picture.Height();
    const Bytes screen{'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                       static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 0x11, 0, 0};
    if (file.size() < screen.size() || !std::equal(screen.begin(), screen.end(), file.begin())) {
        return "GIF: header or logical screen";
    }
    std::size_t at = screen.size();
    for (int y0 = 0; y0 < height; y0 += TileHeight) {
        for (int x0 = 0; x0 < width; x0 += TileWidth) {
            const int w = std::min(TileWidth, width - x0);
            const int h = std::min(TileHeight, height - y0);
            const Bytes start{0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x2C,
                              static_cast<std::uint8_t>(x0), static_cast<std::uint8_t>(x0 >> 8),
                              static_cast<std::uint8_t>(y0), static_cast<std::uint8_t>(y0 >> 8),
                              static_cast<std::uint8_t>(w), 0, static_cast<std::uint8_t>(h), 0, 0x87};
            if (file.size() < at + start.size() + 768 ||
                !std::equal(start.begin(), start.end(), file.begin() + static_cast<std::ptrdiff_t>(at))) {
                return "GIF: a tile's control extension or descriptor";
            }
            at += start.size();
            std::array<Colour, 256> table{};
            for (int entry = 0; entry < 256; ++entry, at += 3) {
                table[static_cast<std::size_t>(entry)] = MakeColour(file[at], file[at + 1], file[at + 2]);
            }
            if (table[0] != 0) return "GIF: entry 0 of a tile's table is not black";
            // The entries by colour, each colour's first entry first.
            std::array<std::pair<Colour, int>, 256> byColour{};
            for (std::size_t entry = 0; entry < 256; ++entry) byColour[entry] = {table[entry], static_cast<int>(entry)};
            std::sort(byColour.begin(), byColour.end());
            const char* failure = nullptr;
            const std::optional<Bytes> indexes = DecodeLzwStrictly(file, at, failure);
            if (!indexes) return failure;
            if (indexes->size() != static_cast<std::size_t>(w * h)) return "GIF: a tile's data has the wrong size";
            for (int i = 0; i < h; ++i) {
                for (int j = 0; j < w; ++j) {
                    const Colour colour = picture.Pixel(x0 + j, y0 + i);
                    const std::uint8_t index = (*indexes)[static_cast<std::size_t>(i * w + j)];
                    if (table[index] != colour) return "GIF: a pixel differs";
                    if (std::lower_bound(byColour.begin(), byColour.end(), std::pair{colour, 0})->second != index) {
                        return "GIF: a pixel is not coded with the first entry of its colour";
                    }
                }
            }
        }
    }
    if (at + 1 != file.size() || file[at] != 0x3B) return "GIF: the trailer is not the file's last byte";
    return nullptr;
}

// giflib's reading of the same file: the tiles in place, every pixel.
const char* CheckGifWithGiflib(const Bitmap& picture, const Bytes& file) {
    GifReading gif(file);
    if (!gif.Ok()) return "GIF: giflib cannot read the file";
    const GifFileType& f = gif.File();
    if (f.SWidth != picture.Width() || f.SHeight != picture.Height()) return "GIF: giflib reads another size";
    const int columns = (picture.Width() + TileWidth - 1) / TileWidth;
    const int rows = (picture.Height() + TileHeight - 1) / TileHeight;
    if (f.ImageCount != columns * rows) return "GIF: giflib reads another number of tiles";
    for (int t = 0; t < f.ImageCount; ++t) {
        const SavedImage& tile = f.SavedImages[t];
        const GifImageDesc& d = tile.ImageDesc;
        if (d.ColorMap == nullptr || d.ColorMap->ColorCount != 256) return "GIF: giflib reads no local table";
        for (int i = 0; i < d.Height; ++i) {
            for (int j = 0; j < d.Width; ++j) {
                const GifColorType& c = d.ColorMap->Colors[tile.RasterBits[i * d.Width + j]];
                if (d.Left + j >= picture.Width() || d.Top + i >= picture.Height() ||
                    MakeColour(c.Red, c.Green, c.Blue) != picture.Pixel(d.Left + j, d.Top + i)) {
                    return "GIF: giflib reads a pixel that differs";
                }
            }
        }
    }
    return nullptr;
}

// giflib's reading of a palette image: one image, the global table, every
// pixel; a picture of more than 256 colours is refused with the buffer kept.
const char* CheckGifPalette(const Bitmap& picture) {
    Bytes file{1, 2, 3};
    const bool written = EncodeGifPalette(picture, file);
    if (file[0] != 1 || file[1] != 2 || file[2] != 3) return "GIF palette: the writer changed what the buffer held";
    std::vector<Colour> colours;
    for (int y = 0; y < picture.Height() && colours.size() <= 256; ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (std::find(colours.begin(), colours.end(), picture.Pixel(x, y)) == colours.end()) colours.push_back(picture.Pixel(x, y));
        }
    }
    if (!written) return colours.size() > 256 && file.size() == 3 ? nullptr : "GIF palette: a picture of few colours refused";
    if (colours.size() > 256) return "GIF palette: a picture of more than 256 colours written";
    file.erase(file.begin(), file.begin() + 3);
    GifReading gif(file);
    if (!gif.Ok()) return "GIF palette: giflib cannot read the file";
    const GifFileType& f = gif.File();
    if (f.ImageCount != 1 || f.SColorMap == nullptr) return "GIF palette: not one image on a global table";
    const SavedImage& image = f.SavedImages[0];
    if (image.ImageDesc.Width != picture.Width() || image.ImageDesc.Height != picture.Height()) {
        return "GIF palette: giflib reads another size";
    }
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const int index = image.RasterBits[y * picture.Width() + x];
            if (index >= f.SColorMap->ColorCount) return "GIF palette: an index past the table";
            const GifColorType& c = f.SColorMap->Colors[index];
            if (MakeColour(c.Red, c.Green, c.Blue) != picture.Pixel(x, y)) return "GIF palette: giflib reads a pixel that differs";
        }
    }
    return nullptr;
}

// PNG ----------------------------------------------------------------------

// Our own walk through the chunks: each in its place with a sound CRC, and
// the IDAT data one zlib stream, ending with the file's last IDAT, of rows
// with known filters.
const char* CheckPngLayout(const Bitmap& picture, const Bytes& file) {
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || !std::equal(signature.begin(), signature.end(), file.begin())) return "PNG: signature";
    std::vector<std::string> types;
    Bytes ihdr, bkgd, phys, idat;
    std::size_t at = 8;
    while (at < file.size()) {
        if (at + 12 > file.size()) return "PNG: a chunk runs past the file";
        const std::uint32_t length = Be32(file, at);
        if (length > file.size() - at - 12) return "PNG: a chunk runs past the file";
        const auto start = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
        const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), start);
        const uLong crc = crc32(0, &file[at + 4], length + 4);
        if (crc != Be32(file, at + 8 + length)) return "PNG: a chunk's CRC is wrong";
        Bytes& data = type == "IHDR" ? ihdr : type == "bKGD" ? bkgd : type == "pHYs" ? phys : idat;
        if (type.starts_with("I") || type == "bKGD" || type == "pHYs") data.insert(data.end(), start, start + length);
        if (types.empty() || types.back() != type) types.push_back(type);
        at += 12 + length;
    }
    if (types != std::vector<std::string>{"IHDR", "bKGD", "pHYs", "IDAT", "IEND"}) return "PNG: chunks out of order";
    const auto w = static_cast<std::uint32_t>(picture.Width());
    const auto h = static_cast<std::uint32_t>(picture.Height());
    const Bytes header{static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                       static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                       static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h), 8, 2, 0, 0, 0};
    if (ihdr != header) return "PNG: IHDR";
    if (bkgd != Bytes{0, 255, 0, 255, 0, 255}) return "PNG: bKGD";
    if (phys != Bytes{0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1}) return "PNG: pHYs";

    const std::size_t rowBytes = 3 * static_cast<std::size_t>(w) + 1;
    Bytes rows(rowBytes * h + 1);  // one byte more, so that extra data shows
    z_stream zlib{};
    if (inflateInit(&zlib) != Z_OK) return "PNG: zlib cannot start";
    zlib.next_in = idat.data();
    zlib.avail_in = static_cast<uInt>(idat.size());
    zlib.next_out = rows.data();
    zlib.avail_out = static_cast<uInt>(rows.size());
    const int status = inflate(&zlib, Z_FINISH);
    const uLong produced = zlib.total_out;
    const uInt left = zlib.avail_in;
    inflateEnd(&zlib);
    if (status != Z_STREAM_END) return "PNG: the IDAT data is no complete zlib stream";
    if (left != 0) return "PNG: bytes follow the zlib stream";
    if (produced != rowBytes * h) return "PNG: the zlib stream holds the wrong number of bytes";
    for (std::size_t y = 0; y < h; ++y) {
        if (rows[y * rowBytes] > 4) return "PNG: a row with an unknown filter";
    }
    return nullptr;
}

const char* CheckPngWithLibpng(const Bitmap& picture, const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return "PNG: libpng cannot read the file";
    image.format = PNG_FORMAT_RGB;
    Bytes rgb(PNG_IMAGE_SIZE(image));
    const bool read = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    const bool warned = image.warning_or_error != 0;
    png_image_free(&image);
    if (!read) return "PNG: libpng cannot read the pixels";
    if (warned) return "PNG: libpng warns about the file";
    if (image.width != static_cast<png_uint_32>(picture.Width()) || image.height != static_cast<png_uint_32>(picture.Height())) {
        return "PNG: libpng reads another size";
    }
    const std::uint8_t* p = rgb.data();
    for (int y = 0; y < picture.Height(); ++y) {
        const Colour* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x, p += 3) {
            if (MakeColour(p[0], p[1], p[2]) != row[x]) return "PNG: libpng reads a pixel that differs";
        }
    }
    return nullptr;
}

const char* CheckPicture(const Bitmap& picture) {
    using Encoder = bool (*)(const Bitmap&, Bytes&);
    using Check = const char* (*)(const Bitmap&, const Bytes&);
    const struct {
        Encoder Encode;
        Check Checks[2];
        const char* Refused;
    } formats[] = {
        {EncodeBmp, {CheckBmp, nullptr}, "BMP: the writer refused the picture"},
        {EncodeGif, {CheckGifLayout, CheckGifWithGiflib}, "GIF: the writer refused the picture"},
        {EncodePng, {CheckPngLayout, CheckPngWithLibpng}, "PNG: the writer refused the picture"},
    };
    if (const char* failure = CheckGifPalette(picture)) return failure;
    for (const auto& format : formats) {
        // The writers append, so the file starts after what the buffer held.
        Bytes file{1, 2, 3};
        if (!format.Encode(picture, file)) return format.Refused;
        if (file[0] != 1 || file[1] != 2 || file[2] != 3) return "a writer changed what the buffer held";
        file.erase(file.begin(), file.begin() + 3);
        for (Check check : format.Checks) {
            if (check == nullptr) continue;
            if (const char* failure = check(picture, file)) return failure;
        }
    }
    return nullptr;
}

// Index streams --------------------------------------------------------------

Bytes ReadIndexes(InputReader& in) {
    Bytes indexes;
    while (in.size > 0 && indexes.size() < MaxIndexes) {
        const auto command = in.Next<std::uint8_t>();
        if (command < 0x80) {
            for (int k = 0; k <= command && in.size > 0; ++k) indexes.push_back(in.Next<std::uint8_t>());
        } else if (command < 0xC0) {
            indexes.insert(indexes.end(), 16 * static_cast<std::size_t>(command - 0x7F), in.Next<std::uint8_t>());
        } else {
            const std::size_t length = std::min<std::size_t>(64 * static_cast<std::size_t>(command - 0xBF), indexes.size());
            const auto key = in.Next<std::uint8_t>();
            const std::size_t from = indexes.size() - length;
            for (std::size_t k = 0; k < length; ++k) indexes.push_back(indexes[from + k] ^ key);
        }
    }
    if (indexes.size() > MaxIndexes) indexes.resize(MaxIndexes);
    return indexes;
}

// One image of count x 1 indexes under a global table of 256 greys.
Bytes WrapAsGif(const Bytes& data, std::size_t count) {
    const auto w = static_cast<std::uint8_t>(count), wHigh = static_cast<std::uint8_t>(count >> 8);
    Bytes file{'G', 'I', 'F', '8', '9', 'a', w, wHigh, 1, 0, 0xF7, 0, 0};
    for (int entry = 0; entry < 256; ++entry) file.insert(file.end(), 3, static_cast<std::uint8_t>(entry));
    const Bytes descriptor{0x2C, 0, 0, 0, 0, w, wHigh, 1, 0, 0x00};
    file.insert(file.end(), descriptor.begin(), descriptor.end());
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(0x3B);
    return file;
}

const char* CheckIndexes(const Bytes& indexes) {
    Bytes data;
    AppendGifImageData(indexes.data(), indexes.size(), data);
    std::size_t at = 0;
    const char* failure = nullptr;
    const std::optional<Bytes> decoded = DecodeLzwStrictly(data, at, failure);
    if (!decoded) return failure;
    if (at != data.size()) return "LZW: bytes follow the image data";
    if (*decoded != indexes) return "LZW: the decoded indexes differ";
    if (indexes.empty()) return nullptr;  // giflib takes no image without pixels
    GifReading gif(WrapAsGif(data, indexes.size()));
    if (!gif.Ok() || gif.File().ImageCount != 1) return "LZW: giflib cannot read the data";
    const SavedImage& image = gif.File().SavedImages[0];
    if (!std::equal(indexes.begin(), indexes.end(), image.RasterBits)) return "LZW: giflib reads other indexes";
    return nullptr;
}

}  // namespace

const char* WriterInput(const std::uint8_t* data, std::size_t size) {
    InputReader in{data, size};
    if (in.Next<std::uint8_t>() % 2 == 1) return CheckIndexes(ReadIndexes(in));
    const std::optional<Bitmap> picture = ReadPicture(in);
    return picture ? CheckPicture(*picture) : nullptr;
}

}  // namespace kestrova::fuzzing
