// The LZW image data of a GIF image, kept apart from the tiling so that long
// streams (full code tables, clear codes) can be checked on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova {

// Appends the image data block for 8-bit colour indexes: the minimum code
// size 8, the codes in sub-blocks of at most 254 bytes, the block terminator.
void AppendGifImageData(const std::uint8_t* indexes, std::size_t count, std::vector<std::uint8_t>& out);

// The same with a minimum code size from 2 to 8, every index below
// 2 to that power.
void AppendGifImageData(const std::uint8_t* indexes, std::size_t count, int minCodeSize, std::vector<std::uint8_t>& out);

}  // namespace kestrova
