// The symbologies by name, found without regard to case, '-' or '_', and what
// this build does with each number: all of it read from the symbology table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "symbologies/symbology_table.h"

namespace kestrova::cli {

using SymbologyName = SymbologyEntry;

// Codes 1 to 106, in order.
std::span<const SymbologyName> SymbologyNames();

// The code that a name stands for: a name of the table, or one of the few
// other names people use for a symbology.
std::optional<int> SymbologyCode(std::string_view name);

// A real symbology that this build does not write: the name as it is
// looked up, its proper name and a written symbology for the same labels.
struct UnwrittenName {
    std::string_view Normalised;
    const char* Proper;
    const char* Instead;
};
std::optional<UnwrittenName> UnwrittenSymbology(std::string_view name);

// Up to four names near an unknown one, the nearest first.
std::vector<std::string> NearestSymbologyNames(std::string_view name);

// The positions of up to four of the known names near wanted, the nearest
// first: a name that begins with it or holds it counts as one letter away.
std::vector<std::size_t> NearestOf(const std::string& wanted, const std::vector<std::string>& known);

// What this build does with a code: "encodes it", "alias of ...", or
// "refused: " and why.
std::string WhatThisBuildDoes(int code);

// One line per code, 1 to 106, then one per symbology reached by name only
// ("-" for its number): number, name, description, and what this build does
// with it.
std::vector<std::string> SymbologyList();

}  // namespace kestrova::cli
