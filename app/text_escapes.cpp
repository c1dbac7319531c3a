/*
 * Turns a text typed with escapes into the bytes it stands for, in one pass from left to right.
 * The position moves past one whole escape or one plain byte at a time, so bytes already produced
 * are not read again as escapes. The first malformed escape ends the pass: the error is set and
 * Bytes keeps what came before it.
 */
#include "app/text_escapes.h"

#include <array>
#include <cstdio>


namespace kestrova::cli {

namespace {

struct NamedByte {
    std::string_view Name;
    char Byte;
};
constexpr std::array<NamedByte, 3> Names = {{{"{GS}", '\x1D'}, {"{RS}", '\x1E'}, {"{EOT}", '\x04'}}};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

UnescapedText Unescaped(std::string_view text) {
    UnescapedText out;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '{') {
            bool named = false;
            for (const NamedByte& name : Names) {
                // substr stops at the end of the text, so a name cut short, such as "{GS", does
                // not match and its brace is kept as typed.
                if (text.substr(at, name.Name.size()) == name.Name) {
                    out.Bytes += name.Byte;
                    at += name.Name.size();
                    named = true;
                    break;
                }
            }
            if (named) continue;
            if (text.substr(at, 6) == "{FNC1}") {
                out.Error = "{FNC1} at " + std::to_string(at + 1) +
                            ": FNC1 goes where a GS1 element string needs it; give the text as (AI)value";
                return out;
            }
            out.Bytes += c;
            ++at;
            continue;
        }
        if (c != '\\') {
            out.Bytes += c;
            ++at;
            continue;
        }
        // A backslash at the very end gives '\0' here, which falls to the default case and is
        // reported as no escape.
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        switch (next) {
            case 't': out.Bytes += '\t'; at += 2; continue;
            case 'r': out.Bytes += '\r'; at += 2; continue;
            case 'n': out.Bytes += '\n'; at += 2; continue;
            case '\\': out.Bytes += '\\'; at += 2; continue;
            case 'x': {
                // A digit beyond the end counts as -1, like a character that is not hex. \x1D
                // gives 1 * 16 + 13 = 29, and just two digits are taken, so \x414 is 'A' followed
                // by '4'.
                const int high = at + 2 < text.size() ? HexValue(text[at + 2]) : -1;
                const int low = at + 3 < text.size() ? HexValue(text[at + 3]) : -1;
                if (high >= 0 && low >= 0) {
                    out.Bytes += static_cast<char>(high * 16 + low);
                    at += 4;
                    continue;
                }
                out.Error = "\\x at " + std::to_string(at + 1) + " needs two hex digits";
                return out;
            }
            default:
                out.Error = "'\\" + std::string(next == '\0' ? "" : std::string(1, next)) + "' at " +
                            std::to_string(at + 1) + " is no escape (\\xHH, \\t, \\r, \\n, \\\\, {GS}, {RS}, {EOT})";
                return out;
        }
    }
    return out;
}


}  // namespace kestrova::cli
