// Saving a picture as BMP, GIF or PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/raster.h"

namespace kestrova {

enum ImageFormat : int { FormatBmp = 1, FormatGif = 2, FormatPng = 3 };

// The resolution that BMP and PNG files state unless asked for another: 96
// dots per inch.
inline constexpr std::uint32_t DefaultPixelsPerMetre = 3780;

// A resolution in dots per inch as pixels per metre, rounded as 96 becomes
// 3780.
constexpr std::uint32_t PixelsPerMetreOf(std::uint32_t dotsPerInch) {
    return static_cast<std::uint32_t>(dotsPerInch * 39.37007874015748 + 0.5);
}
static_assert(PixelsPerMetreOf(96) == DefaultPixelsPerMetre);

// Each encoder appends the whole file to out; false when it cannot be made.
// BMP and PNG state the resolution given, or the default one; GIF has no
// place for one.
bool EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out);
bool EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out, std::uint32_t pixelsPerMetre);
bool EncodeGif(const Bitmap& picture, std::vector<std::uint8_t>& out);
bool EncodePng(const Bitmap& picture, std::vector<std::uint8_t>& out);
bool EncodePng(const Bitmap& picture, std::vector<std::uint8_t>& out, std::uint32_t pixelsPerMetre);

// Appends the picture in the format's encoding to bytes. Null when done,
// otherwise why it could not be ("picture too wide for GIF").
const char* EncodeImage(const Bitmap& picture, int format, std::vector<std::uint8_t>& bytes,
                        std::uint32_t pixelsPerMetre = DefaultPixelsPerMetre);

// What a save came to. Reason is empty when the file was written; otherwise
// it says why not, in the operating system's words where the system refused
// ("Permission denied", "No space left on device", "Is a directory").
struct SaveResult {
    bool Saved = false;
    std::string Reason;

    explicit operator bool() const { return Saved; }
};

// Writes the picture to path in the given format, as a plain save would, but
// whole or not at all: the bytes go to a temporary file beside the target,
// which is renamed over it once complete, and on any failure the old file is
// left as it was. A symbolic link is written through to its final target and
// stays a link; an existing target keeps its permission bits, and its owner
// and group where the process may set them. An existing target that is not a
// regular file, or that the caller may not write, is refused. A writable file
// in a folder that takes no new file is rewritten in place, which is not
// atomic. Fails for an empty picture or an unknown format.
SaveResult SaveImage(const Bitmap& picture, const std::string& path, int format,
                     std::uint32_t pixelsPerMetre = DefaultPixelsPerMetre);

// Writes bytes to path whole or not at all, as SaveImage writes a picture's.
SaveResult SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// For a program that owns its process: from now on, an interrupt (SIGINT,
// SIGTERM or SIGHUP) removes the temporary files of the saves in progress and
// then ends the process as the signal would have. Signals that the process
// ignores stay ignored. A library host that does not call it keeps its own
// handling.
void RemoveTemporariesOnInterrupt();

}  // namespace kestrova
