// Reading a rendered symbol back with ZXing-cpp, a decoder we did not write.
#pragma once

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <optional>
#include <string>

#include "render/raster.h"

namespace kestrova::testing {

// The decoded bytes, or null when nothing of that format was found. Hints
// beyond the format (a check-digit or full-ASCII mode, add-ons) come from the
// caller; try-harder is always on.
inline std::optional<std::string> DecodeBytes(const Bitmap& picture, ZXing::BarcodeFormat format,
                                              ZXing::DecodeHints hints = {}) {
    // 0x00BBGGRR pixels lie in memory as red, green, blue, unused.
    ZXing::ImageView view(reinterpret_cast<const std::uint8_t*>(picture.Row(0)), picture.Width(), picture.Height(),
                          ZXing::ImageFormat::RGBX);
    hints.setFormats(format);
    hints.setTryHarder(true);
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    const auto& bytes = result.bytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace kestrova::testing
