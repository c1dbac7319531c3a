// One row of the encoders' refusal tables.
#pragma once

#include <optional>
#include <string>

namespace kestrova::testing {

// A text that an encoder refuses, and what it leaves in CodedText: the text
// itself unless textAfter says otherwise.
struct RefusalCase {
    int symbology;
    std::string text;
    int result;
    const char* message;
    std::optional<std::string> textAfter = std::nullopt;
};

}  // namespace kestrova::testing
