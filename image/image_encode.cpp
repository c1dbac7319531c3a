// The choice of writer by format code, shared by the platforms' savers.
#include "image/image_writers.h"

namespace kestrova {

namespace {

// GIF stores each side of the picture in 16 bits.
constexpr int GifMaxSide = 0xFFFF;

}  // namespace

const char* EncodeImage(const Bitmap& picture, int format, std::vector<std::uint8_t>& bytes,
                        std::uint32_t pixelsPerMetre) {
    switch (format) {
        case FormatBmp:
            return EncodeBmp(picture, bytes, pixelsPerMetre) ? nullptr : "picture too large for BMP";
        case FormatGif:
            if (picture.Width() > GifMaxSide) return "picture too wide for GIF";
            if (picture.Height() > GifMaxSide) return "picture too tall for GIF";
            return EncodeGif(picture, bytes) ? nullptr : "picture too large for GIF";
        case FormatPng:
            return EncodePng(picture, bytes, pixelsPerMetre) ? nullptr : "picture too large for PNG";
        default:
            return "unknown image format";
    }
}

}  // namespace kestrova
