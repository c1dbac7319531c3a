// Reading a rendered symbol back with zbar, a second decoder we did not write.
#pragma once

#include <zbar.h>

#include <string>
#include <vector>

#include "render/raster.h"

namespace kestrova::testing {

// Every symbol zbar finds, as "TYPE:data" (zbar's names: "QR-Code",
// "EAN-13", ...), with every symbology zbar knows switched on unless only
// the given ones are.
inline std::vector<std::string> ZbarDecode(const Bitmap& picture,
                                           const std::vector<zbar::zbar_symbol_type_t>& only = {}) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height()));
    for (int y = 0; y < picture.Height(); ++y) {
        const Colour* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x) {
            const Colour c = row[x];
            grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width()) + static_cast<std::size_t>(x)] =
                static_cast<unsigned char>(((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3);
        }
    }
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    if (only.empty()) {
        zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    } else {
        zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
        for (const zbar::zbar_symbol_type_t type : only) {
            zbar::zbar_image_scanner_set_config(scanner, type, zbar::ZBAR_CFG_ENABLE, 1);
        }
    }
    zbar::zbar_image_t* image = zbar::zbar_image_create();
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, static_cast<unsigned>(picture.Width()), static_cast<unsigned>(picture.Height()));
    zbar::zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
    zbar::zbar_scan_image(scanner, image);
    std::vector<std::string> found;
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image); symbol != nullptr;
         symbol = zbar::zbar_symbol_next(symbol)) {
        const char* data = zbar::zbar_symbol_get_data(symbol);
        const unsigned length = zbar::zbar_symbol_get_data_length(symbol);
        found.push_back(std::string(zbar::zbar_get_symbol_name(zbar::zbar_symbol_get_type(symbol))) + ":" +
                        std::string(data, length));
    }
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    return found;
}

}  // namespace kestrova::testing
