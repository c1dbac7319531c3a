// The matrix symbols: encoding alone, and a whole label to PNG in memory,
// each beside zxing-cpp's writer of the same symbol with libpng's defaults
// (its bit matrix to 8-bit grey pixels, then png_write_*), in the same run.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <png.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/label.h"
#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {
namespace {

const std::string WebAddress = "https://www.example.com/shop/item?id=4711";  // 40 characters

struct Symbol {
    const char* Name;
    ZXing::BarcodeFormat Format;
    int ZxingEccLevel;
    std::string Text;
};

const Symbol QrCode{"qrcode", ZXing::BarcodeFormat::QRCode, 4, WebAddress};
// A shipping label's payload of 200 characters.
const Symbol Pdf417{"pdf417", ZXing::BarcodeFormat::PDF417, -1,
                    "[)>\x1E" "01\x1D" "961Z12345678\x1DUPSN\x1D" "1Z2X3C\x1D" "0420\x1D" "1/1\x1D" "12.5\x1DY\x1D"
                    "1200 MAIN STREET SUITE 400\x1DSPRINGFIELD\x1DIL\x1D" "62704-0042\x1DKESTROVA LABELS INC\x1D"
                    "ATTN RECEIVING DOCK 7\x1DPO 4711-0815-2026\x1DREF ABCDEFGHIJKLMNOP 0123456789012\x1E\x04"};
// A pack of cheese sold by weight: GTIN, net weight and best-before date, and
// the same digits as a Code 128 label, to compare the time per module.
const Symbol DataBarExpanded{"databar-expanded", ZXing::BarcodeFormat::DataBarExpanded, -1,
                             "(01)98898765432106(3103)001750(15)261231"};
const Symbol Code128{"code128", ZXing::BarcodeFormat::Code128, -1, "0198898765432106310300175015261231"};
// A Digital Link of a GTIN, batch and expiry, beside the same URI as a plain QR Code.
const std::string DigitalLinkUri = "https://id.gs1.org/01/09506000134352/10/ABC123?17=261231";
const Symbol DigitalLinkQr{"gs1-dl-qrcode", ZXing::BarcodeFormat::QRCode, -1, DigitalLinkUri};
const Symbol PlainUriQr{"qrcode", ZXing::BarcodeFormat::QRCode, -1, DigitalLinkUri};
const Symbol DataMatrix{"datamatrix", ZXing::BarcodeFormat::DataMatrix, -1, "SN 4711-2026-KESTROVA1"};  // a 22-character serial number

// libpng with its defaults, to memory.
void WritePng(const std::uint8_t* grey, int width, int height, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, grey + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

void BM_Encode(benchmark::State& state, const Symbol& symbol) {
    auto ws = std::make_unique<Workspace>();
    ModuleGrid grid;
    SymbolOptions options;
    const SymbologyEntry* entry = FindSymbologyByName(symbol.Name);
    for (auto _ : state) {
        ResetWorkspace(*ws);
        benchmark::DoNotOptimize(entry->EncodeMatrix(*ws, {symbol.Text, options}, grid));
    }
    state.counters["modules"] = grid.Columns;
}

void BM_LabelToPng(benchmark::State& state, const Symbol& symbol) {
    auto label = std::make_unique<LabelState>();
    std::vector<std::uint8_t> png;
    double columns = 0;
    for (auto _ : state) {
        InitLabel(*label);
        ChooseSymbology(*label, symbol.Name);
        label->Text = symbol.Text;
        // A numbered symbology takes its text from the Workspace.
        if (label->Named == nullptr) StoreAnsi(*Utf16FromUtf8(symbol.Text), label->Workspace.CodedText, TextCapacity);
        const EncodeReport report = EncodeLabel(*label, std::nullopt, SaveWhen::Drawn);
        columns = report.View.Columns;
        png.clear();
        benchmark::DoNotOptimize(PictureBytes(report, FormatPng, 0, png));
    }
    state.counters["bytes"] = static_cast<double>(png.size());
    state.counters["width"] = label->Render.Picture()->Width();
    // The time of one module column, to compare symbologies of other widths.
    state.counters["per_module"] =
        benchmark::Counter(columns, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same symbol at the same size through zxing-cpp's writer and libpng.
void BM_ZxingToPng(benchmark::State& state, const Symbol& symbol) {
    auto label = std::make_unique<LabelState>();
    InitLabel(*label);
    ChooseSymbology(*label, symbol.Name);
    label->Text = symbol.Text;
    EncodeLabel(*label, std::nullopt, SaveWhen::Drawn);
    const int width = label->Render.Picture()->Width(), height = label->Render.Picture()->Height();
    std::vector<std::uint8_t> png;
    for (auto _ : state) {
        const ZXing::BitMatrix matrix =
            ZXing::MultiFormatWriter(symbol.Format).setEccLevel(symbol.ZxingEccLevel).setMargin(8).encode(symbol.Text, width, height);
        const ZXing::Matrix<std::uint8_t> pixels = ZXing::ToMatrix<std::uint8_t>(matrix);
        png.clear();
        WritePng(pixels.data(), pixels.width(), pixels.height(), png);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(png.size());
}

BENCHMARK_CAPTURE(BM_Encode, QrCode_WebAddress_M, QrCode);
BENCHMARK_CAPTURE(BM_LabelToPng, QrCode_WebAddress_M, QrCode);
BENCHMARK_CAPTURE(BM_ZxingToPng, QrCode_WebAddress_M, QrCode);
BENCHMARK_CAPTURE(BM_Encode, DataBarExpanded_WeighedCheese, DataBarExpanded);
BENCHMARK_CAPTURE(BM_LabelToPng, DataBarExpanded_WeighedCheese, DataBarExpanded);
BENCHMARK_CAPTURE(BM_LabelToPng, Code128_WeighedCheese, Code128);
BENCHMARK_CAPTURE(BM_LabelToPng, DigitalLink_QrCode, DigitalLinkQr);
BENCHMARK_CAPTURE(BM_LabelToPng, DigitalLink_SameUriAsPlainQrCode, PlainUriQr);
BENCHMARK_CAPTURE(BM_Encode, Pdf417_ShippingLabel, Pdf417);
BENCHMARK_CAPTURE(BM_LabelToPng, Pdf417_ShippingLabel, Pdf417);
BENCHMARK_CAPTURE(BM_ZxingToPng, Pdf417_ShippingLabel, Pdf417);
BENCHMARK_CAPTURE(BM_Encode, DataMatrix_Serial, DataMatrix);
BENCHMARK_CAPTURE(BM_LabelToPng, DataMatrix_Serial, DataMatrix);
BENCHMARK_CAPTURE(BM_ZxingToPng, DataMatrix_Serial, DataMatrix);

}  // namespace
}  // namespace kestrova
