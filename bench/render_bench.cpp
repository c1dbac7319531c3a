/*
 * Times one Code 128 label stage by stage: the whole rendering from a Workspace, the rotation of a
 * finished bitmap, and the BMP, GIF and PNG writers, with libpng as the yardstick for the PNG one.
 * The rotation, writer and libpng benchmarks draw their picture once, before the timed loop, so
 * that drawing does not count in their times. The writers and libpng fill a byte vector and report
 * its size as the counter "bytes".
 */
#include <png.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "image/image_writers.h"
#include "render/raster.h"
#include "render/renderer.h"
#include "service/label.h"
#include "render/rotate.h"

namespace kestrova {
namespace {

// Pictures ---------------------------------------------------------------

// The worked Code 128 label: "ABC" after a reset, 216 x 100 pixels.
Bitmap BarcodeLike() {
    auto ws = std::make_unique<Workspace>();
    ResetWorkspace(*ws);
    ws->Symbology = 20;
    CopyText(ws->CodedText, "ABC");
    RenderSlots slots;
    return *RenderSymbol(*ws, slots);
}

// Rendering --------------------------------------------------------------

// One whole rendering from the Workspace: encoding, drawing and, with a
// caption size, matching the face and drawing the text.
void BM_RenderSymbol(benchmark::State& state) {
    auto ws = std::make_unique<Workspace>();
    RenderSlots slots;
    for (auto _ : state) {
        // Each pass starts from a reset Workspace, so the settings below have to be made again
        // after it. The Workspace and the slots themselves are kept from pass to pass.
        ResetWorkspace(*ws);
        ws->Symbology = 20;
        ws->CharSize = static_cast<int>(state.range(0));
        // The border and the alignment are the same with and without a caption size, so the two
        // runs differ in CharSize alone.
        ws->BorderWidth = 10;
        ws->TextAlign = 0x09;
        CopyText(ws->CodedText, "ABC");
        benchmark::DoNotOptimize(RenderSymbol(*ws, slots));
    }
}
BENCHMARK(BM_RenderSymbol)->ArgName("CharSize")->Arg(0)->Arg(20);

// Rotation ---------------------------------------------------------------

void BM_RotateBitmap(benchmark::State& state) {
    const Bitmap picture = BarcodeLike();
    const int angle = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Bitmap rotated = RotateBitmap(picture, picture.Width(), picture.Height(), angle);
        // The rotated bitmap is made and destroyed within the pass, so both costs are in the time.
        benchmark::DoNotOptimize(rotated.Row(0));
    }
}
BENCHMARK(BM_RotateBitmap)->Arg(1)->Arg(90);

// Image writers ----------------------------------------------------------

template <bool (*Encode)(const Bitmap&, std::vector<std::uint8_t>&)>
void BM_Encode(benchmark::State& state) {
    const Bitmap picture = BarcodeLike();
    std::vector<std::uint8_t> file;
    for (auto _ : state) {
        // Emptying the vector keeps its capacity, so later passes need not grow it again, and
        // after the loop it still holds the last pass's file.
        file.clear();
        benchmark::DoNotOptimize(Encode(picture, file));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Encode<EncodeBmp>)->Name("BM_EncodeBmp");
BENCHMARK(BM_Encode<EncodeGif>)->Name("BM_EncodeGif");
BENCHMARK(BM_Encode<EncodePng>)->Name("BM_EncodePng");

// Reference: libpng left to all its defaults (adaptive filters, the default
// deflate level) on the same pixels, in RGB order, into memory.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the vector given to png_set_write_fn. libpng hands over a file in many
    // pieces, so each is appended.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void BM_LibpngDefaultReference(benchmark::State& state) {
    const Bitmap picture = BarcodeLike();
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const Colour c = picture.Pixel(x, y);
            rgb.insert(rgb.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
        }
    }
    std::vector<std::uint8_t> file;
    for (auto _ : state) {
        file.clear();
        // A write struct serves for one file only, so making and destroying it belongs to each
        // pass.
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &file, AppendToBytes, nullptr);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color_16 white{0, 255, 255, 255, 0};
        png_set_bKGD(png, info, &white);
        // 3780 pixels per metre is 3780 x 0.0254, about 96 dots per inch.
        png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
        png_write_info(png, info);
        for (int y = 0; y < picture.Height(); ++y) {
            // Rows lie end to end without padding: at 216 pixels a row takes 648 bytes, so row 2
            // starts at byte 1296.
            png_write_row(png, rgb.data() + 3 * static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width()));
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_LibpngDefaultReference);

}  // namespace
}  // namespace kestrova
