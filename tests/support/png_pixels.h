// A PNG file's pixels as libpng reads them, for comparing with a picture.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/raster.h"

namespace kestrova::testing {

// The empty picture when libpng cannot read the bytes.
template <class Bytes>
Bitmap DecodedPng(const Bytes& file) {
    png_image image{};
    // libpng refuses the read unless the struct starts zeroed and carries this version.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // Set between the two read calls, this makes libpng convert palette, grey or 16-bit files to
    // three 8-bit channels, so the buffer size and the indexing below hold for them too.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    Bitmap picture(static_cast<int>(image.width), static_cast<int>(image.height), 0);
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            // Stride 0 above packs the rows without padding: at width 10, pixel (2, 1) starts at
            // byte 3 * (1 * 10 + 2) = 36.
            const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x))];
            picture.SetPixel(x, y, MakeColour(p[0], p[1], p[2]));
        }
    }
    return picture;
}

inline bool SamePixels(const Bitmap& a, const Bitmap& b) {
    // The sizes must match first, as the loop reads a's width and height from b.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y))) return false;
    }
    return true;
}

}  // namespace kestrova::testing
