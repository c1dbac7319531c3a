// Conversions between the hosts' UTF-16 texts, the 8-bit texts that the
// Workspace holds (the ANSI code page) and UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// A host text as the service reads it: up to its first zero character.
std::u16string_view HostText(std::u16string_view text);
// The same for a pointer, where null counts as the empty text.
std::u16string_view HostText(const char16_t* text);

// Converts text to the ANSI code page into buffer: the longest prefix that
// fits with its terminator, every byte after it zero. A character that the
// code page lacks becomes '?'. Never writes past capacity.
void StoreAnsi(std::u16string_view text, char* buffer, std::size_t capacity);

// An ANSI code page text back to UTF-16.
std::u16string FromAnsi(std::string_view text);

// A host's file name in the form the platform's file functions open.
std::string FileNameFromHost(std::u16string_view name);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

// One character of a UTF-8 text: its code point and how many bytes it takes.
struct Utf8Character {
    char32_t CodePoint;
    int Length;
};

// The character that begins at text[at]; nullopt when no well-formed
// sequence begins there.
std::optional<Utf8Character> NextUtf8Character(std::string_view text, std::size_t at);

// Bytes as people can read them: control characters as \t, \r, \n, {GS},
// {RS}, {EOT} or \xHH (as --escape reads them), bytes that are no UTF-8 as
// \xHH; everything else as it is.
std::string ShownText(std::string_view bytes);

// Whether text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// UTF-8 to UTF-16; nullopt unless text is well-formed UTF-8.
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);

// Why a buffer of capacity bytes in the ANSI code page cannot hold text
// exactly (the first character that the code page lacks, else the length),
// or empty when it can.
std::string AnsiRefusal(std::u16string_view text, std::size_t capacity);

}  // namespace kestrova
