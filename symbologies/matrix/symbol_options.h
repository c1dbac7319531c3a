// The settings of the symbologies beyond the host's numbering: one table of
// options, each with its name, its help and how it takes its value from a
// text, read by the command's settings, the C interface and the server.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct SymbolOptions {
    std::string EcLevel;  // the symbology's own reading: QR Code L, M, Q or H; empty for its default
    int Version = 0;      // QR Code 1 to 40; 0 for the smallest that holds the data
    int Mask = -1;        // QR Code 0 to 7; -1 for the one the penalty rules choose
    bool Eci = true;      // a text that is not all ASCII carries the ECI designator for UTF-8
    int QuietZone = -1;   // modules on every side; -1 for the symbology's own minimum
    std::string Size;     // Data Matrix "RxC" (24x24, 16x48), square, rectangular or any; Aztec compact or full
    int Layers = 0;       // Aztec 1 to 32; 0 for the fewest that hold the data
    int Columns = 0;      // PDF417 data columns 1 to 30; 0 for the shape closest to 3:1
    int Rows = 0;         // PDF417 rows 3 to 90; 0 for the shape closest to 3:1
    int RowHeight = 0;    // PDF417 modules a row is high, 1 to 30; 0 for 3
    int MacroSegment = 0;     // Macro PDF417: this segment's number from 1; 0 for no Macro PDF417
    int MacroCount = 0;       // Macro PDF417: the count of segments; 0 leaves it out
    std::string MacroFileId;  // Macro PDF417: digits in groups of three, each below 900; empty for "000"
    std::string DlDomain;     // GS1 Digital Link: the scheme, host and path prefix; empty for https://id.gs1.org
    int Segments = 0;         // DataBar Expanded Stacked: segments a row, even, 2 to 22; 0 for 4
};

struct SymbolOption {
    std::string_view Name;      // as a command option without its "--", a batch column, a query parameter
    std::string_view TypeName;  // "N", "LEVEL"; empty for a flag (yes or no)
    std::string_view Help;
    // Stores the value that text gives and returns null, or returns why not.
    const char* (*Store)(SymbolOptions& options, std::string_view text);
    // A whole number's range (none when both are 0), and the value that
    // stands when none is given where it is one value for every symbology.
    int Least = 0;
    int Most = 0;
    std::string_view Default = {};
    // Whether a request gives it (its field differs from the reset value),
    // and the reset of its field.
    bool (*IsGiven)(const SymbolOptions& options) = nullptr;
    void (*Clear)(SymbolOptions& options) = nullptr;
    // The symbologies it applies to, by name, separated by spaces; empty for
    // every matrix symbology.
    std::string_view AppliesTo = {};
};

std::span<const SymbolOption> SymbolOptionTable();

// The names of the symbologies the option applies to; none for every matrix one.
std::vector<std::string_view> AppliesToNames(const SymbolOption& option);

// Whether the option applies to the symbology of that name (a matrix one).
bool AppliesTo(const SymbolOption& option, std::string_view symbology);

// The option of that name, or null.
const SymbolOption* FindSymbolOption(std::string_view name);

}  // namespace kestrova
