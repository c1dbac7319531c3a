// A deflate block of rows that repeat the row above, for the PNG writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova {

// Appends a deflate block of rowCount rows, each the Up filter byte and
// pixelBytes zero bytes, as a PNG row equal to the row above is filtered. Its
// codes refer to nothing before it. The last block of the stream is padded to
// a byte; any other is followed by an empty stored block, which ends on a
// byte, so that blocks of another deflater can follow.
void AppendRunBlock(std::vector<std::uint8_t>& out, std::size_t pixelBytes, std::uint64_t rowCount, bool last);

}  // namespace kestrova
