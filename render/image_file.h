// Saving a picture as BMP, GIF or PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/raster.h"

namespace kestrova {

enum ImageFormat : int { FormatBmp = 1, FormatGif = 2, FormatPng = 3 };

// Each encoder appends the whole file to out; false when it cannot be made.
bool EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out);
bool EncodeGif(const Bitmap& picture, std::vector<std::uint8_t>& out);
bool EncodePng(const Bitmap& picture, std::vector<std::uint8_t>& out);

// Writes the picture to path in the given format. The file appears whole or
// not at all: the bytes go to a temporary file in the same folder, which is
// renamed over the target once complete; on any failure an existing file of
// that name is left as it was. False for an empty picture, an unknown format
// or a failed write.
bool SaveImage(const Bitmap& picture, const std::string& path, int format);

}  // namespace kestrova
