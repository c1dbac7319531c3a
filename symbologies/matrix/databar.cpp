// GS1 DataBar Omnidirectional, Truncated, Stacked and Stacked
// Omnidirectional (ISO/IEC 24724): a GTIN-14 in four characters, their
// element widths from the standard's combinatorial count, two finder
// patterns chosen by the modulo-79 check, drawn on the module grid.
#include "symbologies/matrix/databar.h"

#include <cstdio>
#include <optional>
#include <string>

#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {

namespace databar {

namespace {

// The outside characters (1 and 3, values 0 to 2840) divide a value by the
// even combinations; the inside ones (2 and 4, 0 to 1596) by the odd.
constexpr Group OutsideGroups[] = {
    {0, 12, 4, 8, 1, 1}, {161, 10, 6, 6, 3, 10}, {961, 8, 8, 4, 5, 34}, {2015, 6, 10, 3, 6, 70}, {2715, 4, 12, 1, 8, 126},
};
constexpr Group InsideGroups[] = {
    {0, 5, 10, 2, 7, 4}, {336, 7, 8, 4, 5, 20}, {1036, 9, 6, 6, 3, 48}, {1516, 11, 4, 8, 1, 81},
};

// The finder patterns by the check value's parts: five elements each.
constexpr int Finders[9][5] = {
    {3, 8, 2, 1, 1}, {3, 5, 5, 1, 1}, {3, 3, 7, 1, 1}, {3, 1, 9, 1, 1}, {2, 7, 4, 1, 1},
    {2, 5, 6, 1, 1}, {2, 3, 8, 1, 1}, {1, 5, 7, 1, 1}, {1, 3, 9, 1, 1},
};

// The weight of element e of character c (in the character's own order, odd
// element first) in the check: 3^(8c + e) modulo 79.
constexpr int CheckWeight(int c, int e) {
    int weight = 1;
    for (int i = 0; i < 8 * c + e; ++i) weight = weight * 3 % 79;
    return weight;
}

// The eight element widths of an omnidirectional character, odd element
// first: outside characters leave the odd elements no narrow one and
// divide by the even combinations; inside ones the other way round.
std::array<int, 8> CharacterWidths(int value, bool outside) {
    return outside ? GroupWidths(OutsideGroups, value, true, true) : GroupWidths(InsideGroups, value, false, false);
}

}  // namespace

std::array<int, 8> GroupWidths(std::span<const Group> groups, int value, bool oddDivided, bool oddNoNarrow) {
    std::size_t g = groups.size() - 1;
    while (value < groups[g].Start) --g;
    const Group& group = groups[g];
    const int within = value - group.Start;
    const int oddValue = oddDivided ? within / group.Divisor : within % group.Divisor;
    const int evenValue = oddDivided ? within % group.Divisor : within / group.Divisor;
    int odd[4], even[4];
    Widths(oddValue, group.OddModules, 4, group.OddWidest, oddNoNarrow, odd);
    Widths(evenValue, group.EvenModules, 4, group.EvenWidest, !oddNoNarrow, even);
    std::array<int, 8> widths{};
    for (std::size_t i = 0; i < 4; ++i) {
        widths[2 * i] = odd[i];
        widths[2 * i + 1] = even[i];
    }
    return widths;
}

bool GivesMatrixOptions(const SymbolOptions& options) {
    return !options.EcLevel.empty() || options.Version != 0 || options.Mask != -1 || !options.Size.empty() ||
           options.Layers != 0;
}

std::int64_t Combinations(int n, int r) {
    if (r < 0 || r > n) return 0;
    std::int64_t value = 1;
    for (int i = 1; i <= r; ++i) value = value * (n - r + i) / i;
    return value;
}

std::vector<int> Widths(int value, int modules, int elements, int widest, bool noNarrow) {
    std::vector<int> widths(static_cast<std::size_t>(elements), 0);
    Widths(value, modules, elements, widest, noNarrow, widths.data());
    return widths;
}

void Widths(int value, int modules, int elements, int widest, bool noNarrow, int* widths) {
    int n = modules;
    bool narrowUsed = false;
    int bar = 0;
    for (; bar < elements - 1; ++bar) {
        int width = 1;
        std::int64_t sub = 0;
        for (;; ++width) {
            // The combinations of the elements after this one, for this width.
            sub = Combinations(n - width - 1, elements - bar - 2);
            // Less those without a narrow element, where one is needed.
            if (!noNarrow && !narrowUsed && width > 1 && n - width - (elements - bar - 1) >= elements - bar - 1) {
                sub -= Combinations(n - width - (elements - bar), elements - bar - 2);
            }
            if (elements - bar - 1 > 1) {
                std::int64_t over = 0;
                for (int largest = n - width - (elements - bar - 2); largest > widest; --largest) {
                    over += Combinations(n - width - largest - 1, elements - bar - 3);
                }
                sub -= over * (elements - 1 - bar);
            } else if (n - width > widest) {
                --sub;
            }
            value -= static_cast<int>(sub);
            // The last width that leaves each element after it a module.
            if (value < 0 || width == n - (elements - bar - 1)) break;
        }
        value += static_cast<int>(sub);
        n -= width;
        widths[bar] = width;
        if (width == 1) narrowUsed = true;
    }
    widths[bar] = n;
}

std::array<int, 46> OmnidirectionalWidths(std::uint64_t value) {
    const std::uint64_t left = value / 4537077, right = value % 4537077;
    const int characters[4] = {static_cast<int>(left / 1597), static_cast<int>(left % 1597),
                               static_cast<int>(right / 1597), static_cast<int>(right % 1597)};
    std::array<int, 8> widths[4];
    int check = 0;
    for (int c = 0; c < 4; ++c) {
        widths[c] = CharacterWidths(characters[c], c % 2 == 0);
        for (int e = 0; e < 8; ++e) check += CheckWeight(c, e) * widths[c][static_cast<std::size_t>(e)];
    }
    check %= 79;
    if (check >= 8) ++check;
    if (check >= 72) ++check;
    const int leftFinder = check / 9, rightFinder = check % 9;
    std::array<int, 46> all{};
    all[0] = all[1] = all[44] = all[45] = 1;
    for (int e = 0; e < 8; ++e) {
        all[static_cast<std::size_t>(2 + e)] = widths[0][static_cast<std::size_t>(e)];
        all[static_cast<std::size_t>(15 + e)] = widths[1][static_cast<std::size_t>(7 - e)];
        all[static_cast<std::size_t>(23 + e)] = widths[3][static_cast<std::size_t>(e)];
        all[static_cast<std::size_t>(36 + e)] = widths[2][static_cast<std::size_t>(7 - e)];
    }
    for (int e = 0; e < 5; ++e) {
        all[static_cast<std::size_t>(10 + e)] = Finders[leftFinder][e];
        all[static_cast<std::size_t>(31 + e)] = Finders[rightFinder][4 - e];
    }
    return all;
}

}  // namespace databar

namespace {

enum class Form { Omnidirectional, Truncated, Stacked, StackedOmnidirectional };

// The GTIN from the text: 13 digits, 14 with their check digit, or the
// element string (01) and 14 digits, as its 14 digits into gtin; otherwise
// the refusal, left in the workspace.
int GtinDigits(Workspace& workspace, std::string_view text, std::string& gtin) {
    std::string_view digits = text;
    if (digits.starts_with("(01)")) digits.remove_prefix(4);
    const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!allDigits || (digits.size() != 13 && digits.size() != 14) || (text.starts_with("(01)") && digits.size() != 14)) {
        return Fail(workspace, allDigits || digits.empty() ? ResultBadLength : ResultBadCharacters,
                    "error: GS1 DataBar takes a GTIN: 13 digits, 14 with the check digit, or (01) and 14 digits");
    }
    int sum = 0;
    for (int i = 0; i < 13; ++i) sum += (digits[static_cast<std::size_t>(i)] - '0') * (i % 2 == 0 ? 3 : 1);
    const char check = static_cast<char>('0' + (10 - sum % 10) % 10);
    if (digits.size() == 14 && digits[13] != check) {
        char message[TextCapacity];
        std::snprintf(message, sizeof message, "error: (01) check digit is %c, not %c", check, digits[13]);
        return Fail(workspace, ResultBadCheckDigit, message);
    }
    gtin = std::string(digits.substr(0, 13)) + check;
    return ResultOk;
}

// One row of modules from element widths, the first element light unless
// darkFirst.
std::vector<bool> RowOf(const int* widths, int count, bool darkFirst) {
    std::vector<bool> row;
    bool dark = darkFirst;
    for (int i = 0; i < count; ++i, dark = !dark) row.insert(row.end(), static_cast<std::size_t>(widths[i]), dark);
    return row;
}

void PutRow(ModuleGrid& grid, int y, const std::vector<bool>& row) {
    for (int x = 0; x < grid.Columns && x < static_cast<int>(row.size()); ++x) grid.Set(x, y, row[static_cast<std::size_t>(x)]);
}

int Encode(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid, Form form) {
    grid.Clear();
    const SymbolOptions& options = input.Options;
    if (databar::GivesMatrixOptions(options)) {
        return Fail(workspace, ResultInvalidInput, "error: GS1 DataBar takes none of the matrix symbols' options");
    }
    std::string gtin;
    if (const int refused = GtinDigits(workspace, input.Data, gtin); refused != ResultOk) return refused;
    const std::array<int, 46> widths = databar::OmnidirectionalWidths(std::stoull(gtin.substr(0, 13)));

    if (form == Form::Omnidirectional || form == Form::Truncated) {
        const std::vector<bool> row = RowOf(widths.data(), 46, false);
        grid.Reset(static_cast<int>(row.size()), 1);
        grid.RowHeight = form == Form::Omnidirectional ? 33 : 13;
        PutRow(grid, 0, row);
    } else {
        // The left half above the right, each closed by a guard of a bar
        // and a space where the halves were joined: the upper row ends
        // with it, the lower begins with it.
        std::vector<bool> top = RowOf(widths.data(), 23, false);
        top.insert(top.end(), {true, false});
        std::vector<bool> bottom = {true, false};
        const std::vector<bool> right = RowOf(widths.data() + 23, 23, true);
        bottom.insert(bottom.end(), right.begin(), right.end());
        const int columns = static_cast<int>(top.size());
        const bool omni = form == Form::StackedOmnidirectional;
        const int rowHeight = omni ? 33 : 0;
        const int topRows = omni ? rowHeight : 5, bottomRows = omni ? rowHeight : 7;
        const int separators = omni ? 3 : 1;
        grid.Reset(columns, topRows + separators + bottomRows);
        for (int y = 0; y < topRows; ++y) PutRow(grid, y, top);
        for (int y = 0; y < bottomRows; ++y) PutRow(grid, topRows + separators + y, bottom);
        // The separator below a row: the row's complement between the
        // guards, broken into alternating modules where the rows above and
        // below agree on nothing to follow.
        const auto complement = [&](const std::vector<bool>& row) {
            std::vector<bool> separator(static_cast<std::size_t>(columns), false);
            for (int x = 4; x < columns - 4; ++x) separator[static_cast<std::size_t>(x)] = !row[static_cast<std::size_t>(x)];
            return separator;
        };
        if (omni) {
            PutRow(grid, topRows, complement(top));
            std::vector<bool> middle(static_cast<std::size_t>(columns), false);
            for (int x = 5; x < columns - 4; x += 2) middle[static_cast<std::size_t>(x)] = true;
            PutRow(grid, topRows + 1, middle);
            PutRow(grid, topRows + 2, complement(bottom));
        } else {
            std::vector<bool> separator(static_cast<std::size_t>(columns), false);
            for (int x = 4; x < columns - 4; ++x) {
                const bool above = top[static_cast<std::size_t>(x)], below = bottom[static_cast<std::size_t>(x)];
                separator[static_cast<std::size_t>(x)] = above == below ? !above : !separator[static_cast<std::size_t>(x - 1)];
            }
            PutRow(grid, topRows, separator);
        }
    }
    StoreMatrixCaption(workspace, "(01)" + gtin);
    return ResultOk;
}

}  // namespace

int EncodeDataBar(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return Encode(workspace, input, grid, Form::Omnidirectional);
}

int EncodeDataBarTruncated(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return Encode(workspace, input, grid, Form::Truncated);
}

int EncodeDataBarStacked(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return Encode(workspace, input, grid, Form::Stacked);
}

int EncodeDataBarStackedOmni(Workspace& workspace, const MatrixInput& input, ModuleGrid& grid) {
    return Encode(workspace, input, grid, Form::StackedOmnidirectional);
}

}  // namespace kestrova
