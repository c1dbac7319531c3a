/*
 * Converts between UTF-16 and UTF-8, tells whether a text survives the ANSI code page, and renders
 * bytes for people to read. NextUtf8Character is the one decoder: Utf16FromUtf8, IsUtf8 and
 * ShownText step through their input by the length it returns. They differ on a malformed byte,
 * where the first two give up and ShownText escapes that byte and goes on. AnsiRefusal works
 * through StoreAnsi and FromAnsi, which each platform's code page file defines. No state is kept
 * here between calls.
 */
#include "core/text_conversion.h"

#include <cstdio>
#include <cstring>

namespace kestrova {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Takes c unchecked; Utf8FromUtf16 has replaced lone surrogates before it calls. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The subtraction leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, which
        // gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

}  // namespace

std::u16string_view HostText(std::u16string_view text) {
    // Without a zero character find returns npos, and substr then keeps the whole text. The result
    // is a view into the caller's storage.
    return text.substr(0, text.find(u'\0'));
}

std::u16string_view HostText(const char16_t* text) {
    // A string_view must not be built from a null pointer, hence the test first.
    return text == nullptr ? std::u16string_view{} : std::u16string_view{text};
}

std::string Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // A high surrogate in the last position fails the bounds test and so falls through to the
        // replacement below.
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            unit = Replacement;
        }
        AppendUtf8(out, unit);
    }
    return out;
}

std::optional<Utf8Character> NextUtf8Character(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    // The well-formed sequences: the count of continuation bytes and the
    // range of the first of them, which excludes overlong forms, surrogates
    // and values past U+10FFFF.
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t c = 0;
    if (lead < 0x80) {
        c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        c = lead & 0x0F;
        // E0 9F BF would decode to 0x7FF, which fits in two bytes.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 80 would decode to the surrogate U+D800.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        // F4 90 80 80 would decode to 0x110000, one past the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 and F5 to FF end here.
        return std::nullopt;
    }
    // The first test ensured at < text.size(), so this unsigned subtraction cannot wrap.
    if (text.size() - at - 1 < static_cast<std::size_t>(more)) return std::nullopt;
    for (int k = 1; k <= more; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (next < low || next > high) return std::nullopt;
        // The narrowed range applies to the first continuation byte alone; the later ones may be
        // anything from 80 to BF.
        low = 0x80;
        high = 0xBF;
        c = (c << 6) | (next & 0x3F);
    }
    return Utf8Character{c, 1 + more};
}

std::optional<std::u16string> Utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, since a character never takes more UTF-16 units than UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<Utf8Character> next = NextUtf8Character(text, i);
        if (!next) return std::nullopt;
        AppendUtf16(out, next->CodePoint);
        i += static_cast<std::size_t>(next->Length);
    }
    return out;
}

std::string AnsiRefusal(std::u16string_view text, std::size_t capacity) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        const bool pair = text[at] >= 0xD800 && text[at] < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                          text[at + 1] < 0xE000;
        const std::u16string_view character = text.substr(at, pair ? 2 : 1);
        // Room for one code page byte and its terminator, so each character is tried on its own.
        char stored[2];
        StoreAnsi(character, stored, sizeof stored);
        // A lacking character comes back as '?' and differs, while a real '?' comes back equal. A
        // zero character reads back as an empty text and is refused too.
        if (FromAnsi(std::string_view(stored, strnlen(stored, sizeof stored))) != character) {
            const char32_t point =
                pair ? 0x10000 + ((char32_t{text[at]} - 0xD800) << 10) + (char32_t{text[at + 1]} - 0xDC00) : text[at];
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
            return "the text does not fit: character " + std::to_string(characters + 1) + ", " + code +
                   ", is outside Windows-1252";
        }
        at += character.size();
    }
    // The terminator needs a byte of its own: a capacity of 10 takes 9 characters and refuses 10.
    if (characters >= capacity) {
        return "the text does not fit: " + std::to_string(characters) + " characters, at most " +
               std::to_string(capacity - 1);
    }
    return {};
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::optional<Utf8Character> c = NextUtf8Character(text, at);
        if (!c) return false;
        at += static_cast<std::size_t>(c->Length);
    }
    return true;
}

std::string ShownText(std::string_view bytes) {
    std::string shown;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // A well-formed sequence is copied whole. Otherwise just this one byte is escaped and the
        // next is tried afresh, so C3 28 shows as \xC3 followed by an opening parenthesis.
        if (byte >= 0x80) {
            if (const std::optional<Utf8Character> c = NextUtf8Character(bytes, at)) {
                shown.append(bytes.substr(at, static_cast<std::size_t>(c->Length)));
                at += static_cast<std::size_t>(c->Length);
                continue;
            }
        }
        ++at;
        if (byte == 0x1D) {
            shown += "{GS}";
        } else if (byte == 0x1E) {
            shown += "{RS}";
        } else if (byte == 0x04) {
            shown += "{EOT}";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7F || byte >= 0x80) {
            // Backslash, x, two digits and the terminator.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

}  // namespace kestrova
