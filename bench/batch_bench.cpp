// A batch of 100,000 labels as the command makes it: onto the pages of a
// label stock in one PDF, and for comparison as PNG files of their own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int Labels = 100000;

// A folder with the batch file, removed at the end.
struct Batch {
    Batch() {
        std::string name = (fs::temp_directory_path() / "kestrova-batch-bench-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) std::abort();
        folder = name;
        fs::create_directory(folder / "labels");
        std::ofstream csv(folder / "labels.csv");
        csv << "output,text\n";
        for (int line = 1; line <= Labels; ++line) csv << "labels/" << line << ".png,PARCEL-" << line << "\n";
    }
    ~Batch() { fs::remove_all(folder); }
    fs::path folder;
};

void Run(benchmark::State& state, const std::string& options) {
    const Batch batch;
    const std::string command = "cd '" + batch.folder.string() + "' && '" KESTROVA_COMMAND
                                "' --batch labels.csv --symbology code128 --white-space-width 10 " +
                                options + " 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("the batch failed");
    }
    state.SetItemsProcessed(state.iterations() * Labels);
    if (fs::exists(batch.folder / "sheet.pdf")) {
        state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(batch.folder / "sheet.pdf"));
    }
}

void BM_SheetsOf100000Labels(benchmark::State& state) {
    Run(state, "--module-width 0.254mm --dpi 300 --bar-height 12mm --sheet a4-3x8 --sheet-file sheet.pdf");
}
BENCHMARK(BM_SheetsOf100000Labels)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PngFilesOf100000Labels(benchmark::State& state) { Run(state, "--height 10"); }
BENCHMARK(BM_PngFilesOf100000Labels)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
