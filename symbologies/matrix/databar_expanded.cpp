// GS1 DataBar Expanded and Expanded Stacked (ISO/IEC 24724): element
// strings as a bit stream, compressed where the standard has a method for
// the AIs, in 12-bit symbol characters of 17 modules, paired around finder
// patterns whose sequence the character count chooses, with a modulo-211
// check character; the stacked form in rows of an even count of segments.
#include <algorithm>
#include <cstdio>
#include <string>

#include "symbologies/gs1.h"
#include "symbologies/matrix/databar.h"
#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {

namespace databar {

namespace {

// The groups of the 12-bit characters: 17 modules, the even combinations
// dividing a value.
constexpr Group Groups[] = {
    {0, 12, 5, 7, 2, 4}, {348, 10, 7, 5, 4, 20}, {1388, 8, 9, 4, 5, 52}, {2948, 6, 11, 3, 6, 104}, {3988, 4, 13, 1, 8, 204},
};

// Finder patterns A to F in their first orientation, light element first.
constexpr int Finders[6][5] = {
    {1, 8, 4, 1, 1}, {3, 6, 4, 1, 1}, {3, 4, 6, 1, 1}, {3, 2, 8, 1, 1}, {2, 6, 5, 1, 1}, {2, 2, 9, 1, 1},
};

// The finder sequence for 2 to 11 finders: a letter and its orientation
// (1 as drawn above, 2 mirrored) for each pair of characters.
constexpr std::string_view Sequences[] = {
    "A1A2",         "A1B2B1",         "A1C2B1D2",         "A1E2B1D2C1",           "A1E2B1D2D1F2",
    "A1E2B1D2E1F2F1", "A1A2B1B2C1C2D1D2", "A1A2B1B2C1C2D1E2E1", "A1A2B1B2C1C2D1E2F1F2", "A1A2B1B2C1D2D1E2E1F2F1",
};

constexpr int MostDataBits = 21 * 12;

void Append(std::string& bits, unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) bits += (value >> i & 1U) != 0 ? '1' : '0';
}

unsigned Number(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

// A GTIN's 12 digits after its indicator digit, three to 10 bits; its
// check digit is left for the reader to work out.
void AppendGtin(std::string& bits, std::string_view gtin) {
    for (std::size_t at = 1; at < 13; at += 3) Append(bits, Number(gtin.substr(at, 3)), 10);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNumeric(char c) { return IsDigit(c) || c == gs1::Separator; }

constexpr std::string_view AlphanumericPunctuation = "*,-./";
constexpr std::string_view IsoPunctuation = "!\"%&'()*+,-./:;<=>?_ ";

// The bits of a character in the alphanumeric and ISO/IEC 646 modes; 0 for
// one the mode cannot hold. FNC1 is written in the numeric mode only, so
// that no reader need agree on the mode that follows it.
int AlphanumericBits(char c) {
    if (IsDigit(c)) return 5;
    if ((c >= 'A' && c <= 'Z') || AlphanumericPunctuation.find(c) != std::string_view::npos) return 6;
    return 0;
}

int IsoBits(char c) {
    if (IsDigit(c)) return 5;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 7;
    if (c != '\0' && IsoPunctuation.find(c) != std::string_view::npos) return 8;
    return 0;
}

void AppendAlphanumeric(std::string& bits, char c) {
    if (IsDigit(c)) {
        Append(bits, static_cast<unsigned>(c - '0' + 5), 5);
    } else if (c >= 'A' && c <= 'Z') {
        Append(bits, static_cast<unsigned>(c - 'A' + 32), 6);
    } else {
        Append(bits, static_cast<unsigned>(58 + AlphanumericPunctuation.find(c)), 6);
    }
}

void AppendIso(std::string& bits, char c) {
    if (IsDigit(c)) {
        Append(bits, static_cast<unsigned>(c - '0' + 5), 5);
    } else if (c >= 'A' && c <= 'Z') {
        Append(bits, static_cast<unsigned>(c - 'A' + 64), 7);
    } else if (c >= 'a' && c <= 'z') {
        Append(bits, static_cast<unsigned>(c - 'a' + 90), 7);
    } else {
        Append(bits, static_cast<unsigned>(232 + IsoPunctuation.find(c)), 8);
    }
}

enum Mode { Numeric, Alphanumeric, Iso646, ModeCount };

unsigned NumericValue(char c) { return c == gs1::Separator ? 10U : static_cast<unsigned>(c - '0'); }

// The general-purpose field: the fewest bits over the three modes and their
// latches, from the numeric mode in which the field starts. The bit count
// before it (fieldStart) decides how a last lone digit is written.
std::string GeneralField(std::string_view data, std::size_t fieldStart, Mode& last) {
    constexpr int Unreached = 1 << 30;
    const std::size_t n = data.size();
    struct Way {
        int Bits = Unreached;
        std::size_t From = 0;
        Mode FromMode = Numeric;
    };
    std::vector<std::array<Way, ModeCount>> ways(n + 1);
    ways[0][Numeric].Bits = 0;
    const auto offer = [&](std::size_t to, Mode mode, int bits, std::size_t from, Mode fromMode) {
        if (bits < ways[to][mode].Bits) ways[to][mode] = {bits, from, fromMode};
    };
    // Latches between the modes, cheapest first where one leads through another.
    constexpr struct {
        Mode From, To;
        int Bits;
    } Latches[] = {{Numeric, Alphanumeric, 4}, {Iso646, Alphanumeric, 5}, {Alphanumeric, Iso646, 5},
                   {Alphanumeric, Numeric, 3}, {Iso646, Numeric, 3}};
    for (std::size_t i = 0; i <= n; ++i) {
        for (const auto& latch : Latches) {
            if (ways[i][latch.From].Bits != Unreached) offer(i, latch.To, ways[i][latch.From].Bits + latch.Bits, i, latch.From);
        }
        if (i == n) break;
        const char c = data[i];
        if (const int bits = ways[i][Numeric].Bits; bits != Unreached) {
            if (i + 1 < n && IsNumeric(c) && IsNumeric(data[i + 1]) && !(c == gs1::Separator && data[i + 1] == gs1::Separator)) {
                offer(i + 2, Numeric, bits + 7, i, Numeric);
            } else if (i + 1 == n && IsDigit(c)) {
                offer(n, Numeric, bits + 4, i, Numeric);
            }
        }
        if (const int bits = ways[i][Alphanumeric].Bits; bits != Unreached && AlphanumericBits(c) != 0) {
            offer(i + 1, Alphanumeric, bits + AlphanumericBits(c), i, Alphanumeric);
        }
        if (const int bits = ways[i][Iso646].Bits; bits != Unreached && IsoBits(c) != 0) {
            offer(i + 1, Iso646, bits + IsoBits(c), i, Iso646);
        }
    }
    Mode mode = Numeric;
    for (const Mode m : {Alphanumeric, Iso646}) {
        if (ways[n][m].Bits < ways[n][mode].Bits) mode = m;
    }
    last = mode;
    struct Step {
        std::size_t From, To;
        Mode FromMode, ToMode;
    };
    std::vector<Step> steps;
    for (std::size_t at = n; at != 0 || mode != Numeric;) {
        const Way& way = ways[at][mode];
        steps.push_back({way.From, at, way.FromMode, mode});
        at = way.From;
        mode = way.FromMode;
    }
    std::reverse(steps.begin(), steps.end());
    std::string bits;
    for (const Step& step : steps) {
        if (step.From == step.To) {
            if (step.ToMode == Numeric) {
                Append(bits, 0, 3);
            } else if (step.FromMode == Numeric) {
                Append(bits, 0, 4);
            } else {
                Append(bits, 4, 5);
            }
        } else if (step.ToMode == Numeric && step.To - step.From == 2) {
            Append(bits, NumericValue(data[step.From]) * 11 + NumericValue(data[step.From + 1]) + 8, 7);
        } else if (step.ToMode == Numeric) {
            // A lone last digit: four bits where fewer than seven are left in
            // the last symbol character, else the digit paired with FNC1.
            const std::size_t before = fieldStart + bits.size();
            const std::size_t end = std::max<std::size_t>(36, (before + 4 + 11) / 12 * 12);
            if (end - before < 7) {
                Append(bits, static_cast<unsigned>(data[step.From] - '0' + 1), 4);
            } else {
                Append(bits, NumericValue(data[step.From]) * 11 + 10 + 8, 7);
            }
        } else if (step.ToMode == Alphanumeric) {
            AppendAlphanumeric(bits, data[step.From]);
        } else {
            AppendIso(bits, data[step.From]);
        }
    }
    return bits;
}

// The data that follows an element in the general-purpose field: each AI
// and its value, FNC1 after a value of no predefined length but the last.
std::string FieldData(const std::vector<gs1::Element>& elements, std::size_t first) {
    std::string data;
    for (std::size_t i = first; i < elements.size(); ++i) {
        data += elements[i].AiDigits;
        data += elements[i].Value;
        if (i + 1 < elements.size() && !gs1::PredefinedLength(elements[i].AiDigits)) data += gs1::Separator;
    }
    return data;
}

bool IsWeight(const gs1::Element& element, std::string_view family) {
    return element.AiDigits.size() == 4 && element.AiDigits.starts_with(family);
}

// The date AIs that the weight methods carry, in the order of their codes.
int DateIndex(std::string_view ai) {
    constexpr std::string_view Dates[] = {"11", "13", "15", "17"};
    for (int i = 0; i < 4; ++i) {
        if (ai == Dates[i]) return i;
    }
    return -1;
}

}  // namespace

std::array<int, 8> ExpandedCharacterWidths(int value) {
    // The odd elements' value is the quotient by the even combinations, and
    // they hold a narrow one.
    return GroupWidths(Groups, value, true, false);
}

ExpandedData ExpandedBits(const std::vector<gs1::Element>& elements) {
    ExpandedData out;
    std::string& bits = out.Bits;
    bits = "0";  // no composite component
    const bool gtinFirst = !elements.empty() && elements[0].AiDigits == "01";
    const std::string_view gtin = gtinFirst ? std::string_view(elements[0].Value) : std::string_view();
    std::string data;
    if (gtinFirst && gtin[0] == '9' && elements.size() >= 2) {
        // A variable-measure item: the methods that carry its weight or price.
        const gs1::Element& second = elements[1];
        const bool kilograms = IsWeight(second, "310"), pounds = IsWeight(second, "320");
        const unsigned weight = kilograms || pounds ? Number(second.Value) : 0;
        const int date = elements.size() == 3 ? DateIndex(elements[2].AiDigits) : -1;
        if (elements.size() == 2 && second.AiDigits == "3103" && weight <= 32767) {
            Append(bits, 4, 4);
            AppendGtin(bits, gtin);
            Append(bits, weight, 15);
            return out;
        }
        if (elements.size() == 2 && ((second.AiDigits == "3202" && weight <= 9999) ||
                                     (second.AiDigits == "3203" && weight <= 22767))) {
            Append(bits, 5, 4);
            AppendGtin(bits, gtin);
            Append(bits, second.AiDigits == "3203" ? weight + 10000 : weight, 15);
            return out;
        }
        if ((kilograms || pounds) && weight <= 99999 && (elements.size() == 2 || date >= 0)) {
            // Without a date, the code of (11) with the value that says none.
            Append(bits, static_cast<unsigned>(56 + 2 * std::max(date, 0) + (pounds ? 1 : 0)), 7);
            AppendGtin(bits, gtin);
            Append(bits, static_cast<unsigned>(second.AiDigits[3] - '0') * 100000 + weight, 20);
            if (date < 0) {
                Append(bits, 38400, 16);
            } else {
                const std::string& yymmdd = elements[2].Value;
                Append(bits, (Number(yymmdd.substr(0, 2)) * 12 + Number(yymmdd.substr(2, 2)) - 1) * 32 +
                                 Number(yymmdd.substr(4, 2)), 16);
            }
            return out;
        }
        const bool price = IsWeight(second, "392") && second.AiDigits[3] <= '3';
        const bool currencyPrice = IsWeight(second, "393") && second.AiDigits[3] <= '3';
        if (price || currencyPrice) {
            Append(bits, price ? 12 : 13, 5);
            out.LengthFieldAt = bits.size();
            Append(bits, 0, 2);
            AppendGtin(bits, gtin);
            Append(bits, static_cast<unsigned>(second.AiDigits[3] - '0'), 2);
            data = second.Value;
            if (currencyPrice) {
                Append(bits, Number(data.substr(0, 3)), 10);
                data.erase(0, 3);
            }
            if (elements.size() > 2) data += gs1::Separator;
            data += FieldData(elements, 2);
        }
    }
    if (out.LengthFieldAt == 0 && gtinFirst) {
        Append(bits, 1, 1);
        out.LengthFieldAt = bits.size();
        Append(bits, 0, 2);
        Append(bits, static_cast<unsigned>(gtin[0] - '0'), 4);
        AppendGtin(bits, gtin);
        data = FieldData(elements, 1);
    } else if (out.LengthFieldAt == 0) {
        Append(bits, 0, 2);
        out.LengthFieldAt = bits.size();
        Append(bits, 0, 2);
        data = FieldData(elements, 0);
    }
    Mode last = Numeric;
    bits += GeneralField(data, bits.size(), last);
    out.EndsNumeric = last == Numeric;
    return out;
}

}  // namespace databar

namespace {

using databar::Finders;

// The check's weights, 3 to the power of 8 times the weight row plus the
// element, modulo 211, for the 23 rows that finders and sides give.
constexpr std::array<int, 23 * 8> CheckWeights = [] {
    std::array<int, 23 * 8> weights{};
    int weight = 1;
    for (int& w : weights) {
        w = weight;
        weight = weight * 3 % 211;
    }
    return weights;
}();

using Widths8 = std::array<int, 8>;

// The symbol characters of an element string as their widths, the check
// character first: the data bits with their length field and padding, cut
// into 12-bit values. Empty where the data passes 21 characters; bitCount
// then holds its bits.
std::vector<Widths8> SymbolCharacters(const std::vector<gs1::Element>& elements, std::size_t& bitCount) {
    databar::ExpandedData data = databar::ExpandedBits(elements);
    std::string& bits = data.Bits;
    bitCount = bits.size();
    if (bits.size() > static_cast<std::size_t>(databar::MostDataBits)) return {};
    const std::size_t dataBits = std::max<std::size_t>(36, (bits.size() + 11) / 12 * 12);
    const int characters = static_cast<int>(dataBits / 12) + 1;
    if (data.LengthFieldAt != 0) {
        // The length field: the character count's parity, and whether it passes 14.
        bits[data.LengthFieldAt] = characters % 2 == 1 ? '1' : '0';
        bits[data.LengthFieldAt + 1] = characters > 14 ? '1' : '0';
        std::string pad = data.EndsNumeric ? "0000" : "";
        while (bits.size() + pad.size() < dataBits) pad += "00100";
        bits += pad.substr(0, dataBits - bits.size());
    }
    std::vector<Widths8> widths(static_cast<std::size_t>(characters));
    for (int c = 1; c < characters; ++c) {
        int value = 0;
        for (std::size_t b = 0; b < 12; ++b) value = value * 2 + (bits[static_cast<std::size_t>(c - 1) * 12 + b] - '0');
        widths[static_cast<std::size_t>(c)] = databar::ExpandedCharacterWidths(value);
    }
    // The check: each data character's widths weighed by the finder beside
    // it and its side, modulo 211, above 211 times the characters past 4.
    const std::string_view sequence = databar::Sequences[static_cast<std::size_t>((characters + 1) / 2 - 2)];
    int sum = 0;
    for (int c = 1; c < characters; ++c) {
        const int pair = c / 2;
        const int letter = sequence[static_cast<std::size_t>(2 * pair)] - 'A';
        const int mirrored = sequence[static_cast<std::size_t>(2 * pair + 1)] - '1';
        const int row = 4 * letter + 2 * mirrored + c % 2 - 1;
        for (std::size_t e = 0; e < 8; ++e) {
            sum += CheckWeights[static_cast<std::size_t>(8 * row) + e] * widths[static_cast<std::size_t>(c)][e];
        }
    }
    widths[0] = databar::ExpandedCharacterWidths(211 * (characters - 4) + sum % 211);
    return widths;
}

// The modules of a row of characters first to end (first even), '1' dark,
// between its guards: the left character of each pair, its finder, the
// right character mirrored. The colours alternate as in the whole symbol,
// so a row that begins with a second pair begins dark.
std::string RowModules(const std::vector<Widths8>& characters, std::size_t first, std::size_t end) {
    const std::string_view sequence = databar::Sequences[(characters.size() + 1) / 2 - 2];
    std::string row;
    char colour = first / 2 % 2 == 1 ? '1' : '0';
    const auto add = [&](int width) {
        row.append(static_cast<std::size_t>(width), colour);
        colour = colour == '1' ? '0' : '1';
    };
    add(1);
    add(1);
    for (std::size_t c = first; c < end; c += 2) {
        for (const int width : characters[c]) add(width);
        const int* finder = Finders[sequence[c] - 'A'];
        for (int e = 0; e < 5; ++e) add(finder[sequence[c + 1] == '1' ? e : 4 - e]);
        if (c + 1 < end) {
            for (int e = 7; e >= 0; --e) add(characters[c + 1][static_cast<std::size_t>(e)]);
        }
    }
    add(1);
    add(1);
    return row;
}

constexpr int RowModulesHigh = 34;

int Encode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid, bool stacked) {
    grid.Clear();
    const SymbolOptions& options = input.Options;
    if (databar::GivesMatrixOptions(options)) {
        return Fail(workspace, ResultInvalidInput, "error: GS1 DataBar takes none of the matrix symbols' options");
    }
    if (options.Segments != 0 && (options.Segments < 2 || options.Segments > 22 || options.Segments % 2 != 0)) {
        return Fail(workspace, ResultInvalidInput, "error: segments is an even number from 2 to 22");
    }
    const gs1::ElementStrings text = gs1::ReadElementStrings(input.Data);
    if (!text.Error.empty()) return Fail(workspace, text.Result, text.Error.c_str());
    std::size_t bitCount = 0;
    const std::vector<Widths8> characters = SymbolCharacters(text.Elements, bitCount);
    if (characters.empty()) {
        char message[TextCapacity];
        std::snprintf(message, sizeof message,
                      "error: too long for GS1 DataBar Expanded: %zu bits, %d at most (74 digits or 41 letters)",
                      bitCount,
                      databar::MostDataBits);
        return Fail(workspace, ResultBadLength, message);
    }
    const std::size_t perRow =
        stacked ? static_cast<std::size_t>(options.Segments != 0 ? options.Segments : 4) : characters.size();
    std::vector<std::string> rows;
    for (std::size_t first = 0; first < characters.size(); first += perRow) {
        rows.push_back(RowModules(characters, first, std::min(characters.size(), first + perRow)));
    }
    if (rows.size() == 1) {
        grid.Reset(static_cast<int>(rows[0].size()), 1);
        grid.RowHeight = RowModulesHigh;
        std::copy(rows[0].begin(), rows[0].end(), grid.Modules.begin());
    } else {
        // Between two rows, three separator rows: the complement of the row
        // above, alternating modules, the complement of the row below, each
        // four light modules from the row's ends.
        const int columns = static_cast<int>(rows[0].size());
        grid.Reset(columns, static_cast<int>(rows.size()) * (RowModulesHigh + 3) - 3);
        const auto put = [&](int y, const std::string& row, bool complement) {
            const int width = static_cast<int>(row.size());
            for (int x = complement ? 4 : 0; x < (complement ? width - 4 : width); ++x) {
                grid.Set(x, y, (row[static_cast<std::size_t>(x)] == '1') != complement);
            }
        };
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const int top = static_cast<int>(r) * (RowModulesHigh + 3);
            for (int y = 0; y < RowModulesHigh; ++y) put(top + y, rows[r], false);
            if (r + 1 == rows.size()) break;
            put(top + RowModulesHigh, rows[r], true);
            for (int x = 5; x < columns - 4; x += 2) grid.Set(x, top + RowModulesHigh + 1, true);
            put(top + RowModulesHigh + 2, rows[r + 1], true);
        }
    }
    StoreMatrixCaption(workspace, text.Caption);
    return ResultOk;
}

}  // namespace

int EncodeDataBarExpanded(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return Encode(workspace, input, grid, false);
}

int EncodeDataBarExpandedStacked(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return Encode(workspace, input, grid, true);
}

}  // namespace kestrova
