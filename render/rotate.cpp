#include "render/rotate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestrova {

namespace {

// pi/2 as acos(0) and the double nearest 1/90: the pixel results, and the
// size of the bitmap at multiples of 90 degrees, depend on these exact values
// and on the order of the products.
const double HalfPi = std::acos(0.0);
constexpr double OneNinetieth = 0.011111111111111112;

long long Floor(double value) { return static_cast<long long>(std::floor(value)); }

}  // namespace

// The angle's cosine and sine and the bounding box of three mapped corners,
// widened by the two-pixel margin.
Turn MeasureTurn(int width, int height, int angle) {
    const double theta = (-static_cast<double>(angle) * HalfPi) * OneNinetieth;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double w = width;
    const double h = height;

    const long long x1 = Floor(w * c - 0.0);
    const long long y1 = Floor(w * s + 0.0);
    const long long x2 = Floor(0.0 - h * s);
    const long long y2 = Floor(h * c + 0.0);
    const long long x3 = Floor((w - 1.0) * c - h * s);
    const long long y3 = Floor((w - 1.0) * s + h * c);
    const long long minX = std::min({0LL, x1, x2, x3});
    const long long maxX = std::max({0LL, x1, x2, x3});
    const long long minY = std::min({0LL, y1, y2, y3});
    const long long maxY = std::max({0LL, y1, y2, y3});
    return {c, s, minX, minY, maxX + 2 - minX, maxY + 2 - minY};
}

Bitmap RotateBitmap(const Bitmap& source, int width, int height, int angle) {
    const Turn turn = MeasureTurn(width, height, angle);
    const double c = turn.Cos;
    const double s = turn.Sin;
    const long long minX = turn.MinX;
    const long long minY = turn.MinY;
    const long long newWidth = turn.Width;
    const long long newHeight = turn.Height;
    if (newWidth > std::numeric_limits<int>::max() || newHeight > std::numeric_limits<int>::max()) {
        return Bitmap();
    }
    Bitmap result(static_cast<int>(newWidth), static_cast<int>(newHeight), White);
    if (result.Empty()) {
        return result;
    }

    // Only pixels that the source really holds are read; a width or height
    // beyond its own size reads as white.
    const auto readWidth = static_cast<unsigned long long>(std::max(0, std::min(width, source.Width())));
    const auto readHeight = static_cast<unsigned long long>(std::max(0, std::min(height, source.Height())));
    const Colour* pixels = source.Empty() ? nullptr : source.Row(0);
    const auto stride = static_cast<std::size_t>(source.Width());

    // X * C and X * S depend on the column only. Keeping each product as its
    // own double leaves every sum exactly as the per-pixel formula has it.
    const auto columns = static_cast<std::size_t>(newWidth);
    std::vector<double> xc(columns);
    std::vector<double> xs(columns);
    for (std::size_t nx = 0; nx < columns; ++nx) {
        const double x = static_cast<double>(minX + static_cast<long long>(nx));
        xc[nx] = x * c;
        xs[nx] = x * s;
    }

    for (int ny = 0; ny < result.Height(); ++ny) {
        const double y = static_cast<double>(minY + ny);
        const double ys = y * s;
        const double yc = y * c;
        Colour* out = result.Row(ny);
        for (std::size_t nx = 0; nx < columns; ++nx) {
            // The conversion to an integer truncates towards zero; both values
            // are bounded by the picture's size, so they always fit. Negative
            // values become huge unsigned ones and fail the bounds test.
            const auto sx = static_cast<unsigned long long>(static_cast<long long>((xc[nx] + ys) - 0.5));
            const auto sy = static_cast<unsigned long long>(static_cast<long long>((yc - xs[nx]) - 0.5));
            if (sx < readWidth && sy < readHeight) {
                out[nx] = pixels[sy * stride + sx];
            }
        }
    }
    return result;
}

}  // namespace kestrova
