/*
 * Finds formats and lists them for messages by walking the Formats table in order, so a row added
 * there is picked up here.
 */
#include "image/formats.h"

#include <algorithm>
#include <iterator>

namespace kestrova {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, whatever the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Passing both end iterators makes different lengths unequal, so "pn" does not match "png".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The --format values, each after the text before: "bmp, gif, png, svg, pdf or eps".
std::string ListOfNames(std::string_view before) {
    std::string list;
    for (std::size_t i = 0; i < std::size(Formats); ++i) {
        // With six rows, i = 5 puts " or " first, 1 to 4 put ", " and 0 puts nothing.
        if (i > 0) list += i + 1 == std::size(Formats) ? " or " : ", ";
        list += before;
        list += Formats[i].Name;
    }
    return list;
}

}  // namespace

const FormatInfo* FormatByExtension(std::string_view extension) {
    for (const FormatInfo& format : Formats) {
        // The table's extensions carry no dot, so ".png" finds nothing.
        if (SameIgnoringCase(format.Extension, extension)) return &format;
    }
    return nullptr;
}

const FormatInfo* FormatByName(std::string_view name) {
    for (const FormatInfo& format : Formats) {
        if (SameIgnoringCase(format.Name, name)) return &format;
    }
    return nullptr;
}

std::string FormatNameList() { return ListOfNames(""); }
std::string FormatExtensionList() { return ListOfNames("."); }

}  // namespace kestrova
