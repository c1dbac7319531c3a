// What the service and command tests both look for in a written label.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrova::testing {

// Code 128 "ABC" in set B, from its symbol characters.
inline const std::string StartB = "11010010000", A = "10100011000", B = "10001011000", C = "10001000110",
                         Check1 = "11001101100", Stop = "1100011101011";
inline const std::string RowABC = StartB + A + B + C + Check1 + Stop;

inline const std::string PngSignature = "\x89PNG\r\n\x1a\n";

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestrova::testing
