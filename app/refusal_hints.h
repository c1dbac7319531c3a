// The line that follows a refused text: what the symbology takes, from the
// symbology table, and what is wrong with this text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::cli {

// For a text that code refused with result (the text as the request gave
// it, already known to fit the Workspace): one line, or empty when there is
// nothing to add. codeGiven: the request named the symbology, rather than
// leaving the reset one.
std::string RefusalHint(int code, bool codeGiven, std::u16string_view text, int result);

// An EAN-13, EAN-8, UPC-A or UPC-E number given whole, its check digit
// included (before any add-on): a right check digit is taken off, since the
// encoder adds it; a wrong one is refused, naming the right one. Any other
// text is left as it is.
std::optional<std::string> TakeCheckDigit(int code, std::u16string& text);

}  // namespace kestrova::cli
