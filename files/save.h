// Saving a picture or a file's bytes so that the target appears whole or not
// at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_writers.h"

namespace kestrova {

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

// Why the file name would be written outside folder: an absolute name, a
// ".." in it, or a symbolic link on its way (its folders' or its own) that
// leads out; empty when it stays inside. Where the system has openat2, the
// name is resolved with RESOLVE_BENEATH. POSIX only.
std::string OutsideFolder(const std::string& folder, const std::string& name);

// For a program that owns its process: from now on, an interrupt (SIGINT,
// SIGTERM or SIGHUP) removes the temporary files of the saves in progress and
// then ends the process as the signal would have. Signals that the process
// ignores stay ignored. A library host that does not call it keeps its own
// handling.
void RemoveTemporariesOnInterrupt();

}  // namespace kestrova
