// The platform's code page on Windows: the system's ANSI code page, through
// its own conversion functions.
#include <windows.h>

#include <cstring>
#include <string>

#include "core/text_conversion.h"

namespace kestrova {

namespace {

// The whole text in the ANSI code page. A character the code page lacks
// becomes its default character; no look-alike is put in its place, so that
// a full-width '.' or '\' cannot turn into a file name's separator.
std::string ToAnsi(std::u16string_view text) {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

void StoreAnsi(std::u16string_view text, char* buffer, std::size_t capacity) {
    if (capacity == 0) return;
    std::memset(buffer, 0, capacity);
    const std::string converted = ToAnsi(text);
    // The longest prefix of whole characters: a double-byte code page's
    // lead byte is never kept without its trail byte.
    std::size_t used = 0;
    while (used < converted.size()) {
        const std::size_t next = used + (IsDBCSLeadByte(static_cast<BYTE>(converted[used])) ? 2 : 1);
        if (next > converted.size() || next + 1 > capacity) break;
        used = next;
    }
    std::memcpy(buffer, converted.data(), used);
}

std::u16string FromAnsi(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::u16string out(static_cast<std::size_t>(size), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, reinterpret_cast<wchar_t*>(out.data()), size);
    return out;
}

// The file functions of this build take ANSI names, as the host's text is
// converted for every other use.
std::string FileNameFromHost(std::u16string_view name) { return ToAnsi(name); }

}  // namespace kestrova
