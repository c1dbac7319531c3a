// GS1 element strings: the application identifiers (AIs) that GS1 defines,
// with their data formats, and the reading of a text
// written as people write them, "(01)09501101530003(17)260704(10)AB-123".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::gs1 {

// One AI of the table: its digits ('n' standing for any digit of a family,
// such as 310n) and its data's format in GS1's own notation: N numeric, X
// the 82 characters of GS1's set, Y the 39 of its set for company
// prefixes, Z the 64 of its URL-safe set; a fixed
// length, or ..max for 1 to max, or min..max; [ ] an optional part; after a
// comma, the check: csum (mod-10 check digit), csumalpha (check character
// pair), yymmdd (a date), yymmd0 (a date whose day may be 00).
struct Ai {
    std::string_view Code;  // a last 'n' stands for a digit from 0 to MaxN
    std::string_view Format;
    std::string_view Title;
    char MaxN = '9';
};

std::span<const Ai> AiTable();

// The AI that digits name, or null.
const Ai* FindAi(std::string_view digits);

// Whether an AI's data has the predefined length that needs no separator
// after it (GS1's table of predefined lengths, by the AI's first two
// digits).
bool PredefinedLength(std::string_view ai);

struct Element {
    std::string AiDigits;
    std::string Value;
};

// A text read as element strings.
struct ElementStrings {
    std::vector<Element> Elements;
    // The data as the symbol carries it: each AI and its value, with GS
    // (0x1D), which stands for FNC1, after each variable-length value but
    // the last.
    std::string Data;
    // The human-readable line: each AI in brackets before its value.
    std::string Caption;
    // Empty when the text is good; else the refusal, under 100 bytes
    // ("error: (17) needs 6 digits, a date YYMMDD"), and its result code.
    std::string Error;
    int Result = 0;
};

inline constexpr char Separator = '\x1D';

// The refusal of a text that is no element strings.
inline constexpr std::string_view NotElementStrings =
    "error: GS1: a text of element strings begins with an AI in brackets, such as (01)";

// Reads "(AI)value(AI)value...". A '(' that does not begin an AI, or one
// written "\(", is part of the value.
ElementStrings ReadElementStrings(std::string_view text);

// Why an AI's value is wrong (an unknown AI, no data, its format, check
// digit, date, code list), under 100 bytes, with its result code; empty when
// it is good. The associations between AIs are not checked.
std::string CheckElement(std::string_view ai, std::string_view value, int& result);

// Element strings from elements each checked alone: their associations
// checked, the data and caption made (Error when the associations fail).
ElementStrings FromElements(std::vector<Element> elements);

// What a matrix symbol carries for its text, and its caption: for a GS1
// symbol the text read as element strings (with Error when it is none, or
// they are wrong); any other text as it is, and its own caption.
ElementStrings SymbolText(std::string_view text, bool gs1);

// The mod-10 check digit of digits (the last not included), as GTIN, SSCC
// and GLN compute it.
int CheckDigit(std::string_view digits);

// The check character pair of an alphanumeric key such as the GMN.
std::string CheckPair(std::string_view characters);

}  // namespace kestrova::gs1
