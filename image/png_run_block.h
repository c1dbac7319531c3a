// A final deflate block of rows that repeat the row above, for the PNG writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova {

// Appends the final deflate block, padded to a byte, of rowCount rows, each
// the Up filter byte and pixelBytes zero bytes, as a PNG row equal to the row
// above is filtered.
void AppendRunBlock(std::vector<std::uint8_t>& out, std::size_t pixelBytes, std::uint64_t rowCount);

}  // namespace kestrova
