// Australia Post customer, reply paid, routing and redirection barcodes:
// four-state bars with four Reed-Solomon check symbols over GF(64).
#include <cstring>
#include <iterator>
#include <string>

#include "symbologies/encoders.h"
#include "core/symbology_codes.h"
#include "symbologies/postal.h"

namespace kestrova {

namespace {

constexpr const char* Digits = "0123456789";
constexpr const char* NcCharset = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz #";

constexpr const char* AustraliaPostNTable[] = {"00", "01", "02", "10", "11", "12", "20", "21", "22", "30"};
static_assert(std::size(AustraliaPostNTable) == std::char_traits<char>::length(Digits));

constexpr const char* AustraliaPostCTable[] = {
    "222", "300", "301", "302", "310", "311", "312", "320", "321", "322",                // 0 to 9
    "000", "001", "002", "010", "011", "012", "020", "021", "022", "100", "101", "102",  // A to L
    "110", "111", "112", "120", "121", "122", "200", "201", "202", "210", "211", "212",  // M to X
    "220", "221",                                                                        // Y, Z
    "023", "030", "031", "032", "033", "103", "113", "123", "130", "131", "132", "133",  // a to l
    "203", "213", "223", "230", "231", "232", "233", "303", "313", "323", "330", "331",  // m to x
    "332", "333",                                                                        // y, z
    "003", "013",                                                                        // space, #
};
static_assert(std::size(AustraliaPostCTable) == std::char_traits<char>::length(NcCharset));

enum class CustomerField { None, Characters, Digits };

struct AustraliaPostFormat {
    int symbology;
    std::size_t length;
    const char* fcc;
    CustomerField field;
};

constexpr AustraliaPostFormat Formats[] = {
    {symbology::AustraliaPost, 8, "11", CustomerField::None},
    {symbology::AustraliaPost, 13, "59", CustomerField::Characters},
    {symbology::AustraliaPost, 16, "59", CustomerField::Digits},
    {symbology::AustraliaPost, 18, "62", CustomerField::Characters},
    {symbology::AustraliaPost, 23, "62", CustomerField::Digits},
    {symbology::AustraliaPostReply, 8, "45", CustomerField::None},
    {symbology::AustraliaPostRouting, 8, "87", CustomerField::None},
    {symbology::AustraliaPostRedirect, 8, "92", CustomerField::None},
};

constexpr std::size_t DpidLength = 8;
constexpr const char* StartStopBars = "13";
// The longest symbol: 67 bars and the terminator.
constexpr std::size_t BarCapacity = 68;

// One step of the field's generator: times x, reduced by x^6 + x + 1.
constexpr int TimesX(int a) {
    a <<= 1;
    return (a & 0x40) != 0 ? a ^ 0x43 : a;
}

// Row 0 is zero and row 1 the identity; every further row, taken in the order
// of the powers of x, is the row before it with every entry times x.
constexpr auto BuildGf64Products() {
    std::array<std::array<std::uint8_t, 64>, 64> products{};
    for (int b = 0; b < 64; ++b) products[1][b] = static_cast<std::uint8_t>(b);
    for (int a = 1, step = 0; step < 63; ++step, a = TimesX(a)) {
        for (int b = 0; b < 64; ++b) products[TimesX(a)][b] = static_cast<std::uint8_t>(TimesX(products[a][b]));
    }
    return products;
}

constexpr auto Gf64Products = BuildGf64Products();

// g(x) = x^4 + 30 x^3 + 29 x^2 + 17 x + 48, below the leading term, low first.
constexpr int Generator[4] = {48, 17, 29, 30};

// Three bars b1 b2 b3 are the symbol 16 b1 + 4 b2 + b3.
int SymbolOf(const char* bars) { return 16 * DigitValue(bars[0]) + 4 * DigitValue(bars[1]) + DigitValue(bars[2]); }

void AppendSymbolBars(char (&bars)[BarCapacity], int symbol) {
    const char three[] = {DigitChar(symbol / 16), DigitChar(symbol / 4 % 4), DigitChar(symbol % 4), '\0'};
    AppendText(bars, three);
}

void AppendDigitBars(char (&bars)[BarCapacity], const char* digits) {
    for (const char* c = digits; *c != '\0'; ++c) AppendPattern(Digits, AustraliaPostNTable, *c, bars);
}

const AustraliaPostFormat* FindFormat(int symbology, std::size_t length) {
    for (const AustraliaPostFormat& format : Formats) {
        if (format.symbology == symbology && format.length == length) return &format;
    }
    return nullptr;
}

}  // namespace

// The remainder of s(x) x^4 divided by g(x), the data symbols taken from the
// highest power down, one division step per symbol.
std::array<int, 4> AustraliaPostRsParity(std::span<const int> symbols) {
    std::array<int, 4> remainder{};  // low power first
    for (int symbol : symbols) {
        const int feedback = symbol ^ remainder[3];
        for (int k = 3; k > 0; --k) remainder[k] = remainder[k - 1] ^ Gf64Products[Generator[k]][feedback];
        remainder[0] = Gf64Products[Generator[0]][feedback];
    }
    return {remainder[3], remainder[2], remainder[1], remainder[0]};
}

int EncodeAustraliaPost(Workspace& workspace, char* text) {
    const std::size_t length = std::strlen(text);
    const AustraliaPostFormat* format = FindFormat(workspace.Symbology, length);
    if (format == nullptr) return Fail(workspace, ResultBadLength, "error: auspost input is wrong length");
    if (format->field == CustomerField::Digits && CheckCharset(Digits, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }
    if (CheckCharset(NcCharset, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }
    char dpid[DpidLength + 1] = {};
    std::memcpy(dpid, text, DpidLength);
    if (CheckCharset(Digits, dpid) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in DPID");
    }

    char bars[BarCapacity] = "";
    AppendText(bars, StartStopBars);
    AppendDigitBars(bars, format->fcc);
    AppendDigitBars(bars, dpid);
    const char* customer = text + DpidLength;
    if (format->field == CustomerField::Characters) {
        for (const char* c = customer; *c != '\0'; ++c) AppendPattern(NcCharset, AustraliaPostCTable, *c, bars);
    } else if (format->field == CustomerField::Digits) {
        AppendDigitBars(bars, customer);
    }
    for (std::size_t filled : {22u, 37u, 52u}) {
        if (std::strlen(bars) == filled) AppendText(bars, "3");
    }

    // 21, 36 or 51 bars after the start bars: 7, 12 or 17 data symbols.
    int symbols[17];
    int count = 0;
    for (const char* three = bars + 2; *three != '\0'; three += 3) symbols[count++] = SymbolOf(three);
    for (int check : AustraliaPostRsParity(std::span<const int>(symbols, static_cast<std::size_t>(count)))) {
        AppendSymbolBars(bars, check);
    }
    AppendText(bars, StartStopBars);

    WriteFourStateRows(workspace, bars);
    return ResultOk;
}

}  // namespace kestrova
