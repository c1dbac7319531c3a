// Turning a picture by a whole number of degrees, nearest pixel, with a white margin.
#pragma once

#include "render/raster.h"

namespace kestrova {

struct RotatedSize {
    long long width;
    long long height;
};

// The size of the bitmap that RotateBitmap makes, without making it.
RotatedSize RotatedSizeOf(int width, int height, int angle);

// The angle is taken as given, not reduced modulo 360: the size of the result
// at multiples of 90 degrees depends on the sign of a tiny cosine.
Bitmap RotateBitmap(const Bitmap& source, int width, int height, int angle);

}  // namespace kestrova
