/*
 * Turns the text of a named option into a checked field of SymbolOptions, and tells which
 * symbologies the option belongs to. A caller finds the option's row by name or walks the table,
 * then calls the row's Store, which writes the field and returns null or returns a phrase saying
 * why the text was refused. A refused text leaves the options as they were. IsGiven and Clear
 * compare and restore the field against one shared set of reset values, so the table itself holds
 * no changing state.
 */
#include "symbologies/matrix/symbol_options.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "symbologies/gs1_digital_link.h"

namespace kestrova {

namespace {

// The whole text has to be the number: from_chars skips no spaces and takes no plus sign, and it
// stops at the first character that doesn't fit. For "12x" it parses 12 but end points at the x,
// so the text is refused. Empty text and a number too large for int come back as errors. Leading
// zeros pass, so "007" gives 7.
bool WholeNumber(std::string_view text, int least, int most, int& value) {
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc{} || end != text.data() + text.size() || parsed < least || parsed > most) return false;
    // Written only after every check, so that callers can pass an option's field directly and keep
    // its old value on failure.
    value = parsed;
    return true;
}

// Only the letters A to Z are folded, without the locale, so "YES" and "True" are taken the same
// way everywhere. Other text returns false and leaves value alone.
bool YesOrNo(std::string_view text, bool& value) {
    std::string lower;
    for (const char c : text) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "yes" || lower == "true" || lower == "1") {
        value = true;
    } else if (lower == "no" || lower == "false" || lower == "0") {
        value = false;
    } else {
        return false;
    }
    return true;
}

// A whole number from least to most into the field.
template <int SymbolOptions::*Field, int Least, int Most>
const char* StoreWholeNumber(SymbolOptions& options, std::string_view text) {
    // Static because the caller gets a bare pointer into this string, which would dangle if the
    // string were local to the call. Each instantiation has its own copy, so Version says 1 to 40
    // while Mask says 0 to 7.
    static const std::string why =
        "is not a whole number from " + std::to_string(Least) + " to " + std::to_string(Most);
    return WholeNumber(text, Least, Most, options.*Field) ? nullptr : why.c_str();
}

// Checks the length only, since the symbology isn't known here: "H" and "23" both pass and are
// kept as typed. Whether the level suits the symbology is not decided at this point.
const char* StoreEcLevel(SymbolOptions& options, std::string_view text) {
    if (text.empty() || text.size() > 8) return "is not an error-correction level";
    options.EcLevel = std::string(text);
    return nullptr;
}

const char* StoreEci(SymbolOptions& options, std::string_view text) {
    return YesOrNo(text, options.Eci) ? nullptr : "is not yes or no";
}

// Stores the size in lower case, so "24X24" becomes "24x24". Whether such a size exists is not
// checked here.
const char* StoreSize(SymbolOptions& options, std::string_view text) {
    if (text.empty() || text.size() > 16) return "is not a symbol size";
    std::string lower;
    for (const char c : text) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    options.Size = lower;
    return nullptr;
}

const char* StoreDlDomain(SymbolOptions& options, std::string_view text) {
    if (text.size() > 200 || !gs1::ValidDigitalLinkDomain(text)) return "is not https:// or http://, a host and an optional path";
    options.DlDomain = std::string(text);
    return nullptr;
}

const char* StoreSegments(SymbolOptions& options, std::string_view text) {
    // Parsed into a local first, because an odd number such as 7 passes the range check and would
    // otherwise already be in the field when the parity test refuses it.
    int segments = 0;
    if (!WholeNumber(text, 2, 22, segments) || segments % 2 != 0) return "is not an even number from 2 to 22";
    options.Segments = segments;
    return nullptr;
}

const char* StoreMacroFileId(SymbolOptions& options, std::string_view text) {
    constexpr const char* why = "is not digits in groups of three, each below 900";
    if (text.empty() || text.size() % 3 != 0 || text.size() > 90) return why;
    // The size test above guarantees that each step has three full characters. The group's value
    // serves only the range check, so "123899" passes and "123900" fails on its second group.
    for (std::size_t i = 0; i < text.size(); i += 3) {
        int group = 0;
        if (!WholeNumber(text.substr(i, 3), 0, 899, group)) return why;
    }
    // Kept as text and not as a number, so the leading zeros of a group such as "001" survive.
    options.MacroFileId = std::string(text);
    return nullptr;
}

// The reset values, made once and only read.
const SymbolOptions& ResetOptions() {
    // The values come from the member initialisers of SymbolOptions, so a default changed there is
    // followed by Given and Cleared without an edit here.
    static const SymbolOptions reset;
    return reset;
}

// Whether an option's field differs from the reset value, and the reset.
template <auto Field>
bool Given(const SymbolOptions& options) {
    // A value equal to the reset one counts as not given: eci=yes looks the same as no eci at all.
    // The whole-number fields avoid this by resetting to a value outside their range, such as -1
    // for Mask, where 0 is a real choice.
    return options.*Field != ResetOptions().*Field;
}
// Restores this one field and leaves the others, after which Given for the same field is false.
template <auto Field>
void Cleared(SymbolOptions& options) {
    options.*Field = ResetOptions().*Field;
}

// The rows are filled by position, in the order of SymbolOption's members. A whole number's range
// stands twice in its row, in the Store function that enforces it and in Least and Most that
// report it, so both have to change together.
constexpr SymbolOption Table[] = {
    {"ec-level",
     "LEVEL",
     "the error correction of a matrix symbol: QR Code L, M, Q or H [default: M]; Aztec a share of 5 to 95 "
     "percent [default: 23]; PDF417 0 to 8 [default: 2 to 5 by the text's length]",
     StoreEcLevel,
     0,
     0,
     {},
     Given<&SymbolOptions::EcLevel>, Cleared<&SymbolOptions::EcLevel>, "qrcode gs1-qrcode gs1-dl-qrcode aztec pdf417 pdf417-compact"},
    {"symbol-version",
     "N",
     "QR Code: the version, 1 to 40 [default: the smallest that holds the text]",
     StoreWholeNumber<&SymbolOptions::Version, 1, 40>,
     1,
     40,
     {},
     Given<&SymbolOptions::Version>, Cleared<&SymbolOptions::Version>, "qrcode gs1-qrcode gs1-dl-qrcode"},
    {"mask",
     "N",
     "QR Code: the mask pattern, 0 to 7 [default: the one the penalty rules choose]",
     StoreWholeNumber<&SymbolOptions::Mask, 0, 7>,
     0,
     7,
     {},
     Given<&SymbolOptions::Mask>, Cleared<&SymbolOptions::Mask>, "qrcode gs1-qrcode gs1-dl-qrcode"},
    {"eci", "",
     "A matrix symbol of a text that is not all ASCII carries the ECI designator for UTF-8; --eci=no leaves it out "
     "[default: yes]",
     StoreEci, 0, 0, "yes",
     Given<&SymbolOptions::Eci>, Cleared<&SymbolOptions::Eci>, "qrcode datamatrix aztec pdf417 pdf417-compact"},
    {"symbol-size",
     "SIZE",
     "Data Matrix: the size, rows x columns (10x10 to 144x144, 8x18 to 16x48), or square, rectangular or any "
     "for the smallest of those that holds the text [default: square]; Aztec: compact or full [default: either]",
     StoreSize,
     0,
     0,
     {},
     Given<&SymbolOptions::Size>, Cleared<&SymbolOptions::Size>, "datamatrix gs1-datamatrix gs1-dl-datamatrix aztec"},
    {"layers",
     "N",
     "Aztec: the layers around the bull's-eye, 1 to 32 (1 to 4 compact) [default: the fewest that hold the text]",
     StoreWholeNumber<&SymbolOptions::Layers, 1, 32>,
     1,
     32,
     {},
     Given<&SymbolOptions::Layers>, Cleared<&SymbolOptions::Layers>, "aztec"},
    {"columns",
     "N",
     "PDF417: the data columns, 1 to 30 [default: the shape closest to 3:1]",
     StoreWholeNumber<&SymbolOptions::Columns, 1, 30>,
     1,
     30,
     {},
     Given<&SymbolOptions::Columns>, Cleared<&SymbolOptions::Columns>, "pdf417 pdf417-compact"},
    {"rows",
     "N",
     "PDF417: the rows, 3 to 90 [default: the shape closest to 3:1]",
     StoreWholeNumber<&SymbolOptions::Rows, 3, 90>,
     3,
     90,
     {},
     Given<&SymbolOptions::Rows>, Cleared<&SymbolOptions::Rows>, "pdf417 pdf417-compact"},
    {"row-height",
     "N",
     "PDF417: the modules each row is high, 1 to 30 [default: 3]",
     StoreWholeNumber<&SymbolOptions::RowHeight, 1, 30>,
     1,
     30,
     {},
     Given<&SymbolOptions::RowHeight>, Cleared<&SymbolOptions::RowHeight>, "pdf417 pdf417-compact"},
    {"macro-segment",
     "N",
     "Macro PDF417: this symbol's segment, counted from 1",
     StoreWholeNumber<&SymbolOptions::MacroSegment, 1, 99999>,
     1,
     99999,
     {},
     Given<&SymbolOptions::MacroSegment>, Cleared<&SymbolOptions::MacroSegment>, "pdf417 pdf417-compact"},
    {"macro-count",
     "N",
     "Macro PDF417: the count of segments [default: not stated]",
     StoreWholeNumber<&SymbolOptions::MacroCount, 1, 99999>,
     1,
     99999,
     {},
     Given<&SymbolOptions::MacroCount>, Cleared<&SymbolOptions::MacroCount>, "pdf417 pdf417-compact"},
    {"macro-file-id",
     "ID",
     "Macro PDF417: the file ID, digits in groups of three, each below 900 [default: 000]",
     StoreMacroFileId,
     0,
     0,
     {},
     Given<&SymbolOptions::MacroFileId>, Cleared<&SymbolOptions::MacroFileId>, "pdf417 pdf417-compact"},
    {"dl-domain",
     "URL",
     "GS1 Digital Link: the scheme, host and optional path prefix that element strings are put on [default: "
     "https://id.gs1.org]",
     StoreDlDomain,
     0,
     0,
     {},
     Given<&SymbolOptions::DlDomain>, Cleared<&SymbolOptions::DlDomain>, "gs1-dl-qrcode gs1-dl-datamatrix"},
    {"segments",
     "N",
     "GS1 DataBar Expanded Stacked: the segments in a row, an even number from 2 to 22 [default: 4]",
     StoreSegments,
     2,
     22,
     {},
     Given<&SymbolOptions::Segments>, Cleared<&SymbolOptions::Segments>, "databar-expanded-stacked"},
    {"quiet-zone",
     "N",
     "A matrix symbol's quiet zone on every side, in modules [default: --white-space-width when given, else the "
     "symbology's minimum]",
     StoreWholeNumber<&SymbolOptions::QuietZone, 0, 1000>,
     0,
     1000,
     {},
     Given<&SymbolOptions::QuietZone>, Cleared<&SymbolOptions::QuietZone>, ""},
};

}  // namespace

std::span<const SymbolOption> SymbolOptionTable() { return Table; }

std::vector<std::string_view> AppliesToNames(const SymbolOption& option) {
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at < option.AppliesTo.size();) {
        // After the last name find returns npos, the largest value, and min turns it into the
        // text's length. For "aztec pdf417" the ends are 5 and 12, and at then becomes 13, which
        // stops the loop. Names are parted by exactly one space, as a second would yield an empty
        // name.
        const std::size_t end = std::min(option.AppliesTo.find(' ', at), option.AppliesTo.size());
        names.push_back(option.AppliesTo.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

bool AppliesTo(const SymbolOption& option, std::string_view symbology) {
    // Whole names are compared, since a plain search in the text would find "qrcode" inside
    // "gs1-qrcode". An empty list gives true for whatever name is passed, so the caller must
    // already know that it is a matrix symbology.
    const std::vector<std::string_view> names = AppliesToNames(option);
    return names.empty() || std::find(names.begin(), names.end(), symbology) != names.end();
}

const SymbolOption* FindSymbolOption(std::string_view name) {
    // Taken by reference, because the address returned must be that of the table's row, which
    // lasts as long as the program. The match is exact, including case, and the first row wins, so
    // names have to be unique.
    for (const SymbolOption& option : Table) {
        if (option.Name == name) return &option;
    }
    return nullptr;
}

}  // namespace kestrova
