// A label end to end as a host asks for it: the properties, Encode2File and
// the file on disk. Files go to a memory-backed folder under new names, so
// that the file system's cost of replacing a file does not hide the rest.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "service/encode_service.h"

namespace kestrova {
namespace {

std::filesystem::path ScratchFolder() {
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::filesystem::path folder = base / ("kestrova-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

void BM_Encode2File(benchmark::State& state, int symbology, const char* text, const char* extension) {
    const std::filesystem::path folder = ScratchFolder();
    EncodeService service;
    const std::u16string coded = Wide(text);
    std::int32_t written = 0;
    long long label = 0;
    for (auto _ : state) {
        service.InitWorkspace();
        service.put_Symbology(static_cast<std::int16_t>(symbology));
        service.put_CodedText(coded);
        const std::u16string name = Wide((folder / ("label" + std::to_string(label++) + extension)).string());
        written = service.Encode2File(name);
        service.FreeWorkspace();
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(folder);
    if (written != 1) state.SkipWithError("Encode2File failed");
}
BENCHMARK_CAPTURE(BM_Encode2File, Code128_ABC_png, 20, "ABC", ".png");

// The floor that any atomic save stands on here: a new hidden file, the
// label's 410 bytes, close, rename over a new name; nothing else.
void BM_AtomicWriteFloor(benchmark::State& state) {
    const std::filesystem::path folder = ScratchFolder();
    const std::string bytes(410, 'x');
    long long label = 0;
    for (auto _ : state) {
        const std::string temporary = (folder / ".partial").string();
        const std::string target = (folder / ("label" + std::to_string(label++) + ".png")).string();
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || close(fd) != 0 ||
            rename(temporary.c_str(), target.c_str()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AtomicWriteFloor);
BENCHMARK_CAPTURE(BM_Encode2File, Code128_ABC_bmp, 20, "ABC", ".bmp");
BENCHMARK_CAPTURE(BM_Encode2File, Code128_ABC_gif, 20, "ABC", ".gif");
BENCHMARK_CAPTURE(BM_Encode2File, Ean13_png, 13, "123456789012", ".png");
BENCHMARK_CAPTURE(BM_Encode2File, IntelligentMail_png, 85, "01234567094987654321", ".png");
BENCHMARK_CAPTURE(BM_Encode2File, Code16K_png, 23, "Code16K 1234567890", ".png");

}  // namespace
}  // namespace kestrova
