#include <png.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "render/image_file.h"
#include "render/raster.h"
#include "render/renderer.h"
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
        ResetWorkspace(*ws);
        ws->Symbology = 20;
        ws->CharSize = static_cast<int>(state.range(0));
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
        file.clear();
        benchmark::DoNotOptimize(Encode(picture, file));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Encode<EncodeBmp>)->Name("BM_EncodeBmp");
BENCHMARK(BM_Encode<EncodeGif>)->Name("BM_EncodeGif");
BENCHMARK(BM_Encode<EncodePng>)->Name("BM_EncodePng");

// Reference: libpng's simplified writer on the same pixels, already in RGB
// order, with its default settings.
void BM_LibpngSimplifiedReference(benchmark::State& state) {
    const Bitmap picture = BarcodeLike();
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const Colour c = picture.Pixel(x, y);
            rgb.insert(rgb.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.Width());
    image.height = static_cast<png_uint_32>(picture.Height());
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> file(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = 0;
    for (auto _ : state) {
        size = file.size();
        if (!png_image_write_to_memory(&image, file.data(), &size, 0, rgb.data(), 0, nullptr)) {
            state.SkipWithError("png_image_write_to_memory failed");
            break;
        }
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LibpngSimplifiedReference);

}  // namespace
}  // namespace kestrova
