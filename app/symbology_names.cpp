#include "app/symbology_names.h"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <string>

#include "core/workspace.h"
#include "render/renderer.h"
#include "symbologies/encode_symbol.h"

namespace kestrova::cli {

namespace {

// A number without a name only stands in for another (the dispatcher
// rewrites it) or is not drawn at all.
constexpr std::array<SymbologyName, LastSymbology - FirstSymbology + 1> Names = {{
    {1, "code11", "Code 11"},
    {2, "matrix-2of5", "Matrix 2 of 5"},
    {3, "itf", "Interleaved 2 of 5"},
    {4, "iata-2of5", "IATA 2 of 5"},
    {5, "", ""},
    {6, "datalogic-2of5", "Data Logic 2 of 5"},
    {7, "industrial-2of5", "Industrial 2 of 5"},
    {8, "code39", "Code 39"},
    {9, "code39-full-ascii", "Full-ASCII Code 39"},
    {10, "", ""},
    {11, "", ""},
    {12, "", ""},
    {13, "ean13", "EAN-13, EAN-8 or an add-on, by the text's length"},
    {14, "", ""},
    {15, "", ""},
    {16, "gs1-128", "GS1-128"},
    {17, "", ""},
    {18, "codabar", "Codabar"},
    {19, "", ""},
    {20, "code128", "Code 128"},
    {21, "leitcode", "Leitcode"},
    {22, "identcode", "Identcode"},
    {23, "code16k", "Code 16K"},
    {24, "code49", "Code 49"},
    {25, "code93", "Code 93"},
    {26, "", ""},
    {27, "upcd1", "UPC D1"},
    {28, "flattermarken", "Flattermarken"},
    {29, "", "RSS"},
    {30, "", "RSS"},
    {31, "", "RSS"},
    {32, "telepen", "Telepen"},
    {33, "", ""},
    {34, "upca", "UPC-A"},
    {35, "", ""},
    {36, "", ""},
    {37, "upce", "UPC-E"},
    {38, "", ""},
    {39, "", ""},
    {40, "postnet", "POSTNET"},
    {41, "", ""},
    {42, "", ""},
    {43, "", ""},
    {44, "", ""},
    {45, "", ""},
    {46, "", ""},
    {47, "msi", "MSI Plessey"},
    {48, "", ""},
    {49, "fim", "FIM, facing identification mark"},
    {50, "logmars", "Code 39, modulo-43 check, wide elements of three modules"},
    {51, "pharmacode", "Pharmacode, one track"},
    {52, "pzn", "PZN"},
    {53, "pharmacode-2track", "Pharmacode, two tracks"},
    {54, "general-parcel", "General Parcel"},
    {55, "", ""},
    {56, "", ""},
    {57, "maxicode", "MaxiCode"},
    {58, "", ""},
    {59, "", ""},
    {60, "code128-no-c", "Code 128 without set C"},
    {61, "", ""},
    {62, "", ""},
    {63, "auspost", "Australia Post customer barcode"},
    {64, "", ""},
    {65, "", ""},
    {66, "auspost-reply", "Australia Post reply paid"},
    {67, "auspost-routing", "Australia Post routing"},
    {68, "auspost-redirect", "Australia Post redirection"},
    {69, "isbn", "ISBN"},
    {70, "rm4scc", "RM4SCC, Royal Mail"},
    {71, "", ""},
    {72, "itf14", "ITF-14"},
    {73, "codablock-e", "Codablock E"},
    {74, "codablock-f", "Codablock F"},
    {75, "sscc18", "GS1-128 carrying an SSCC-18"},
    {76, "japan-post", "Japanese Postal Code"},
    {77, "korea-post", "Korean Postal Code"},
    {78, "", "RSS"},
    {79, "", "RSS"},
    {80, "", "RSS"},
    {81, "", "RSS"},
    {82, "planet", "PLANET"},
    {83, "", ""},
    {84, "", ""},
    {85, "usps-imb", "USPS Intelligent Mail"},
    {86, "plessey", "Plessey"},
    {87, "", ""},
    {88, "", ""},
    {89, "", ""},
    {90, "", ""},
    {91, "", ""},
    {92, "", ""},
    {93, "", ""},
    {94, "", ""},
    {95, "", ""},
    {96, "", ""},
    {97, "", ""},
    {98, "", ""},
    {99, "", ""},
    {100, "telepen-numeric", "Telepen, numeric"},
    {101, "msi-mod10", "MSI Plessey, modulo 10"},
    {102, "msi-mod10-mod10", "MSI Plessey, modulo 10 twice"},
    {103, "msi-mod11", "MSI Plessey, modulo 11"},
    {104, "msi-mod11-mod10", "MSI Plessey, modulo 11 then modulo 10"},
    {105, "code39-mod43", "Code 39, modulo-43 check"},
    {106, "code39-full-ascii-mod43", "Full-ASCII Code 39, modulo-43 check"},
}};

constexpr bool InCodeOrder() {
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (Names[i].Code != FirstSymbology + static_cast<int>(i)) return false;
    }
    return true;
}
static_assert(InCodeOrder(), "one entry per code, in order");

// Names that people use besides those of the table.
struct OtherName {
    std::string_view Name;
    int Code;
};

constexpr OtherName OtherNames[] = {
    {"ean8", 13},
    {"ean", 13},
    {"interleaved-2of5", 3},
    {"intelligent-mail", 85},
};

// Lower case, without '-' and '_'.
std::string Normalised(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Every name that is matched, with its code.
std::vector<OtherName> AllNames() {
    std::vector<OtherName> all;
    for (const SymbologyName& entry : Names) {
        if (!entry.Name.empty()) all.push_back({entry.Name, entry.Code});
    }
    all.insert(all.end(), std::begin(OtherNames), std::end(OtherNames));
    return all;
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string_view NameOf(int code) { return Names[static_cast<std::size_t>(code - FirstSymbology)].Name; }

// A message of the dispatcher or the renderer, without its line end.
std::string Trimmed(std::string message) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
}

}  // namespace

std::string WhatThisBuildDoes(int code) {
    const SymbologyRoute route = RouteSymbology(code);
    if (route.PassResult == ResultUnsupported) return "refused: " + Trimmed(route.Message);
    if (route.Code != code) {
        std::string alias = "alias of " + std::to_string(route.Code) + " (" + std::string(NameOf(route.Code)) + ")";
        if (route.Message != nullptr) alias += ", " + Trimmed(route.Message);
        return alias;
    }
    if (route.ReachesEncoder) return "encodes it";
    // The renderer draws the codes that reach no encoder, but one. A border
    // gives every other one pixels even without rows.
    auto workspace = std::make_unique<Workspace>();
    ResetWorkspace(*workspace);
    workspace->Symbology = code;
    workspace->BorderWidth = 1;
    Drawing drawing;
    if (!LayOutSymbol(*workspace, drawing)) return "refused: " + Trimmed(workspace->ErrorText);
    return "reaches no encoder: refused, as it draws no symbol";
}

std::span<const SymbologyName> SymbologyNames() { return Names; }

std::optional<int> SymbologyCode(std::string_view name) {
    const std::string wanted = Normalised(name);
    for (const OtherName& known : AllNames()) {
        if (Normalised(known.Name) == wanted) return known.Code;
    }
    return std::nullopt;
}

std::vector<std::string> NearestSymbologyNames(std::string_view name) {
    const std::string wanted = Normalised(name);
    const std::size_t limit = std::max<std::size_t>(2, wanted.size() / 3);
    struct Candidate {
        std::size_t distance;
        std::size_t order;
        std::string_view name;
    };
    std::vector<Candidate> candidates;
    const std::vector<OtherName> all = AllNames();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string known = Normalised(all[i].Name);
        // A name begun counts as one letter away.
        const std::size_t distance = known.starts_with(wanted) && !wanted.empty() ? 1 : EditDistance(wanted, known);
        if (distance <= limit) candidates.push_back({distance, i, all[i].Name});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
    });
    std::vector<std::string> nearest;
    for (std::size_t i = 0; i < candidates.size() && i < 4; ++i) nearest.emplace_back(candidates[i].name);
    return nearest;
}

std::vector<std::string> SymbologyList() {
    std::size_t nameWidth = 1, descriptionWidth = 1;
    std::vector<std::string> descriptions;
    for (const SymbologyName& entry : Names) {
        std::string description(entry.Description);
        std::string others;
        for (const OtherName& other : OtherNames) {
            if (other.Code == entry.Code) others += (others.empty() ? "" : ", ") + std::string(other.Name);
        }
        if (!others.empty()) description += " (also " + others + ")";
        nameWidth = std::max(nameWidth, entry.Name.size());
        descriptionWidth = std::max(descriptionWidth, description.size());
        descriptions.push_back(std::move(description));
    }
    // An empty column shows '-', so that every line has four fields.
    const auto column = [](std::string& line, std::string_view text, std::size_t width) {
        if (text.empty()) text = "-";
        line.append(text);
        line.append(width + 2 - std::min(width, text.size()), ' ');
    };
    std::vector<std::string> lines;
    for (const SymbologyName& entry : Names) {
        const std::string number = std::to_string(entry.Code);
        std::string line(3 - number.size(), ' ');
        line += number;
        line += "  ";
        column(line, entry.Name, nameWidth);
        column(line, descriptions[static_cast<std::size_t>(entry.Code - FirstSymbology)], descriptionWidth);
        line += WhatThisBuildDoes(entry.Code);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace kestrova::cli
