// Label files read back into our raster by libraries we did not write:
// libpng, giflib, and rsvg-convert for SVG.
#pragma once

#include <gif_lib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "label_files.h"
#include "png_pixels.h"
#include "programs.h"
#include "render/raster.h"

namespace kestrova::testing {

inline std::optional<Bitmap> ReadPng(const std::string& bytes) {
    Bitmap picture = DecodedPng(bytes);
    if (picture.Empty()) return std::nullopt;
    return picture;
}

// A 24-bit bottom-up BMP.
inline std::optional<Bitmap> ReadBmp(const std::string& bytes) {
    const auto at = [&](std::size_t offset, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
        return value;
    };
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || at(28, 2) != 24) return std::nullopt;
    const int width = static_cast<int>(at(18, 4)), height = static_cast<int>(at(22, 4));
    const std::size_t start = at(10, 4), rowSize = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (bytes.size() < start + rowSize * static_cast<std::size_t>(height)) return std::nullopt;
    Bitmap picture(width, height, 0);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = start + rowSize * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const auto* pixel = reinterpret_cast<const std::uint8_t*>(bytes.data() + row + 3 * x);
            picture.SetPixel(x, y, MakeColour(pixel[2], pixel[1], pixel[0]));
        }
    }
    return picture;
}

// Every image of a GIF drawn in place with its own colour table.
inline std::optional<Bitmap> ReadGif(const std::string& bytes) {
    struct Source {
        const std::string* bytes;
        std::size_t at = 0;
    } source{&bytes};
    const auto read = [](GifFileType* gif, GifByteType* out, int length) {
        auto* from = static_cast<Source*>(gif->UserData);
        const std::size_t count = std::min(static_cast<std::size_t>(length), from->bytes->size() - from->at);
        std::memcpy(out, from->bytes->data() + from->at, count);
        from->at += count;
        return static_cast<int>(count);
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&source, read, &error);
    if (gif == nullptr) return std::nullopt;
    std::optional<Bitmap> picture;
    if (DGifSlurp(gif) == GIF_OK) {
        picture.emplace(gif->SWidth, gif->SHeight, 0);
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
            for (int y = 0; y < image.ImageDesc.Height; ++y) {
                for (int x = 0; x < image.ImageDesc.Width; ++x) {
                    const GifColorType& c = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
                    picture->SetPixel(image.ImageDesc.Left + x, image.ImageDesc.Top + y, MakeColour(c.Red, c.Green, c.Blue));
                }
            }
        }
    }
    DGifCloseFile(gif, &error);
    return picture;
}

// A vector file as a program of others draws it to a PNG: command, with {in}
// and {out} standing for the files' paths (words that no temporary folder's
// name holds, as it may hold IN or OUT).
inline std::optional<Bitmap> RenderVector(const std::string& file, const std::string& extension, std::string command) {
    std::string folder = (std::filesystem::temp_directory_path() / "kestrova-vector-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return std::nullopt;
    const std::filesystem::path in = std::filesystem::path(folder) / ("in." + extension);
    const std::filesystem::path out = std::filesystem::path(folder) / "out.png";
    std::ofstream(in, std::ios::binary) << file;
    const auto put = [&command](const std::string& word, const std::string& path) {
        for (std::size_t at = command.find(word); at != std::string::npos; at = command.find(word, at + path.size())) {
            command.replace(at, word.size(), path);
        }
    };
    ListedProgram(command.substr(0, command.find(' ')));
    put("{in}", in.string());
    put("{out}", out.string());
    std::optional<Bitmap> picture;
    if (std::system((command + " 2>/dev/null").c_str()) == 0) picture = ReadPng(ReadFile(out));
    std::filesystem::remove_all(folder);
    return picture;
}

// An SVG as rsvg-convert draws it, at 96 dots per inch unless given.
inline std::optional<Bitmap> RenderSvg(const std::string& svg, int dotsPerInch = 96) {
    const std::string dpi = std::to_string(dotsPerInch);
    return RenderVector(svg, "svg", "rsvg-convert --dpi-x " + dpi + " --dpi-y " + dpi + " -o {out} {in}");
}

// A PDF's first page as poppler draws it, without antialiasing unless
// smooth.
inline std::optional<Bitmap> RenderPdf(const std::string& pdf, int dotsPerInch = 96, bool smooth = false) {
    return RenderVector(pdf, "pdf",
                        "pdftoppm -r " + std::to_string(dotsPerInch) + (smooth ? "" : " -aa no -aaVector no") +
                            " -png -singlefile {in} {out} && mv {out}.png {out}");
}

// An EPS as Ghostscript draws it, cropped to its bounding box, without
// antialiasing unless smooth.
inline std::optional<Bitmap> RenderEps(const std::string& eps, int dotsPerInch = 96, bool smooth = false) {
    return RenderVector(eps, "eps",
                        "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r" + std::to_string(dotsPerInch) +
                            (smooth ? " -dGraphicsAlphaBits=4" : "") + " -o {out} {in}");
}

}  // namespace kestrova::testing
