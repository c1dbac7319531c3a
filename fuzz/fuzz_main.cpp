// The libFuzzer entry of one target: KESTROVA_FUZZ_INPUT names its input
// function (fuzz_inputs.h). A check that fails ends the run with its reason,
// and libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* failure = kestrova::fuzzing::KESTROVA_FUZZ_INPUT(data, size)) {
        std::fprintf(stderr, "check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
