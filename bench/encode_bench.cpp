// Encoding alone, one representative text per family: the dispatcher, the
// checks and the rows, on a Workspace of the benchmark's own.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/workspace.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {
namespace {

struct Sample {
    const char* name;
    int symbology;
    const char* text;
};

constexpr Sample Samples[] = {
    {"Code128/ABC", 20, "ABC"},
    {"Code128/Mixed", 20, "KESTROVA-128 0123456789"},
    {"Code16K", 23, "Code16K 1234567890"},
    {"Ean13", 13, "123456789012"},
    {"UpcE", 37, "0123456"},
    {"Isbn", 69, "9780306406157+12345"},
    {"Code39", 8, "CODE39-123"},
    {"Code39FullAscii", 9, "Code 39 full"},
    {"Code93", 25, "Code93 abc"},
    {"Code11", 1, "123-45"},
    {"Interleaved2of5", 3, "1234567890"},
    {"Itf14", 72, "1540014128876"},
    {"Matrix2of5", 2, "0123456789"},
    {"Codabar", 18, "A1234B"},
    {"Plessey", 86, "12345ABC"},
    {"MsiMod1010", 102, "1234567"},
    {"Telepen", 32, "Telepen"},
    {"Pharmacode", 51, "1234"},
    {"PharmacodeTwoTrack", 53, "64570080"},
    {"Flattermarken", 28, "1234"},
    {"Fim", 49, "A"},
    {"Postnet", 40, "12345"},
    {"AustraliaPost", 63, "39987520"},
    {"Rm4scc", 70, "SN34RD1A"},
    {"IntelligentMail", 85, "01234567094987654321"},
};

// Each iteration starts from a reset record, as a host's call does.
void BM_Encode(benchmark::State& state, const Sample& sample) {
    auto ws = std::make_unique<Workspace>();
    int result = 0;
    for (auto _ : state) {
        ResetWorkspace(*ws);
        ws->Symbology = sample.symbology;
        CopyText(ws->CodedText, sample.text);
        result = EncodeSymbol(*ws, ws->CodedText);
        benchmark::DoNotOptimize(ws->EncodedData[0][0]);
    }
    if (result >= ResultBadLength) state.SkipWithError(ws->ErrorText);
}

// The reset alone, which every iteration above includes.
void BM_ResetWorkspace(benchmark::State& state) {
    auto ws = std::make_unique<Workspace>();
    for (auto _ : state) {
        ResetWorkspace(*ws);
        benchmark::DoNotOptimize(ws->Symbology);
    }
}
BENCHMARK(BM_ResetWorkspace);

[[maybe_unused]] const bool Registered = [] {
    for (const Sample& sample : Samples) {
        benchmark::RegisterBenchmark((std::string("BM_Encode/") + sample.name).c_str(), BM_Encode, sample);
    }
    return true;
}();

}  // namespace
}  // namespace kestrova
