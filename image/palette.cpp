/*
 * Turns a picture into table indexes in one pass, remembering the two latest colours so that only
 * a pixel of neither needs the linear table search, and picks a bit depth for the table.
 */
#include "image/palette.h"

#include <algorithm>

namespace kestrova {

bool IndexColours(const Bitmap& picture, IndexedPicture& indexed) {
    constexpr std::size_t MaxColours = 256;
    const int width = picture.Width();
    const int height = picture.Height();
    indexed.Colours.clear();
    // Old indexes need no clearing, as success overwrites each one; a false return leaves both
    // vectors partly filled.
    indexed.Indexes.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto rowLength = static_cast<std::size_t>(width);
    Colour last = 0, other = 0;
    std::uint8_t lastIndex = 0, otherIndex = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* indexes = indexed.Indexes.data() + static_cast<std::size_t>(y) * rowLength;
        const Colour* row = picture.Row(y);
        // Barcode pictures repeat rows, and within a row they are runs of one
        // colour that mostly alternate between two.
        if (y > 0 && std::equal(row, row + width, picture.Row(y - 1))) {
            std::copy(indexes - rowLength, indexes, indexes);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const Colour colour = row[x];
            // The first pixel may equal the initial 0 of last, so the empty test makes it enter
            // the table.
            if (colour != last || indexed.Colours.empty()) {
                // With one entry, other is not yet a colour seen.
                if (colour == other && indexed.Colours.size() > 1) {
                    std::swap(last, other);
                    std::swap(lastIndex, otherIndex);
                } else {
                    auto known = std::find(indexed.Colours.begin(), indexed.Colours.end(), colour);
                    if (known == indexed.Colours.end()) {
                        if (indexed.Colours.size() == MaxColours) return false;
                        indexed.Colours.push_back(colour);
                        known = indexed.Colours.end() - 1;
                    }
                    other = last;
                    otherIndex = lastIndex;
                    last = colour;
                    // At most 255, given the limit above.
                    lastIndex = static_cast<std::uint8_t>(known - indexed.Colours.begin());
                }
            }
            indexes[x] = lastIndex;
        }
    }
    return true;
}

// Depths must ascend, since the first fit wins: 5 colours with {1, 2, 4, 8} exceed 2 and 4 entries
// and get 4 bits.
int PaletteBits(std::size_t count, std::initializer_list<int> depths) {
    for (const int bits : depths) {
        if (count <= (std::size_t{1} << bits)) return bits;
    }
    return 8;
}

}  // namespace kestrova
