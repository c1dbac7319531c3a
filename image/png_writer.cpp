// 8-bit RGB PNG, and a palette PNG of few colours: libpng writes the signature and the chunks (IHDR, bKGD,
// pHYs, IDAT, IEND); the IDAT stream is made here, because a barcode picture
// is mostly rows equal to the row above, and deflate should not have to scan
// them byte by byte.
//
// Rows that differ from the row above take libpng's own adaptive filter
// choice and go through zlib with libpng's settings. A stretch of rows equal
// to the row above is filtered Up (a zero byte for every pixel byte) and
// written as one deflate block of our own, whose codes are known in advance:
// per row a literal 2, a literal 0 and back-references at distance 1.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "core/thread_cache.h"
#include "image/image_writers.h"
#include "image/palette.h"
#include "image/png_filter.h"
#include "image/png_run_block.h"











namespace kestrova {

namespace {

// The zlib stream of the IDAT chunks: rows through zlib, then, when the
// picture ends in a long stretch of repeated rows, our own block for them;
// one Adler-32 over all of it.
// Deflate states per thread, reset for every picture: making one costs far
// more than a small label's whole encoding.
struct ThreadDeflater {
    z_stream zlib{};
    bool ready = false;
    ~ThreadDeflater() {
        if (ready) deflateEnd(&zlib);
    }
};

// The smallest memory level whose hash holds a stretch of zlibBytes, up to
// libpng's 8: a small stretch then takes a fraction of the state to reset.
int MemoryLevelFor(std::size_t zlibBytes) {
    int level = 1;
    while (level < 8 && (std::size_t{1} << (level + 6)) < zlibBytes) ++level;
    return level;
}

z_stream* FreshDeflater(int memoryLevel) {
    struct ThreadDeflaters {
        std::array<ThreadDeflater, 9> Levels;
    };
    ThreadDeflater& deflater = ThreadCache<ThreadDeflaters>().Levels[static_cast<std::size_t>(memoryLevel)];
    if (!deflater.ready) {
        // The settings libpng gives its own IDAT stream; raw deflate, since
        // the header and checksum are ours.
        if (deflateInit2(&deflater.zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, memoryLevel, Z_FILTERED) != Z_OK) {
            return nullptr;
        }
        deflater.ready = true;
    } else if (deflateReset(&deflater.zlib) != Z_OK) {
        return nullptr;
    }
    return &deflater.zlib;
}

struct RunBlockCache {
    std::size_t rowBytes = 0;
    std::uint64_t rowCount = 0;
    bool last = false;
    std::vector<std::uint8_t> bytes;
};

class IdatStream {
public:
    IdatStream(std::size_t filteredRowBytes, std::vector<std::uint8_t>& out)
        : rowBytes_(filteredRowBytes), out_(out) {
        out_.push_back(0x78);  // deflate, 32 KiB window
        out_.push_back(0x9C);  // default level; (0x78 * 256 + 0x9C) % 31 == 0
    }

    // Rows through a fresh deflater. After a run block zlib starts again: its
    // matches reach no further back than its own rows, which the inflater
    // holds as the last it wrote.
    bool StartRows(int memoryLevel) {
        zlib_ = FreshDeflater(memoryLevel);
        if (zlib_ == nullptr) return false;
        if (afterRun_) {
            // The rows just before, as the inflater holds them, so that the
            // first rows can still refer back; two are enough for the filters.
            std::vector<std::uint8_t> rows(std::min<std::size_t>(2 * rowBytes_, 32768), 0);
            for (std::size_t at = 0; at < rows.size(); at += rowBytes_) rows[at] = PngFilterUp;
            if (deflateSetDictionary(zlib_, rows.data(), static_cast<uInt>(rows.size())) != Z_OK) return false;
        }
        return true;
    }

    // One filtered row, through zlib.
    bool AddRow(const std::uint8_t* filtered) {
        adler_ = static_cast<std::uint32_t>(adler32(adler_, filtered, static_cast<uInt>(rowBytes_)));
        return Deflate(filtered, rowBytes_, Z_NO_FLUSH);
    }

    // Ends zlib's rows: with the stream, or at a byte for a run block.
    bool EndRows(bool last) { return last ? Deflate(nullptr, 0, Z_FINISH) && PutAdler() : Deflate(nullptr, 0, Z_SYNC_FLUSH); }

    // count more rows, each equal to the row before, in a block of our own;
    // last ends the stream with them.
    void AddRepeatedRows(std::uint64_t count, bool last) {
        // The block depends only on the row length, the count and whether it
        // is the last, which a batch of labels of one size shares: the last
        // one made is kept.
        RunBlockCache& cache = ThreadCache<RunBlockCache>();
        if (cache.rowBytes != rowBytes_ || cache.rowCount != count || cache.last != last || cache.bytes.empty()) {
            cache.bytes.clear();
            AppendRunBlock(cache.bytes, rowBytes_ - 1, count, last);
            cache.rowBytes = rowBytes_;
            cache.rowCount = count;
            cache.last = last;
        }
        out_.insert(out_.end(), cache.bytes.begin(), cache.bytes.end());
        adler_ = AdlerOfRepeatedRows(adler_, count);
        afterRun_ = true;
        if (last) PutAdler();
    }

private:
    bool Deflate(const std::uint8_t* data, std::size_t size, int flush) {
        zlib_->next_in = const_cast<Bytef*>(data);
        zlib_->avail_in = static_cast<uInt>(size);
        for (;;) {
            std::uint8_t buffer[16384];
            zlib_->next_out = buffer;
            zlib_->avail_out = sizeof buffer;
            const int status = deflate(zlib_, flush);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
            out_.insert(out_.end(), buffer, buffer + (sizeof buffer - zlib_->avail_out));
            if (zlib_->avail_out != 0 && zlib_->avail_in == 0) return true;
        }
    }

    // A repeated row is the Up filter byte and zeros; the run's checksum is
    // combined by doubling, so a long run costs a few dozen steps.
    std::uint32_t AdlerOfRepeatedRows(std::uint32_t adler, std::uint64_t count) const {
        std::vector<std::uint8_t> row(rowBytes_, 0);
        row[0] = PngFilterUp;
        auto power = static_cast<std::uint32_t>(adler32(1, row.data(), static_cast<uInt>(rowBytes_)));
        auto powerLength = static_cast<z_off64_t>(rowBytes_);
        for (; count > 0; count >>= 1) {
            if (count & 1) adler = static_cast<std::uint32_t>(adler32_combine64(adler, power, powerLength));
            power = static_cast<std::uint32_t>(adler32_combine64(power, power, powerLength));
            powerLength *= 2;
        }
        return adler;
    }

    bool PutAdler() {
        for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(adler_ >> shift));
        return true;
    }

    std::size_t rowBytes_;
    std::vector<std::uint8_t>& out_;
    z_stream* zlib_ = nullptr;
    std::uint32_t adler_ = 1;
    bool afterRun_ = false;
};

// Where libpng's output goes. The callbacks never let an exception into
// libpng: a failed append is turned into libpng's own error.
struct PngSink {
    std::vector<std::uint8_t>* out;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::exception&) {
        appended = false;
    }
    if (!appended) {
        png_error(png, "Write Error");
    }
}

void FlushBytes(png_structp) {}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void OnWarning(png_structp, png_const_charp) {}

constexpr std::size_t MaxIdatChunk = std::size_t{1} << 30;

// How the pixels are stored: 8-bit RGB, or indexes into a palette.
struct PngLayout {
    int ColourType = PNG_COLOR_TYPE_RGB;
    int BitDepth = 8;
    const std::vector<Colour>* Palette = nullptr;
};

// Every libpng call, and so every long jump, stays inside this function; it
// holds no object with a destructor.
bool WritePngChunks(const Bitmap& picture, const PngLayout& layout, PngSink* sink,
                    const std::vector<std::uint8_t>* idat, png_uint_32 pixelsPerMetre) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_set_write_fn(png, sink, WriteBytes, FlushBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()),
                 layout.BitDepth, layout.ColourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 background{};
    background.red = 255;
    background.green = 255;
    background.blue = 255;
    bool hasBackground = true;
    if (layout.Palette != nullptr) {
        png_color entries[256];
        const std::vector<Colour>& colours = *layout.Palette;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            entries[i] = png_color{RedOf(colours[i]), GreenOf(colours[i]), BlueOf(colours[i])};
        }
        png_set_PLTE(png, info, entries, static_cast<int>(colours.size()));
        // A palette's background is one of its entries: white when it has one.
        const auto white = std::find(colours.begin(), colours.end(), MakeColour(255, 255, 255));
        hasBackground = white != colours.end();
        background.index = static_cast<png_byte>(white - colours.begin());
    }
    if (hasBackground) png_set_bKGD(png, info, &background);
    png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    static constexpr png_byte IdatName[5] = {'I', 'D', 'A', 'T', '\0'};
    static constexpr png_byte IendName[5] = {'I', 'E', 'N', 'D', '\0'};
    for (std::size_t at = 0; at < idat->size(); at += MaxIdatChunk) {
        png_write_chunk(png, IdatName, idat->data() + at, std::min(MaxIdatChunk, idat->size() - at));
    }
    png_write_chunk(png, IendName, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A stretch of fewer repeated rows than this is left to zlib: our block would
// save it no time worth its bytes. Inside the picture the stretch must be
// longer, since zlib then ends a block before it and starts one after it,
// whose code tables cost more bytes than a short run saves.
constexpr std::size_t MinRunBlockBytes = 16384;
constexpr std::size_t MinInnerRunBlockBytes = 65536;

// The stretches [first, end) of rows that each repeat the row above, long
// enough for a run block of their own.
std::vector<std::pair<int, int>> RepeatedRuns(const Bitmap& picture, std::size_t filteredBytes) {
    std::vector<std::pair<int, int>> runs;
    const int height = picture.Height();
    for (int y = 1; y < height;) {
        if (!SameRow(picture, y)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < height && SameRow(picture, end)) ++end;
        const std::size_t least = end == height ? MinRunBlockBytes : MinInnerRunBlockBytes;
        if (static_cast<std::uint64_t>(end - y) * filteredBytes >= least) runs.emplace_back(y, end);
        y = end;
    }
    return runs;
}

// filteredRow(y) gives row y's filter byte and filtered bytes, filteredBytes
// in all; rows are asked for in order, those of a run block not at all (each
// repeats the row before it). asLibpng: a picture without such a run goes
// through zlib in the state libpng sets up, so that the stream is the one
// libpng would write; otherwise each stretch of rows through zlib takes a
// state as small as its bytes need, which costs less to reset than to fill.
template <class FilteredRow>
bool MakeIdat(const Bitmap& picture, std::size_t filteredBytes, FilteredRow&& filteredRow, bool asLibpng,
              std::vector<std::uint8_t>& idat) {
    const int height = picture.Height();
    const std::vector<std::pair<int, int>> runs = RepeatedRuns(picture, filteredBytes);
    IdatStream stream(filteredBytes, idat);
    int y = 0;
    for (std::size_t i = 0; i <= runs.size(); ++i) {
        const int rowsEnd = i < runs.size() ? runs[i].first : height;
        if (y < rowsEnd) {
            const std::size_t zlibBytes = static_cast<std::size_t>(rowsEnd - y) * filteredBytes;
            if (!stream.StartRows(runs.empty() && asLibpng ? 8 : MemoryLevelFor(zlibBytes))) return false;
            for (; y < rowsEnd; ++y) {
                if (!stream.AddRow(filteredRow(y))) return false;
            }
            if (!stream.EndRows(rowsEnd == height)) return false;
        }
        if (i == runs.size()) break;
        const auto [first, end] = runs[i];
        stream.AddRepeatedRows(static_cast<std::uint64_t>(end - first), end == height);
        y = end;
    }
    return true;
}

bool MakeRgbIdat(const Bitmap& picture, std::vector<std::uint8_t>& idat) {
    PngRowFilter filter(picture);
    return MakeIdat(picture, filter.FilteredBytes(), [&](int y) { return filter.FilterRow(y); }, true, idat);
}

// A palette row is not filtered, as libpng leaves it, unless it repeats the
// row above: filtered Up it is all zeros, which zlib matches at a glance.
// Indexes are packed from the high bits of each byte.
bool MakePaletteIdat(const Bitmap& picture, const IndexedPicture& indexed, int bits, std::vector<std::uint8_t>& idat) {
    const auto width = static_cast<std::size_t>(picture.Width());
    std::vector<std::uint8_t> row(1 + (width * static_cast<std::size_t>(bits) + 7) / 8, PngFilterNone);
    const int perByte = 8 / bits;
    const auto packRow = [&](int y) {
        if (y > 0 && SameRow(picture, y)) {
            std::fill(row.begin(), row.end(), 0);
            row[0] = PngFilterUp;
            return row.data();
        }
        row[0] = PngFilterNone;
        const std::uint8_t* indexes = indexed.Indexes.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* out = row.data() + 1;
        std::size_t x = 0;
        for (; x + static_cast<std::size_t>(perByte) <= width; x += static_cast<std::size_t>(perByte)) {
            unsigned byte = 0;
            for (int k = 0; k < perByte; ++k) byte = (byte << bits) | indexes[x + static_cast<std::size_t>(k)];
            *out++ = static_cast<std::uint8_t>(byte);
        }
        if (x < width) {
            unsigned byte = 0;
            int used = 0;
            for (; x < width; ++x, ++used) byte = (byte << bits) | indexes[x];
            *out = static_cast<std::uint8_t>(byte << (8 - used * bits));
        }
        return row.data();
    };
    return MakeIdat(picture, row.size(), packRow, false, idat);
}

}  // namespace

bool EncodePng(const Bitmap& picture, std::vector<std::uint8_t>& out) {
    return EncodePng(picture, out, DefaultPixelsPerMetre);
}

bool EncodePng(const Bitmap& picture, std::vector<std::uint8_t>& out, std::uint32_t pixelsPerMetre) {
    if (picture.Empty()) {
        return false;
    }
    const std::size_t start = out.size();
    try {
        std::vector<std::uint8_t> idat;
        PngSink sink{&out};
        if (MakeRgbIdat(picture, idat) && WritePngChunks(picture, PngLayout{}, &sink, &idat, pixelsPerMetre)) return true;
    } catch (const std::exception&) {
    }
    out.resize(start);
    return false;
}

bool EncodePngPalette(const Bitmap& picture, std::vector<std::uint8_t>& out, std::uint32_t pixelsPerMetre) {
    if (picture.Empty()) {
        return false;
    }
    const std::size_t start = out.size();
    try {
        IndexedPicture indexed;
        if (!IndexColours(picture, indexed)) return false;
        const int bits = PaletteBits(indexed.Colours.size(), {1, 2, 4, 8});
        std::vector<std::uint8_t> idat;
        PngSink sink{&out};
        const PngLayout layout{PNG_COLOR_TYPE_PALETTE, bits, &indexed.Colours};
        if (MakePaletteIdat(picture, indexed, bits, idat) && WritePngChunks(picture, layout, &sink, &idat, pixelsPerMetre)) {
            return true;
        }
    } catch (const std::exception&) {
    }
    out.resize(start);
    return false;
}

}  // namespace kestrova
