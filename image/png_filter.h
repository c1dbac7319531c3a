// PNG row filters, chosen per row as libpng's adaptive filtering chooses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/raster.h"

namespace kestrova {

enum PngFilter : std::uint8_t { PngFilterNone, PngFilterSub, PngFilterUp, PngFilterAverage, PngFilterPaeth };

// Row filtering of one 8-bit RGB picture, top to bottom.
class PngRowFilter {
public:
    PngRowFilter(const Bitmap& picture);

    // The filter byte and the filtered bytes of row y; rows are taken in
    // order, each once. The bytes stay valid until the next call.
    const std::uint8_t* FilterRow(int y);

    // A filter byte and three bytes per pixel.
    std::size_t FilteredBytes() const { return filtered_.size(); }

private:
    const Bitmap& picture_;
    bool left_;
    bool above_;
    std::vector<std::uint8_t> row_, prior_, trial_, filtered_;
};

// True when row y repeats row y - 1.
bool SameRow(const Bitmap& picture, int y);

}  // namespace kestrova
