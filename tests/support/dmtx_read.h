// Reading a Data Matrix symbol back with libdmtx's dmtxread, a second
// decoder beside ZXing-cpp.
#pragma once

#include <stdio.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/image_writers.h"
#include "render/raster.h"
#include "tests/support/label_files.h"
#include "tests/support/programs.h"
#include "tests/support/temporary_folder.h"

namespace kestrova::testing {

// dmtxread on the picture as it is.
inline std::optional<std::string> DmtxReadOnce(const Bitmap& picture, const std::string& arguments) {
    const TemporaryFolder folder("kestrova-dmtx");
    const std::string file = folder / "symbol.png";
    std::vector<std::uint8_t> png;
    if (!EncodePng(picture, png)) return std::nullopt;
    {
        FILE* out = fopen(file.c_str(), "wb");
        if (out == nullptr) return std::nullopt;
        fwrite(png.data(), 1, png.size(), out);
        fclose(out);
    }
    const std::string command = ListedProgram("dmtxread") + " -N1 " + arguments + " '" + file + "' 2>/dev/null";
    FILE* reader = popen(command.c_str(), "r");
    if (reader == nullptr) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, reader)) > 0;) bytes.append(buffer, n);
    const int status = pclose(reader);
    if (status != 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

// The first symbol's bytes as dmtxread prints them, or nullopt when it finds
// none; arguments go to dmtxread before the file (e.g. "-G 29" for GS1).
// libdmtx 0.7 misses some small symbols that it finds at another size (its
// edge search, not the symbol: the same picture twice as large reads), so a
// picture it finds nothing in is tried once more at double size.
inline std::optional<std::string> DmtxRead(const Bitmap& picture, const std::string& arguments = "") {
    if (std::optional<std::string> bytes = DmtxReadOnce(picture, arguments)) return bytes;
    Bitmap larger = Bitmap::ToBePainted(2 * picture.Width(), 2 * picture.Height());
    for (int y = 0; y < larger.Height(); ++y) {
        for (int x = 0; x < larger.Width(); ++x) larger.Row(y)[x] = picture.Row(y / 2)[x / 2];
    }
    return DmtxReadOnce(larger, arguments);
}

}  // namespace kestrova::testing
