// A picture of few colours as a colour table and one table index per pixel,
// for the writers' palette images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "render/raster.h"

namespace kestrova {

struct IndexedPicture {
    std::vector<Colour> Colours;         // in the order the rows first show them
    std::vector<std::uint8_t> Indexes;   // row by row, top row first
};

// False for a picture of more than 256 colours. Lets std::bad_alloc through.
bool IndexColours(const Bitmap& picture, IndexedPicture& indexed);

// The fewest bits per pixel, among those given, whose table holds count colours.
int PaletteBits(std::size_t count, std::initializer_list<int> depths);

}  // namespace kestrova
