// The platform's code page on Linux: Windows-1252, the ANSI code page of
// Western-European Windows. The Windows build puts the system's own
// conversion in place of this file.
#include <array>
#include <cstring>

#include "core/text_conversion.h"

namespace kestrova {

namespace {

// The characters of the bytes 0x80 to 0x9F. The five bytes that the code page
// leaves undefined stand for the control characters of the same value, so
// they survive a round trip as they do on Windows.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char16_t FromByte(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return HighControls[byte - 0x80];
    return byte;
}

char ToByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < HighControls.size(); ++i) {
        if (HighControls[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void StoreAnsi(std::u16string_view text, char* buffer, std::size_t capacity) {
    if (capacity == 0) return;
    std::memset(buffer, 0, capacity);
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size() && used + 1 < capacity; ++i) {
        // A character beyond the basic plane takes two units and is one
        // character the code page lacks.
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            buffer[used++] = '?';
            ++i;
        } else {
            buffer[used++] = ToByte(text[i]);
        }
    }
}

std::u16string FromAnsi(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char byte : text) out += FromByte(static_cast<unsigned char>(byte));
    return out;
}

// Linux file names are bytes, UTF-8 by convention: converting them to the
// code page would turn every character it lacks into '?'.
std::string FileNameFromHost(std::u16string_view name) { return Utf8FromUtf16(name); }

}  // namespace kestrova
