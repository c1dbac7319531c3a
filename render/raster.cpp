/*
 * Creates pictures, either filled with one colour or left unset for painting, and refills them.
 */
#include "render/raster.h"

#include <algorithm>

namespace kestrova {

// A side of zero or less zeroes both, so 5 by -1 is an empty picture; pixels_ is sized from the
// corrected sides.
Bitmap::Bitmap(int width, int height, Colour fill)
    : width_(width > 0 && height > 0 ? width : 0),
      height_(width > 0 && height > 0 ? height : 0),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill & 0xFFFFFF) {}

Bitmap Bitmap::ToBePainted(int width, int height) {
    Bitmap picture;
    if (width > 0 && height > 0) {
        picture.width_ = width;
        picture.height_ = height;
        picture.pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }
    return picture;
}

void Bitmap::Fill(Colour colour) { std::fill(pixels_.begin(), pixels_.end(), colour & 0xFFFFFF); }

}  // namespace kestrova
