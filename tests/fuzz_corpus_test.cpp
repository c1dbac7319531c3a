// The fuzz targets' corpus, and every input that once made a target fail,
// through the targets' own checks: a plain test, so that every build, with
// sanitizers or without, replays them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

struct Replay {
    const char* Target;
    const char* (*Input)(const std::uint8_t*, std::size_t);
    const char* Folder;  // corpus: the seeds and what the runs kept; regressions: inputs that once failed
};

void PrintTo(const Replay& r, std::ostream* os) { *os << r.Folder << "/" << r.Target; }

class FuzzReplay : public ::testing::TestWithParam<Replay> {};

TEST_P(FuzzReplay, EveryInputPassesTheTargetsChecks) {
    const Replay& replay = GetParam();
    const fs::path folder = fs::path(KESTROVA_FUZZ_DIR) / replay.Folder / replay.Target;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << folder;
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const char* failure = replay.Input(bytes.data(), bytes.size());
        EXPECT_EQ(failure, nullptr) << input.filename() << ": " << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay,
                         ::testing::Values(Replay{"encode_fuzz", fuzzing::EncodeInput, "corpus"},
                                           Replay{"render_fuzz", fuzzing::RenderInput, "corpus"},
                                           Replay{"writer_fuzz", fuzzing::WriterInput, "corpus"}),
                         [](const auto& info) { return std::string(info.param.Folder) + "_" + info.param.Target; });

}  // namespace
}  // namespace kestrova
