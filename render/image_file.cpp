// Saving an encoded picture so that the target appears whole or not at all.
// All operating-system calls of the image output live in this file.
#include "render/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace kestrova {

namespace {

// Fails for an unknown format before anything on disk has been touched.
bool Encode(const Bitmap& picture, int format, std::vector<std::uint8_t>& bytes) {
    switch (format) {
        case FormatBmp:
            return EncodeBmp(picture, bytes);
        case FormatGif:
            return EncodeGif(picture, bytes);
        case FormatPng:
            return EncodePng(picture, bytes);
        default:
            return false;
    }
}

// "a/b.png" gives "a", "/b.png" gives "/", and a bare "b.png" gives ".", the current folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new, not yet existing file next to the target, with the usual
// permissions under the umask. Returns its descriptor, or -1.
int CreateTemporary(const std::string& folder, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Clock, counter and process number are mixed so that threads and processes saving
        // together rarely pick the same name. The low 48 bits become 12 hexadecimal digits.
        const unsigned long long tag =
            (clock + counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^ static_cast<unsigned long long>(getpid());
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "/.kestrova-%012llx", tag & 0xFFFFFFFFFFFFULL);
        name = folder + suffix;
        // O_EXCL makes creation fail if the name is taken, so no existing file is opened. Only
        // that failure is worth another name; others, such as a missing folder, end the loop at
        // once.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// A write may take only part of the data: after 4096 of 10000 bytes the next one starts at offset
// 4096. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string temporary;
    const int fd = CreateTemporary(FolderOf(path), temporary);
    if (fd < 0) {
        return false;
    }
    // A replaced file keeps its permissions.
    struct stat existing {};
    bool ok = true;
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // The mask passes on the read, write and execute bits but not the set-user, set-group or
        // sticky bits.
        ok = fchmod(fd, existing.st_mode & 0777) == 0;
    }
    ok = ok && WriteAll(fd, bytes);
    // The close comes first in the expression so that the descriptor is released even after an
    // earlier failure. Its result counts, since some file systems report write errors only here.
    ok = (close(fd) == 0) && ok;
    // The rename swaps the complete file in as one step; until then the target has not been
    // changed. After any failure the temporary file is removed.
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
    }
    return ok;
}

}  // namespace

// Encodes fully in memory before opening a file, so an encoding failure leaves the disk alone.
// Exceptions such as running out of memory also come back as false.
bool SaveImage(const Bitmap& picture, const std::string& path, int format) {
    if (picture.Empty() || path.empty()) {
        return false;
    }
    try {
        std::vector<std::uint8_t> bytes;
        return Encode(picture, format, bytes) && WriteReplacing(path, bytes);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestrova
