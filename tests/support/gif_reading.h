// A GIF file in memory as giflib reads it, for the writer tests and the
// writer fuzz target.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrova::testing {

// Reads the whole file with DGifSlurp; closes it on destruction.
class GifReading {
public:
    explicit GifReading(const std::vector<std::uint8_t>& bytes) : reader_{&bytes} {
        int error = 0;
        gif_ = DGifOpen(&reader_, ReadMemory, &error);
        if (gif_ != nullptr) slurped_ = DGifSlurp(gif_) == GIF_OK;
    }
    ~GifReading() {
        if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
    }
    GifReading(const GifReading&) = delete;
    GifReading& operator=(const GifReading&) = delete;

    bool Ok() const { return slurped_; }
    const GifFileType& File() const { return *gif_; }

private:
    struct MemoryReader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at = 0;
    };

    static int ReadMemory(GifFileType* gif, GifByteType* into, int length) {
        auto* reader = static_cast<MemoryReader*>(gif->UserData);
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(length), reader->bytes->size() - reader->at);
        std::memcpy(into, reader->bytes->data() + reader->at, n);
        reader->at += n;
        return static_cast<int>(n);
    }

    MemoryReader reader_;
    GifFileType* gif_ = nullptr;
    bool slurped_ = false;
};

}  // namespace kestrova::testing
