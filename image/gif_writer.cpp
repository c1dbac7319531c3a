// GIF89a of a 24-bit picture: a mosaic of tiles of at most 17 x 15 pixels,
// each an image with its own 256-entry colour table, so no colour is lost;
// and of a picture of at most 256 colours, one image on a global table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "image/gif_lzw.h"
#include "image/image_writers.h"
#include "image/palette.h"

namespace kestrova {

namespace {

constexpr int TileWidth = 17;
constexpr int TileHeight = 15;
constexpr int TableEntries = 256;

constexpr int TileCodeSize = 8;
constexpr std::uint32_t CodeLimit = 4096;  // 12-bit codes
constexpr int MaxCodeWidth = 12;
constexpr std::uint8_t MaxSubBlock = 254;

void Put16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Packs codes least significant bit first into length-prefixed sub-blocks.
class CodePacker {
public:
    explicit CodePacker(std::vector<std::uint8_t>& out) : out_(out) {}

    void Put(std::uint32_t code, int width) {
        bits_ |= code << count_;
        count_ += width;
        while (count_ >= 8) {
            PutByte(static_cast<std::uint8_t>(bits_ & 0xFF));
            bits_ >>= 8;
            count_ -= 8;
        }
    }

    // Flushes the last partial byte and writes the block terminator.
    void Finish() {
        if (count_ > 0) {
            PutByte(static_cast<std::uint8_t>(bits_ & 0xFF));
        }
        out_.push_back(0);
    }

private:
    // A sub-block is opened only when a byte arrives, so no empty sub-block
    // (which would read as the terminator) is ever written.
    void PutByte(std::uint8_t byte) {
        if (!open_ || out_[length_] == MaxSubBlock) {
            length_ = out_.size();
            out_.push_back(0);
            open_ = true;
        }
        out_.push_back(byte);
        ++out_[length_];
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
    bool open_ = false;
    std::size_t length_ = 0;
};

// The string table as an open-addressed hash from (prefix code, next index)
// to code. A slot holds key << 12 | code; codes are at least 258, so 0 marks
// an empty slot.
class StringTable {
public:
    explicit StringTable(std::size_t maxEntries) {
        int bits = 8;
        while ((std::size_t{1} << bits) < 2 * maxEntries) {
            ++bits;
        }
        slots_.assign(std::size_t{1} << bits, 0);
        shift_ = 32 - bits;
        mask_ = slots_.size() - 1;
    }

    void Clear() { std::fill(slots_.begin(), slots_.end(), 0); }

    // The slot of key: the one that holds it, or the empty one to put it in.
    std::size_t Find(std::uint32_t key) const {
        std::size_t slot = (key * 0x9E3779B1u) >> shift_;
        while (slots_[slot] != 0 && (slots_[slot] >> 12) != key) {
            slot = (slot + 1) & mask_;
        }
        return slot;
    }

    bool Holds(std::size_t slot) const { return slots_[slot] != 0; }
    std::uint32_t Code(std::size_t slot) const { return slots_[slot] & 0xFFF; }
    void Put(std::size_t slot, std::uint32_t key, std::uint32_t code) { slots_[slot] = (key << 12) | code; }

private:
    std::vector<std::uint32_t> slots_;
    int shift_ = 0;
    std::size_t mask_ = 0;
};

// The colour table index of every tile pixel: the first table entry with
// exactly its colour. Entry 0 is black; entry 1 + 17 * row + column follows
// the tile in reading order, so the first entry is the first pixel met.
class TileIndexer {
public:
    std::uint8_t Index(Colour colour, std::uint8_t entry) {
        if (colour == 0) {
            return 0;
        }
        std::size_t slot = (colour * 0x9E3779B1u) >> (32 - SlotBits);
        while (colours_[slot] != 0 && colours_[slot] != colour) {
            slot = (slot + 1) & (Slots - 1);
        }
        if (colours_[slot] == 0) {
            colours_[slot] = colour;
            entries_[slot] = entry;
        }
        return entries_[slot];
    }

    void Reset() { colours_.fill(0); }

private:
    static constexpr int SlotBits = 9;
    static constexpr std::size_t Slots = std::size_t{1} << SlotBits;
    std::array<Colour, Slots> colours_{};
    std::array<std::uint8_t, Slots> entries_{};
};

void AppendTileHeader(int x0, int y0, int width, int height, std::vector<std::uint8_t>& out) {
    // Graphic control extension: disposal 0, no transparency, no delay.
    const std::uint8_t control[] = {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00};
    out.insert(out.end(), std::begin(control), std::end(control));

    // Image descriptor with a local table of 256 entries, not interlaced.
    out.push_back(0x2C);
    Put16(out, x0);
    Put16(out, y0);
    Put16(out, width);
    Put16(out, height);
    out.push_back(0x87);
}

// The local colour table and the image data of a tile.
void AppendTileBody(const Bitmap& picture, int x0, int y0, int width, int height, TileIndexer& indexer,
                    std::vector<std::uint8_t>& out) {
    std::array<std::uint8_t, 3 * TableEntries> table{};
    std::array<std::uint8_t, TileWidth * TileHeight> indexes{};
    indexer.Reset();
    std::size_t count = 0;
    for (int i = 0; i < height; ++i) {
        const Colour* row = picture.Row(y0 + i) + x0;
        for (int j = 0; j < width; ++j) {
            const int entry = 1 + TileWidth * i + j;
            table[3 * entry] = RedOf(row[j]);
            table[3 * entry + 1] = GreenOf(row[j]);
            table[3 * entry + 2] = BlueOf(row[j]);
            indexes[count++] = indexer.Index(row[j], static_cast<std::uint8_t>(entry));
        }
    }
    out.insert(out.end(), table.begin(), table.end());
    AppendGifImageData(indexes.data(), count, out);
}

// True when the tile holds the same pixels as the full-height tile above it,
// as the tiles of a linear symbol's bars mostly do.
bool SameAsTileAbove(const Bitmap& picture, int x0, int y0, int width, int height) {
    if (y0 < TileHeight) return false;
    for (int i = 0; i < height; ++i) {
        if (std::memcmp(picture.Row(y0 + i) + x0, picture.Row(y0 - TileHeight + i) + x0,
                        sizeof(Colour) * static_cast<std::size_t>(width)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

void AppendGifImageData(const std::uint8_t* indexes, std::size_t count, std::vector<std::uint8_t>& out) {
    AppendGifImageData(indexes, count, TileCodeSize, out);
}

void AppendGifImageData(const std::uint8_t* indexes, std::size_t count, int minCodeSize,
                        std::vector<std::uint8_t>& out) {
    const std::uint32_t clearCode = 1u << minCodeSize;
    const std::uint32_t endCode = clearCode + 1;
    const std::uint32_t firstFreeCode = clearCode + 2;
    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    CodePacker packer(out);
    int width = minCodeSize + 1;
    packer.Put(clearCode, width);
    if (count == 0) {
        packer.Put(endCode, width);
        packer.Finish();
        return;
    }

    StringTable table(std::min<std::size_t>(count, CodeLimit - firstFreeCode));
    std::uint32_t next = firstFreeCode;
    std::uint32_t prefix = indexes[0];
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t key = (prefix << 8) | indexes[i];
        const std::size_t slot = table.Find(key);
        if (table.Holds(slot)) {
            prefix = table.Code(slot);
            continue;
        }
        packer.Put(prefix, width);
        table.Put(slot, key, next);
        ++next;
        // The next code may name the entry just made, so once that entry
        // needs one more bit every code after it does; at 4096 entries the
        // table is full and starts again after a clear code.
        if (next == CodeLimit) {
            packer.Put(clearCode, width);
            table.Clear();
            next = firstFreeCode;
            width = minCodeSize + 1;
        } else if (next > (1u << width)) {
            ++width;
        }
        prefix = indexes[i];
    }
    packer.Put(prefix, width);
    // The decoder counts an entry for the last code too, before it reads
    // the end code, and widens for it as for any other.
    ++next;
    if (next > (1u << width) && width < MaxCodeWidth) {
        ++width;
    }
    packer.Put(endCode, width);
    packer.Finish();
}

bool EncodeGif(const Bitmap& picture, std::vector<std::uint8_t>& out) {
    const int width = picture.Width();
    const int height = picture.Height();
    if (picture.Empty() || width > 0xFFFF || height > 0xFFFF) {
        return false;
    }
    const std::size_t start = out.size();
    try {
        const char header[] = "GIF89a";
        out.insert(out.end(), header, header + 6);
        // Logical screen descriptor: no global colour table.
        Put16(out, width);
        Put16(out, height);
        out.push_back(0x11);
        out.push_back(0);  // background colour index
        out.push_back(0);  // pixel aspect ratio

        TileIndexer indexer;
        // Where the body of the tile above each column of tiles lies in out:
        // a tile with the same pixels gets a copy of it.
        struct Body {
            std::size_t at = 0;
            std::size_t size = 0;
        };
        std::vector<Body> above(static_cast<std::size_t>((width + TileWidth - 1) / TileWidth));
        for (int y0 = 0; y0 < height; y0 += TileHeight) {
            for (int x0 = 0; x0 < width; x0 += TileWidth) {
                const int tileWidth = std::min(TileWidth, width - x0);
                const int tileHeight = std::min(TileHeight, height - y0);
                Body& body = above[static_cast<std::size_t>(x0 / TileWidth)];
                AppendTileHeader(x0, y0, tileWidth, tileHeight, out);
                if (tileHeight == TileHeight && SameAsTileAbove(picture, x0, y0, tileWidth, tileHeight)) {
                    const std::size_t at = out.size();
                    out.resize(at + body.size);
                    std::memcpy(out.data() + at, out.data() + body.at, body.size);
                    body.at = at;
                    continue;
                }
                body.at = out.size();
                AppendTileBody(picture, x0, y0, tileWidth, tileHeight, indexer, out);
                body.size = out.size() - body.at;
            }
        }
        out.push_back(0x3B);
    } catch (const std::bad_alloc&) {
        out.resize(start);
        return false;
    }
    return true;
}

bool EncodeGifPalette(const Bitmap& picture, std::vector<std::uint8_t>& out) {
    const int width = picture.Width();
    const int height = picture.Height();
    if (picture.Empty() || width > 0xFFFF || height > 0xFFFF) return false;
    const std::size_t start = out.size();
    try {
        IndexedPicture indexed;
        if (!IndexColours(picture, indexed)) return false;
        const std::vector<Colour>& colours = indexed.Colours;
        // A table of 2, 16 or 256 entries, as few bits per pixel as hold them.
        const int bits = PaletteBits(colours.size(), {1, 4, 8});
        const std::size_t entries = std::size_t{1} << bits;
        const char header[] = "GIF89a";
        out.insert(out.end(), header, header + 6);
        Put16(out, width);
        Put16(out, height);
        out.push_back(static_cast<std::uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
        out.push_back(0);  // background colour index
        out.push_back(0);  // pixel aspect ratio
        for (std::size_t i = 0; i < entries; ++i) {
            const Colour colour = i < colours.size() ? colours[i] : 0;
            out.insert(out.end(), {RedOf(colour), GreenOf(colour), BlueOf(colour)});
        }
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00});
        out.push_back(0x2C);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, width);
        Put16(out, height);
        out.push_back(0x00);  // no local table, not interlaced
        AppendGifImageData(indexed.Indexes.data(), indexed.Indexes.size(), std::max(2, bits), out);
        out.push_back(0x3B);
    } catch (const std::bad_alloc&) {
        out.resize(start);
        return false;
    }
    return true;
}

}  // namespace kestrova
