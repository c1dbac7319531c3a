// 8-bit RGB PNG through libpng: IHDR, bKGD, pHYs, IDAT, IEND, libpng's
// default filters and compression.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <exception>
#include <vector>

#include "render/image_file.h"

namespace kestrova {

namespace {

constexpr png_uint_32 PixelsPerMetre = 3780;  // 96 dots per inch

// Where libpng's output goes. The callbacks never let an exception into
// libpng: a failed append is turned into libpng's own error.
struct PngSink {
    std::vector<std::uint8_t>* out;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::exception&) {
        appended = false;
    }
    if (!appended) {
        png_error(png, "Write Error");
    }
}

void FlushBytes(png_structp) {}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void OnWarning(png_structp, png_const_charp) {}

// Every libpng call, and so every long jump, stays inside this function; it
// holds no object with a destructor. row is a caller-owned buffer of
// 3 * width bytes.
bool WritePng(const Bitmap& picture, PngSink* sink, png_bytep row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_set_write_fn(png, sink, WriteBytes, FlushBytes);
    const auto width = static_cast<png_uint_32>(picture.Width());
    const auto height = static_cast<png_uint_32>(picture.Height());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 background{};
    background.red = 255;
    background.green = 255;
    background.blue = 255;
    png_set_bKGD(png, info, &background);
    png_set_pHYs(png, info, PixelsPerMetre, PixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);

    for (png_uint_32 y = 0; y < height; ++y) {
        const Colour* pixels = picture.Row(static_cast<int>(y));
        png_bytep p = row;
        for (png_uint_32 x = 0; x < width; ++x, p += 3) {
            const Colour colour = pixels[x];
            p[0] = RedOf(colour);
            p[1] = GreenOf(colour);
            p[2] = BlueOf(colour);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool EncodePng(const Bitmap& picture, std::vector<std::uint8_t>& out) {
    if (picture.Empty()) {
        return false;
    }
    std::vector<std::uint8_t> row;
    try {
        row.resize(3 * static_cast<std::size_t>(picture.Width()));
    } catch (const std::exception&) {
        return false;
    }
    const std::size_t start = out.size();
    PngSink sink{&out};
    if (!WritePng(picture, &sink, row.data())) {
        out.resize(start);
        return false;
    }
    return true;
}

}  // namespace kestrova
