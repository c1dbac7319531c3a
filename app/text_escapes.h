// The escapes that --escape reads in a text: the way to type bytes and the
// control characters of a structured message ([)> RS 06 GS ... RS EOT).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::cli {

// The bytes that text stands for: \xHH (two hex digits), \t, \r, \n and \\,
// and the names {GS}, {RS} and {EOT}; any other byte as it is. The error
// names a malformed escape and where it stands (counted from 1).
struct UnescapedText {
    std::string Bytes;
    std::optional<std::string> Error;
};
UnescapedText Unescaped(std::string_view text);

}  // namespace kestrova::cli
