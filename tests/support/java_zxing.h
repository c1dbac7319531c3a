// Reading symbols back with Java ZXing (Debian's libzxing-core-java and
// libzxing-javase-java), a reader of its own beside ZXing-cpp. One Java
// start reads a whole list of pictures.
#pragma once

#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "image/image_writers.h"
#include "render/raster.h"
#include "tests/support/programs.h"
#include "tests/support/temporary_folder.h"

namespace kestrova::testing {

// The raw text of each picture (one line each), null where nothing of the
// format was read. Pictures are pure: one symbol, upright, in its quiet zone.
// Trying harder scans every pixel row, which stacked rows past three need.
inline std::vector<std::optional<std::string>> JavaZxingRead(const std::vector<Bitmap>& pictures,
                                                             const std::string& format, bool tryHarder = false) {
    std::vector<std::optional<std::string>> texts(pictures.size());
    const TemporaryFolder folder("kestrova-java-zxing");
    std::string command = ListedProgram("java") +
                          " -cp /usr/share/java/core.jar:/usr/share/java/javase.jar:/usr/share/java/jcommander.jar"
                          " com.google.zxing.client.j2se.CommandLineRunner --pure_barcode";
    if (tryHarder) command += " --try_harder";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string file = folder / ("symbol-" + std::to_string(i) + ".png");
        std::vector<std::uint8_t> png;
        if (!EncodePng(pictures[i], png)) return texts;
        FILE* out = fopen(file.c_str(), "wb");
        if (out == nullptr) return texts;
        fwrite(png.data(), 1, png.size(), out);
        fclose(out);
        command += " '" + file + "'";
    }
    // The formats last: the option takes every word after it.
    FILE* reader = popen((command + " --possible_formats " + format + " 2>/dev/null").c_str(), "r");
    if (reader == nullptr) return texts;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, reader)) > 0;) output.append(buffer, n);
    pclose(reader);
    // "file:///…/symbol-N.png (format: …):" then "Raw result:" and the text.
    for (std::size_t at = output.find("/symbol-"); at != std::string::npos; at = output.find("/symbol-", at + 1)) {
        const std::size_t index = std::stoul(output.substr(at + 8));
        const std::size_t raw = output.find("\nRaw result:\n", at);
        const std::size_t nextFile = output.find("/symbol-", at + 1);
        if (raw == std::string::npos || (nextFile != std::string::npos && raw > nextFile) || index >= texts.size())
            continue;
        const std::size_t start = raw + 13, end = output.find('\n', start);
        texts[index] = output.substr(start, end - start);
    }
    return texts;
}

}  // namespace kestrova::testing
