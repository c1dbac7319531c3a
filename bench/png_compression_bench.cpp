// The deflate step of a PNG on pictures whose rows do not end in one long
// run of repeated rows: zlib at libpng's settings and lower levels, with and
// without Z_RLE, and libdeflate's whole-buffer compressor, each on the
// same filtered rows. The counter "bytes" is the compressed size, to hold
// against libpng's defaults (zlib level 6, Z_FILTERED).
#include <libdeflate.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/image_writers.h"
#include "image/png_filter.h"
#include "service/label.h"

namespace kestrova {
namespace {

struct Picture {
    const char* Symbology;
    std::string Text;
    int CharSize = 0;
    int RotateAngle = 0;
    int Scale = 1;
};

// A QR Code of a given version, its modules 2 x 2 pixels.
Picture QrOfVersion(int version) {
    Picture picture{"qrcode", std::string(static_cast<std::size_t>(version) * 16, 'A'), 0, 0, 1};
    return picture;
}

Bitmap Draw(const Picture& wanted, int version) {
    auto label = std::make_unique<LabelState>();
    InitLabel(*label);
    ChooseSymbology(*label, wanted.Symbology);
    if (label->Named != nullptr) {
        label->Text = wanted.Text;
        if (version > 0) label->Options.Version = version;
    } else {
        CopyText(label->Workspace.CodedText, wanted.Text.c_str());
    }
    if (wanted.CharSize != 0) {
        // As --caption draws it: centred below bars 50 modules high, in a
        // bottom border band that holds the caption's cell.
        label->Workspace.CharSize = wanted.CharSize;
        label->Workspace.TextAlign = 0x09;
        label->Workspace.Height = 50;
        label->Workspace.BorderWidth = (wanted.CharSize + 3) / 2;
    }
    label->Workspace.RotateAngle = wanted.RotateAngle;
    EncodeLabel(*label, std::nullopt, SaveWhen::Drawn, wanted.Scale);
    return *label->Render.Picture();
}

std::vector<std::uint8_t> FilteredRows(const Bitmap& picture) {
    PngRowFilter filter(picture);
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = filter.FilterRow(y);
        rows.insert(rows.end(), row, row + filter.FilteredBytes());
    }
    return rows;
}

void Zlib(benchmark::State& state, const std::vector<std::uint8_t>& rows, int level, int strategy) {
    z_stream zlib{};
    deflateInit2(&zlib, level, Z_DEFLATED, -15, 8, strategy);

    std::vector<std::uint8_t> out(deflateBound(&zlib, rows.size()));
    std::size_t size = 0;
    for (auto _ : state) {
        deflateReset(&zlib);
        zlib.next_in = const_cast<Bytef*>(rows.data());
        zlib.avail_in = static_cast<uInt>(rows.size());
        zlib.next_out = out.data();
        zlib.avail_out = static_cast<uInt>(out.size());
        deflate(&zlib, Z_FINISH);
        size = out.size() - zlib.avail_out;
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&zlib);
    state.counters["bytes"] = static_cast<double>(size);
}

void Libdeflate(benchmark::State& state, const std::vector<std::uint8_t>& rows, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, rows.size()));
    std::size_t size = 0;
    for (auto _ : state) {
        size = libdeflate_deflate_compress(compressor, rows.data(), rows.size(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_compressor(compressor);
    state.counters["bytes"] = static_cast<double>(size);
}

// The whole writer: filtering, the deflate stream as it chooses it, the chunks.
void WholeWriter(benchmark::State& state, const Bitmap& picture) {
    std::vector<std::uint8_t> file;
    for (auto _ : state) {
        file.clear();
        benchmark::DoNotOptimize(EncodePng(picture, file));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}

void Register(const std::string& name, const Picture& wanted, int version = 0) {
    const auto* picture = new Bitmap(Draw(wanted, version));
    const auto* kept = new std::vector<std::uint8_t>(FilteredRows(*picture));
    benchmark::RegisterBenchmark((name + "/EncodePng").c_str(), [picture](benchmark::State& s) { WholeWriter(s, *picture); });
    benchmark::RegisterBenchmark((name + "/zlib6_filtered_libpng").c_str(),
                                 [kept](benchmark::State& s) { Zlib(s, *kept, 6, Z_FILTERED); });
    for (int level : {1, 3}) {
        benchmark::RegisterBenchmark((name + "/zlib" + std::to_string(level) + "_filtered").c_str(),
                                     [kept, level](benchmark::State& s) { Zlib(s, *kept, level, Z_FILTERED); });
    }
    benchmark::RegisterBenchmark((name + "/zlib6_default").c_str(),
                                 [kept](benchmark::State& s) { Zlib(s, *kept, 6, Z_DEFAULT_STRATEGY); });
    benchmark::RegisterBenchmark((name + "/zlib_rle").c_str(),
                                 [kept](benchmark::State& s) { Zlib(s, *kept, 6, Z_RLE); });
    for (int level : {1, 6, 7, 9, 12}) {
        benchmark::RegisterBenchmark((name + "/libdeflate" + std::to_string(level)).c_str(),
                                     [kept, level](benchmark::State& s) { Libdeflate(s, *kept, level); });
    }
}

const bool Registered = [] {
    // The plain label ends in a run of repeated rows: EncodePng writes our
    // own block for them, the rest take zlib alone.
    Register("Code128_Plain", {"code128", "ABC"});
    Register("Code16K", {"code16k", "Code16K 1234567890"});
    Register("IntelligentMail", {"usps-imb", "01234567094987654321"});
    Register("Code128_Captioned", {"code128", "ABC", 14});
    Register("Code128_Turned45", {"code128", "ABC", 0, 45});
    for (int version : {1, 10, 25, 40}) Register("QrCode_v" + std::to_string(version), QrOfVersion(version), version);
    return true;
}();

}  // namespace
}  // namespace kestrova
