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

struct Target {
    const char* Name;
    const char* (*Input)(const std::uint8_t*, std::size_t);
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.Name; }

std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

// The corpus holds the seeds and what the runs kept; the regressions, once
// there are any, the inputs that once made the target fail.
TEST_P(FuzzReplay, EveryInputPassesTheTargetsChecks) {
    const Target& target = GetParam();
    const fs::path corpus = fs::path(KESTROVA_FUZZ_DIR) / "corpus" / target.Name;
    const fs::path regressions = fs::path(KESTROVA_FUZZ_DIR) / "regressions" / target.Name;
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::vector<fs::path> inputs = InputsIn(corpus);
    ASSERT_FALSE(inputs.empty()) << corpus;
    if (fs::is_directory(regressions)) {
        const std::vector<fs::path> failed = InputsIn(regressions);
        inputs.insert(inputs.end(), failed.begin(), failed.end());
    }
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const char* failure = target.Input(bytes.data(), bytes.size());
        EXPECT_EQ(failure, nullptr) << input << ": " << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values(Target{"encode_fuzz", fuzzing::EncodeInput},
                                           Target{"render_fuzz", fuzzing::RenderInput},
                                           Target{"writer_fuzz", fuzzing::WriterInput},
                                           Target{"service_fuzz", fuzzing::ServiceInput},
                                           Target{"matrix_fuzz", fuzzing::MatrixInput}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kestrova
