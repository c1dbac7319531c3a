/*
 * Finds symbologies by name, suggests near names for an unknown one and words what happens to each
 * code. It reads two tables, the numbered one and the one reached by name only, and keeps nothing
 * between calls. Suggestions compare normalised spellings by edit distance, then use the positions
 * found to give back the table's spelling. The list sets out the same entries in columns and asks
 * the router about each numbered code.
 */
#include "app/symbology_names.h"

#include <utility>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <string>

#include "symbologies/encode_symbol.h"

namespace kestrova::cli {

namespace {

// Every name that is matched, in the order they are matched in.
std::vector<std::string_view> AllNames() {
    std::vector<std::string_view> all;
    for (const auto& table : {SymbologyTable(), NamedSymbologyTable()}) {
        for (const SymbologyEntry& entry : table) {
            if (!entry.Name.empty()) all.push_back(entry.Name);
        }
    }
    // The other names come in a second pass, after the main names of both tables, because
    // NearestOf keeps this order among equally near names and so offers a main name first.
    for (const auto& table : {SymbologyTable(), NamedSymbologyTable()}) {
        for (const SymbologyEntry& entry : table) {
            for (std::string_view other : entry.OtherNames) {
                if (!other.empty()) all.push_back(other);
            }
        }
    }
    return all;
}

// Counts the insertions, deletions and replacements that turn a into b, with one row in place of
// the whole table. After round i, row[j] is the distance from the first i characters of a to the
// first j of b: "qrcod" against "qrcode" ends at 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] still holds the previous round's value, which the next column needs as its
            // diagonal, so it is saved before it is overwritten.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The code must be one that FindSymbology finds, as the entry is read directly.
std::string_view NameOf(int code) { return FindSymbology(code)->Name; }

// A message of the dispatcher or the renderer, without its line end.
std::string Trimmed(std::string message) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
}

}  // namespace

std::string WhatThisBuildDoes(int code) {
    const SymbologyRoute route = RouteSymbology(code);
    // The order of the tests decides the wording: an unsupported result wins over an alias, and a
    // code routed to another is reported as its alias even when that route reaches no encoder.
    if (route.PassResult == ResultUnsupported) return "refused: " + Trimmed(route.Message);
    if (route.Code != code) {
        std::string alias = "alias of " + std::to_string(route.Code) + " (" + std::string(NameOf(route.Code)) + ")";
        if (route.Message != nullptr) alias += ", " + Trimmed(route.Message);
        return alias;
    }
    if (route.ReachesEncoder) return "encodes it";
    if (const char* notDrawn = FindSymbology(code)->NotDrawn) return "refused: " + Trimmed(notDrawn);
    return "reaches no encoder: refused, as it draws no symbol";
}

std::span<const SymbologyName> SymbologyNames() { return SymbologyTable(); }

std::optional<int> SymbologyCode(std::string_view name) {
    const SymbologyEntry* entry = FindSymbologyByName(name);
    // Code 0 marks an entry without a number, so a symbology reached by name only gives nullopt
    // here, just like an unknown name.
    if (entry == nullptr || entry->Code == 0) return std::nullopt;
    return entry->Code;
}

std::vector<std::size_t> NearestOf(const std::string& wanted, const std::vector<std::string>& known) {
    // Longer names may be further off: 6 letters allow 2 edits, 9 allow 3 and 12 allow 4.
    const std::size_t limit = std::max<std::size_t>(2, wanted.size() / 3);
    struct Candidate {
        std::size_t distance;
        std::size_t order;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < known.size(); ++i) {
        // A name begun, or a part of a name ("imb" of "usps-imb"), counts as
        // one letter away.
        const bool part = wanted.size() >= 3 && known[i].find(wanted) != std::string::npos;
        // Every name starts with an empty wanted, so that case is kept out of the shortcut and
        // measured by edit distance, which is then the name's length. An identical name also takes
        // the shortcut and counts 1, not 0.
        const std::size_t distance =
            (known[i].starts_with(wanted) && !wanted.empty()) || part ? 1 : EditDistance(wanted, known[i]);
        if (distance <= limit) candidates.push_back({distance, i});
    }
    // The stable sort keeps equally near names in the order of known, so the cut to four below
    // drops the later ones.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    std::vector<std::size_t> nearest;
    for (std::size_t i = 0; i < candidates.size() && i < 4; ++i) nearest.push_back(candidates[i].order);
    return nearest;
}

std::optional<UnwrittenName> UnwrittenSymbology(std::string_view name) {
    // Names people give symbologies that Kestrova does not write, each as its
    // normalised form (no case, '-' or '_'), its proper name and a written
    // symbology that serves the same labels.
    static constexpr UnwrittenName Unwritten[] = {
        {"microqr", "Micro QR Code", "qrcode"},         {"microqrcode", "Micro QR Code", "qrcode"},
        {"rmqr", "rMQR Code", "qrcode"},                {"dotcode", "DotCode", "datamatrix"},
        {"hanxin", "Han Xin Code", "qrcode"},           {"gridmatrix", "Grid Matrix", "qrcode"},
        {"codeone", "Code One", "datamatrix"},          {"code1", "Code One", "datamatrix"},
        {"micropdf417", "MicroPDF417", "pdf417-compact"}, {"micropdf", "MicroPDF417", "pdf417-compact"},
        {"codablockf", "Codablock F", "pdf417"},        {"codablock", "Codablock F", "pdf417"},
        {"code49", "Code 49", "code16k"},               {"ultracode", "Ultracode", "datamatrix"},
        {"jabcode", "JAB Code", "qrcode"},              {"channelcode", "Channel Code", "code128"},
        {"channel", "Channel Code", "code128"},
        {"databarlimited", "GS1 DataBar Limited", "databar"}, {"rsslimited", "GS1 DataBar Limited", "databar"},
        {"mailmark", "Royal Mail Mailmark", "rm4scc"},
        {"kix", "KIX", "rm4scc"},                       {"japanpost", "Japan Post", "rm4scc"},
        {"koreapost", "Korea Post", "postnet"},         {"daft", "DAFT", "rm4scc"},
        {"code32", "Code 32", "code39"},                {"issn", "ISSN", "ean13"},
        {"ismn", "ISMN", "ean13"},                      {"swissqrcode", "Swiss QR Code", "qrcode"},
        {"swissqr", "Swiss QR Code", "qrcode"},         {"hibc", "HIBC", "code39"},
        {"dpd", "DPD", "code128"},                      {"upnqr", "UPNQR", "qrcode"},
        {"vin", "VIN", "code39"},                       {"gs1digitallink", "GS1 Digital Link", "qrcode"},
    };
    // The match is exact once normalised: "Micro-QR" finds "microqr", while a misspelling finds
    // nothing.
    const std::string wanted = NormalisedName(name);
    for (const UnwrittenName& unwritten : Unwritten) {
        if (unwritten.Normalised == wanted) return unwritten;
    }
    return std::nullopt;
}

std::vector<std::string> NearestSymbologyNames(std::string_view name) {
    const std::vector<std::string_view> all = AllNames();
    std::vector<std::string> normalised;
    // normalised runs parallel to all, so a position found in one picks the original spelling from
    // the other. A symbology can appear twice, under its name and another name.
    for (std::string_view known : all) normalised.push_back(NormalisedName(known));
    std::vector<std::string> nearest;
    for (std::size_t i : NearestOf(NormalisedName(name), normalised)) nearest.emplace_back(all[i]);
    return nearest;
}

std::vector<std::string> SymbologyList() {
    // The numbered symbologies, then those reached by name only.
    std::vector<const SymbologyEntry*> entries;
    for (const auto& table : {SymbologyTable(), NamedSymbologyTable()}) {
        for (const SymbologyEntry& entry : table) entries.push_back(&entry);
    }
    std::size_t nameWidth = 1, descriptionWidth = 1;
    std::vector<std::string> descriptions;
    for (const SymbologyEntry* entry : entries) {
        std::string description(entry->Description);
        std::string others;
        for (std::string_view other : entry->OtherNames) {
            if (!other.empty()) others += (others.empty() ? "" : ", ") + std::string(other);
        }
        if (!others.empty()) description += " (also " + others + ")";
        nameWidth = std::max(nameWidth, entry->Name.size());
        descriptionWidth = std::max(descriptionWidth, description.size());
        descriptions.push_back(std::move(description));
    }
    // An empty column shows '-', so that every line has four fields.
    const auto column = [](std::string& line, std::string_view text, std::size_t width) {
        if (text.empty()) text = "-";
        line.append(text);
        // Fills up to the width and adds two spaces between columns: "qrcode" in a column of 10
        // gets 6. The min keeps the unsigned difference from wrapping should a text be wider than
        // its column.
        line.append(width + 2 - std::min(width, text.size()), ' ');
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SymbologyEntry& entry = *entries[i];
        const std::string number = entry.Code != 0 ? std::to_string(entry.Code) : "-";
        // Right-aligns the number in three places: 7 gets two spaces before it, 106 none. More
        // than three digits would make the unsigned count wrap.
        std::string line(3 - number.size(), ' ');
        line += number;
        line += "  ";
        column(line, entry.Name, nameWidth);
        column(line, descriptions[i], descriptionWidth);
        line += entry.Code != 0 ? WhatThisBuildDoes(entry.Code) : "encodes it, by name only";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace kestrova::cli
