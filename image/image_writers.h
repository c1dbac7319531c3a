// A picture as the bytes of a BMP, GIF or PNG file.
#pragma once

#include <cstdint>
#include <vector>

#include "image/formats.h"
#include "render/raster.h"

namespace kestrova {

// The resolution that BMP and PNG files state unless asked for another: 96
// dots per inch.
inline constexpr std::uint32_t DefaultPixelsPerMetre = 3780;

// A resolution in dots per inch as pixels per metre, rounded as 96 becomes
// 3780.
constexpr std::uint32_t PixelsPerMetreOf(std::uint32_t dotsPerInch) {
    return static_cast<std::uint32_t>(dotsPerInch * 39.37007874015748 + 0.5);
}
static_assert(PixelsPerMetreOf(96) == DefaultPixelsPerMetre);

// Each encoder appends the whole file to out; false when it cannot be made.
// BMP and PNG state the resolution given, or the default one; GIF has no
// place for one.
bool EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out);
bool EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out, std::uint32_t pixelsPerMetre);
bool EncodeGif(const Bitmap& picture, std::vector<std::uint8_t>& out);
// One image on a global colour table of 2, 16 or 256 entries; false, with
// out unchanged, for a picture of more than 256 colours.
bool EncodeGifPalette(const Bitmap& picture, std::vector<std::uint8_t>& out);
bool EncodePng(const Bitmap& picture, std::vector<std::uint8_t>& out);
bool EncodePng(const Bitmap& picture, std::vector<std::uint8_t>& out, std::uint32_t pixelsPerMetre);
// A palette PNG of 1, 2, 4 or 8 bits per pixel; false, with out unchanged,
// for a picture of more than 256 colours.
bool EncodePngPalette(const Bitmap& picture, std::vector<std::uint8_t>& out, std::uint32_t pixelsPerMetre);

// Appends the picture in a raster format's encoding to bytes. Null when
// done, otherwise why it could not be ("picture too wide for GIF").
const char* EncodeImage(const Bitmap& picture, int format, std::vector<std::uint8_t>& bytes,
                        std::uint32_t pixelsPerMetre = DefaultPixelsPerMetre);

}  // namespace kestrova
