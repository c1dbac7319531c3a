// Turning a picture by a whole number of degrees, nearest pixel, with a white margin.
#pragma once

#include "render/raster.h"

namespace kestrova {

// How RotateBitmap turns a width x height picture: the cosine and sine of the
// angle, and the bitmap it makes, whose pixel (0, 0) lies at (MinX, MinY) of
// the turned picture's coordinates.
struct Turn {
    double Cos;
    double Sin;
    long long MinX;
    long long MinY;
    long long Width;
    long long Height;
};

Turn MeasureTurn(int width, int height, int angle);

// The angle is taken as given, not reduced modulo 360: the size of the result
// at multiples of 90 degrees depends on the sign of a tiny cosine.
Bitmap RotateBitmap(const Bitmap& source, int width, int height, int angle);

}  // namespace kestrova
