#include <png.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "render/image_file.h"
#include "render/raster.h"
#include "render/rotate.h"

namespace kestrova {
namespace {

// Pictures ---------------------------------------------------------------

// The size of a short Code 128 label: 68 modules of 2 pixels between white
// quiet zones of 40 pixels, 100 pixels high.
Bitmap BarcodeLike() {
    constexpr std::string_view Modules = "11010010000101000110001000101100010001000110100111101101100011101011";
    static_assert(Modules.size() == 68);
    Bitmap picture(216, 100, White);
    for (int y = 0; y < picture.Height(); ++y) {
        for (std::size_t m = 0; m < Modules.size(); ++m) {
            if (Modules[m] == '1') {
                const int x = 40 + 2 * static_cast<int>(m);
                picture.SetPixel(x, y, 0);
                picture.SetPixel(x + 1, y, 0);
            }
        }
    }
    return picture;
}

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
