// 8-bit RGB PNG: libpng writes the signature and the chunks (IHDR, bKGD,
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
#include <vector>

#include "image/image_writers.h"

namespace kestrova {

namespace {

enum Filter : std::uint8_t { FilterNone, FilterSub, FilterUp, FilterAverage, FilterPaeth };
constexpr int BytesPerPixel = 3;

// Bits of a deflate stream, least significant bit first.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void Put(std::uint32_t value, int count) {
        bits_ |= std::uint64_t{value} << count_;
        count_ += count;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }

    void PadToByte() {
        if (count_ > 0) Put(0, 8 - count_);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// Huffman code lengths for the used symbols (frequency above 0), no longer
// than maxBits. A single used symbol gets a partner so that the code is
// complete, as inflaters require for every alphabet but the distances.
template <std::size_t N>
std::array<int, N> HuffmanLengths(std::array<std::uint64_t, N> frequency, int maxBits) {
    std::array<int, N> lengths{};
    for (;;) {
        std::vector<std::size_t> used;
        for (std::size_t s = 0; s < N; ++s) {
            if (frequency[s] > 0) used.push_back(s);
        }
        if (used.size() == 1) {
            const std::size_t partner = used[0] == 0 ? 1 : 0;
            frequency[partner] = 1;
            used.push_back(partner);
        }
        // Plain Huffman merging over a handful of symbols: each node keeps the
        // symbols beneath it, whose lengths grow by one at every merge.
        struct Node {
            std::uint64_t weight;
            std::vector<std::size_t> symbols;
        };
        std::vector<Node> nodes;
        for (std::size_t s : used) nodes.push_back({frequency[s], {s}});
        lengths.fill(0);
        while (nodes.size() > 1) {
            std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.weight > b.weight; });
            Node low = std::move(nodes.back());
            nodes.pop_back();
            Node& other = nodes.back();
            for (std::size_t s : low.symbols) ++lengths[s];
            for (std::size_t s : other.symbols) ++lengths[s];
            other.weight += low.weight;
            other.symbols.insert(other.symbols.end(), low.symbols.begin(), low.symbols.end());
        }
        if (*std::max_element(lengths.begin(), lengths.end()) <= maxBits) return lengths;
        // Too deep: flatten the frequencies and build again.
        for (std::uint64_t& f : frequency) {
            if (f > 0) f = (f + 1) / 2;
        }
    }
}

// Canonical codes for the lengths, bit-reversed for least-significant-first
// writing.
template <std::size_t N>
std::array<std::uint32_t, N> CanonicalCodes(const std::array<int, N>& lengths) {
    std::array<int, 16> count{};
    for (int length : lengths) ++count[length];
    count[0] = 0;
    std::array<std::uint32_t, 16> next{};
    std::uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::array<std::uint32_t, N> codes{};
    for (std::size_t s = 0; s < N; ++s) {
        const int length = lengths[s];
        if (length == 0) continue;
        std::uint32_t value = next[length]++;
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i, value >>= 1) reversed = (reversed << 1) | (value & 1);
        codes[s] = reversed;
    }
    return codes;
}

// Deflate length symbols: base length and extra bits of codes 257 to 285.
constexpr std::array<int, 29> LengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> LengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int EndOfBlock = 256;
constexpr int MaxMatch = 258;

int LengthSymbol(int length) {
    int code = 28;
    while (LengthBase[static_cast<std::size_t>(code)] > length) --code;
    return code;
}

// One symbol of the run block: a literal byte or a match at distance 1.
struct RunSymbol {
    int symbol;  // 0 to 255 literal, 257 to 285 length
    int extraBits;
    std::uint32_t extraValue;
};

// The symbols of one row of the run: the Up filter byte, then rowBytes zero
// bytes, the first as a literal and the rest copied from the byte before.
std::vector<RunSymbol> RunRowSymbols(std::size_t rowBytes) {
    std::vector<RunSymbol> symbols = {{FilterUp, 0, 0}, {0, 0, 0}};
    std::size_t left = rowBytes - 1;
    while (left >= 3) {
        std::size_t length = std::min<std::size_t>(left, MaxMatch);
        // Never leave one or two bytes, which no match can carry.
        if (left - length > 0 && left - length < 3) length = left - 3;
        const int code = LengthSymbol(static_cast<int>(length));
        symbols.push_back({257 + code, LengthExtra[static_cast<std::size_t>(code)],
                           static_cast<std::uint32_t>(length - LengthBase[static_cast<std::size_t>(code)])});
        left -= length;
    }
    for (; left > 0; --left) symbols.push_back({0, 0, 0});
    return symbols;
}

constexpr std::array<int, 19> CodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int FixedLength(int symbol) {
    if (symbol < 144) return 8;
    if (symbol < 256) return 9;
    if (symbol < 280) return 7;
    return 8;
}

// A deflate block of rowCount rows equal to the row above, each filtered Up.
void WriteRunBlock(BitWriter& bits, std::size_t rowBytes, std::uint64_t rowCount, bool final) {
    const std::vector<RunSymbol> row = RunRowSymbols(rowBytes);
    std::array<std::uint64_t, 288> frequency{};
    std::uint64_t matchesPerRow = 0;
    for (const RunSymbol& s : row) {
        frequency[static_cast<std::size_t>(s.symbol)] += rowCount;
        if (s.symbol > EndOfBlock) ++matchesPerRow;
    }
    frequency[EndOfBlock] = 1;

    const auto litLengths = HuffmanLengths(frequency, 15);
    int lastLiteral = 285;
    while (litLengths[static_cast<std::size_t>(lastLiteral)] == 0) --lastLiteral;

    // Code lengths of the literal/length alphabet and of the one distance
    // code, zero runs folded into codes 17 and 18.
    std::vector<int> sequence(litLengths.begin(), litLengths.begin() + lastLiteral + 1);
    sequence.push_back(1);
    struct LengthCode {
        int symbol;
        int extraBits;
        int extraValue;
    };
    std::vector<LengthCode> lengthCodes;
    for (std::size_t i = 0; i < sequence.size();) {
        std::size_t run = 1;
        while (sequence[i] == 0 && i + run < sequence.size() && sequence[i + run] == 0 && run < 138) ++run;
        if (sequence[i] == 0 && run >= 11) {
            lengthCodes.push_back({18, 7, static_cast<int>(run - 11)});
        } else if (sequence[i] == 0 && run >= 3) {
            lengthCodes.push_back({17, 3, static_cast<int>(run - 3)});
        } else {
            run = 1;
            lengthCodes.push_back({sequence[i], 0, 0});
        }
        i += run;
    }
    std::array<std::uint64_t, 19> lengthFrequency{};
    for (const LengthCode& c : lengthCodes) ++lengthFrequency[static_cast<std::size_t>(c.symbol)];
    const auto codeLengthLengths = HuffmanLengths(lengthFrequency, 7);
    int codeLengthCount = 19;
    while (codeLengthCount > 4 && codeLengthLengths[static_cast<std::size_t>(CodeLengthOrder[codeLengthCount - 1])] == 0)
        --codeLengthCount;

    // Choose the cheaper of this dynamic code and the fixed one.
    std::uint64_t dynamicBits = 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(codeLengthCount);
    for (const LengthCode& c : lengthCodes) {
        dynamicBits += static_cast<std::uint64_t>(codeLengthLengths[static_cast<std::size_t>(c.symbol)] + c.extraBits);
    }
    std::uint64_t fixedBits = static_cast<std::uint64_t>(FixedLength(EndOfBlock));
    for (std::size_t s = 0; s < frequency.size(); ++s) {
        dynamicBits += frequency[s] * static_cast<std::uint64_t>(litLengths[s]);
        fixedBits += frequency[s] * static_cast<std::uint64_t>(FixedLength(static_cast<int>(s)));
    }
    dynamicBits += rowCount * matchesPerRow;  // the one distance code, one bit
    fixedBits += rowCount * matchesPerRow * 5;

    std::array<int, 288> lengths{};
    std::array<std::uint32_t, 288> codes{};
    int distanceBits = 0;
    bits.Put(final ? 1 : 0, 1);
    if (dynamicBits < fixedBits) {
        bits.Put(2, 2);
        bits.Put(static_cast<std::uint32_t>(lastLiteral + 1 - 257), 5);
        bits.Put(0, 5);  // one distance code
        bits.Put(static_cast<std::uint32_t>(codeLengthCount - 4), 4);
        for (int i = 0; i < codeLengthCount; ++i) {
            bits.Put(static_cast<std::uint32_t>(codeLengthLengths[static_cast<std::size_t>(CodeLengthOrder[i])]), 3);
        }
        const auto codeLengthCodes = CanonicalCodes(codeLengthLengths);
        for (const LengthCode& c : lengthCodes) {
            const auto s = static_cast<std::size_t>(c.symbol);
            bits.Put(codeLengthCodes[s], codeLengthLengths[s]);
            if (c.extraBits > 0) bits.Put(static_cast<std::uint32_t>(c.extraValue), c.extraBits);
        }
        lengths = litLengths;
        codes = CanonicalCodes(lengths);
        distanceBits = 1;  // the distance code 0, alone, is the one-bit code 0
    } else {
        bits.Put(1, 2);
        for (std::size_t s = 0; s < lengths.size(); ++s) lengths[s] = FixedLength(static_cast<int>(s));
        codes = CanonicalCodes(lengths);
        distanceBits = 5;  // fixed distance code 0 is five zero bits
    }
    for (std::uint64_t r = 0; r < rowCount; ++r) {
        for (const RunSymbol& s : row) {
            const auto symbol = static_cast<std::size_t>(s.symbol);
            bits.Put(codes[symbol], lengths[symbol]);
            if (s.symbol > EndOfBlock) {
                if (s.extraBits > 0) bits.Put(s.extraValue, s.extraBits);
                bits.Put(0, distanceBits);
            }
        }
    }
    bits.Put(codes[EndOfBlock], lengths[EndOfBlock]);
}

// libpng's adaptive choice: the filter whose output has the smallest sum of
// bytes taken as signed magnitudes, the earlier filter winning a tie.
std::uint64_t SignedSum(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// libpng leaves out the filters that look at the row above in a picture of
// one row, and those that look to the left in a picture one pixel wide.
struct FilterChoice {
    bool left;
    bool above;
    FilterChoice(int width, int height) : left(width > 1), above(height > 1) {}
};

// Writes the best filtered form of row into out: the filter byte, then the
// filtered bytes. prior is the row above, all zero for the first row.
void FilterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t count, FilterChoice choice,
               std::uint8_t* trial, std::uint8_t* out) {
    out[0] = FilterNone;
    std::memcpy(out + 1, row, count);
    std::uint64_t best = SignedSum(row, count);
    const auto consider = [&](Filter filter, auto predict) {
        for (std::size_t i = 0; i < count; ++i) {
            const int a = i >= BytesPerPixel ? row[i - BytesPerPixel] : 0;
            const int c = i >= BytesPerPixel ? prior[i - BytesPerPixel] : 0;
            trial[i] = static_cast<std::uint8_t>(row[i] - predict(a, prior[i], c));
        }
        const std::uint64_t sum = SignedSum(trial, count);
        if (sum < best) {
            best = sum;
            out[0] = filter;
            std::memcpy(out + 1, trial, count);
        }
    };
    if (choice.left) consider(FilterSub, [](int a, int, int) { return a; });
    if (choice.above) consider(FilterUp, [](int, int b, int) { return b; });
    if (choice.left && choice.above) {
        consider(FilterAverage, [](int a, int b, int) { return (a + b) >> 1; });
        consider(FilterPaeth, PaethPredictor);
    }
}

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

// libpng's memory level 8 wherever zlib sees much of the picture, so that it
// compresses exactly as libpng would; a smaller one for the few rows ahead of
// a closing run, which it then still takes in one block, at a fraction of
// the state to reset.
int MemoryLevelFor(std::size_t zlibBytes) {
    int level = 1;
    while (level < 8 && (std::size_t{1} << (level + 6)) < zlibBytes) ++level;
    return level;
}

z_stream* FreshDeflater(int memoryLevel) {
    thread_local std::array<ThreadDeflater, 9> deflaters;
    ThreadDeflater& deflater = deflaters[static_cast<std::size_t>(memoryLevel)];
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
    std::vector<std::uint8_t> bytes;
};

class IdatStream {
public:
    IdatStream(std::size_t filteredRowBytes, std::vector<std::uint8_t>& out)
        : rowBytes_(filteredRowBytes), out_(out) {}

    bool Start(int memoryLevel) {
        zlib_ = FreshDeflater(memoryLevel);
        if (zlib_ == nullptr) return false;
        out_.push_back(0x78);  // deflate, 32 KiB window
        out_.push_back(0x9C);  // default level; (0x78 * 256 + 0x9C) % 31 == 0
        return true;
    }

    // One filtered row, through zlib.
    bool AddRow(const std::uint8_t* filtered) {
        adler_ = static_cast<std::uint32_t>(adler32(adler_, filtered, static_cast<uInt>(rowBytes_)));
        return Deflate(filtered, rowBytes_, Z_NO_FLUSH);
    }

    // Ends the stream after the rows given so far.
    bool Finish() { return Deflate(nullptr, 0, Z_FINISH) && PutAdler(); }

    // Ends the stream with count more rows, each equal to the row before.
    bool FinishWithRepeatedRows(std::uint64_t count) {
        // A sync flush leaves zlib's output at a byte boundary for our block.
        if (!Deflate(nullptr, 0, Z_SYNC_FLUSH)) return false;
        // The block depends only on the row length and the count, which a
        // batch of labels of one size shares: the last one made is kept.
        thread_local RunBlockCache cache;
        if (cache.rowBytes != rowBytes_ || cache.rowCount != count || cache.bytes.empty()) {
            cache.bytes.clear();
            BitWriter bits(cache.bytes);
            WriteRunBlock(bits, rowBytes_ - 1, count, true);
            bits.PadToByte();
            cache.rowBytes = rowBytes_;
            cache.rowCount = count;
        }
        out_.insert(out_.end(), cache.bytes.begin(), cache.bytes.end());
        adler_ = AdlerOfRepeatedRows(adler_, count);
        return PutAdler();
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
        row[0] = FilterUp;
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

// Every libpng call, and so every long jump, stays inside this function; it
// holds no object with a destructor.
bool WritePngChunks(const Bitmap& picture, PngSink* sink, const std::vector<std::uint8_t>* idat,
                    png_uint_32 pixelsPerMetre) {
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_16 background{};
    background.red = 255;
    background.green = 255;
    background.blue = 255;
    png_set_bKGD(png, info, &background);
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

void ToRgb(const Colour* pixels, int width, std::uint8_t* rgb) {
    for (int x = 0; x < width; ++x, rgb += 3) {
        const Colour colour = pixels[x];
        rgb[0] = RedOf(colour);
        rgb[1] = GreenOf(colour);
        rgb[2] = BlueOf(colour);
    }
}

// A picture ending in fewer repeated rows than this is left to zlib alone:
// our block would save it no time worth its bytes.
constexpr std::size_t MinRunBlockBytes = 16384;

bool SameRow(const Bitmap& picture, int y) {
    return std::memcmp(picture.Row(y), picture.Row(y - 1), sizeof(Colour) * static_cast<std::size_t>(picture.Width())) == 0;
}

bool MakeIdat(const Bitmap& picture, std::vector<std::uint8_t>& idat) {
    const int width = picture.Width();
    const int height = picture.Height();
    const std::size_t rowBytes = BytesPerPixel * static_cast<std::size_t>(width);

    // Rows from runStart on repeat the row above them.
    int runStart = height;
    while (runStart > 1 && SameRow(picture, runStart - 1)) --runStart;
    const auto runRows = static_cast<std::uint64_t>(height - runStart);
    const bool runBlock = runRows * (rowBytes + 1) >= MinRunBlockBytes;
    const int zlibRows = runBlock ? runStart : height;

    FilterChoice filters{width, height};
    std::vector<std::uint8_t> row(rowBytes), prior(rowBytes, 0), trial(rowBytes), filtered(rowBytes + 1);
    IdatStream stream(rowBytes + 1, idat);
    const std::size_t zlibBytes = static_cast<std::size_t>(zlibRows) * (rowBytes + 1);
    if (!stream.Start(runBlock ? MemoryLevelFor(zlibBytes) : 8)) return false;
    for (int y = 0; y < zlibRows; ++y) {
        if (y > 0 && SameRow(picture, y)) {
            // Up gives all zeros, which the adaptive choice takes unless None
            // gives zeros as well.
            const bool allZero = std::all_of(prior.begin(), prior.end(), [](std::uint8_t b) { return b == 0; });
            filtered[0] = allZero ? FilterNone : FilterUp;
            std::fill(filtered.begin() + 1, filtered.end(), 0);
        } else {
            ToRgb(picture.Row(y), width, row.data());
            FilterRow(row.data(), prior.data(), rowBytes, filters, trial.data(), filtered.data());
            std::swap(row, prior);
        }
        if (!stream.AddRow(filtered.data())) return false;
    }
    return runBlock ? stream.FinishWithRepeatedRows(runRows) : stream.Finish();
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
        if (MakeIdat(picture, idat) && WritePngChunks(picture, &sink, &idat, pixelsPerMetre)) return true;
    } catch (const std::exception&) {
    }
    out.resize(start);
    return false;
}

}  // namespace kestrova
