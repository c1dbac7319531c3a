// 24-bit BMP: file header, Windows bitmap information header, bottom-up rows.
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "image/image_writers.h"

namespace kestrova {

namespace {

constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

bool EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out) {
    return EncodeBmp(picture, out, DefaultPixelsPerMetre);
}

bool EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out, std::uint32_t pixelsPerMetre) {
    if (picture.Empty()) {
        return false;
    }
    const std::uint64_t width = static_cast<std::uint64_t>(picture.Width());
    const std::uint64_t height = static_cast<std::uint64_t>(picture.Height());
    const std::uint64_t rowSize = ((width * 24 + 31) / 32) * 4;
    const std::uint64_t imageSize = rowSize * height;
    const std::uint64_t fileSize = FileHeaderSize + InfoHeaderSize + imageSize;
    if (fileSize > std::numeric_limits<std::uint32_t>::max() || fileSize > out.max_size() - out.size()) {
        return false;
    }

    // The one allocation: everything below stays within this capacity.
    try {
        out.reserve(out.size() + static_cast<std::size_t>(fileSize));
    } catch (const std::exception&) {
        return false;
    }
    // File header.
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<std::uint32_t>(fileSize));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, FileHeaderSize + InfoHeaderSize);
    // Information header.
    Put32(out, InfoHeaderSize);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);   // planes
    Put16(out, 24);  // bits per pixel
    Put32(out, 0);   // no compression
    Put32(out, static_cast<std::uint32_t>(imageSize));
    Put32(out, pixelsPerMetre);
    Put32(out, pixelsPerMetre);
    Put32(out, 0);  // colours used
    Put32(out, 0);  // important colours

    // Rows bottom-up, blue, green, red; the padding stays zero from the resize.
    // A row equal to the one converted before it is copied, not converted.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(imageSize));
    std::uint8_t* rowBytes = out.data() + start;
    const int pictureWidth = picture.Width();
    const std::size_t pixelBytes = sizeof(Colour) * static_cast<std::size_t>(pictureWidth);
    for (int y = picture.Height() - 1; y >= 0; --y, rowBytes += rowSize) {
        const Colour* row = picture.Row(y);
        if (y + 1 < picture.Height() && std::memcmp(row, picture.Row(y + 1), pixelBytes) == 0) {
            std::memcpy(rowBytes, rowBytes - rowSize, static_cast<std::size_t>(rowSize));
            continue;
        }
        std::uint8_t* p = rowBytes;
        for (int x = 0; x < pictureWidth; ++x, p += 3) {
            const Colour colour = row[x];
            p[0] = BlueOf(colour);
            p[1] = GreenOf(colour);
            p[2] = RedOf(colour);
        }
    }
    return true;
}

}  // namespace kestrova
