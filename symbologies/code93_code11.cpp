/*
 * Encodes Code 93 and Code 11, two linear codes that both end their data with two check characters
 * from WeightedCheck. Each encoder validates the text, turns characters into values, computes the
 * first check and then the second over data plus first check. Start, data, checks and stop are
 * joined as width digits for ExpandPattern, and the checks are appended to the caller's text,
 * which becomes the caption. Code 93 first maps full ASCII to its own characters and takes their
 * values from Code39Charset; Code 11 works on its input directly.
 */
#include <cstring>
#include <iterator>

#include "symbologies/code39.h"
#include "symbologies/encoders.h"

namespace kestrova {

namespace {

// Sum of the values from right to left, weighted 1 to maxWeight over and
// over (the rightmost value weighs 1), modulo modulus.
int WeightedCheck(const int* values, int count, int maxWeight, int modulus) {
    int sum = 0;
    // With maxWeight 20 the 21st value from the right weighs 1 again. The values 1, 2, 3 give 3*1
    // + 2*2 + 1*3 = 10 before the modulo.
    for (int i = 0; i < count; ++i) sum += values[count - 1 - i] * (i % maxWeight + 1);
    return sum % modulus;
}

// Six element widths, bar first, nine modules per character, in the order
// of Code39Charset; the last four are the shifts ($), (%), (/) and (+).
const char* const Code93Patterns[] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114", "131211", "141111",  // 0
    "211113", "211212", "211311", "221112", "221211", "231111", "112113", "112212", "112311", "122112",  // A
    "132111", "111123", "111222", "111321", "121122", "131121", "212112", "212211", "211122", "211221",  // K
    "221121", "222111", "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",  // U
    "112131", "113121", "211131", "121221", "312111", "311121", "122211",                                // /
};
// The 47 entries match the modulus of both Code 93 checks, so every check value has a pattern.
static_assert(std::size(Code93Patterns) == sizeof Code39Charset - 1);

constexpr const char* Code93Start = "111141";
// The start/stop character and the termination bar.
constexpr const char* Code93Stop = "1111411";

// The full-ASCII translation of every byte 0 to 127, shifts written 'a' ($),
// 'b' (%), 'c' (/) and 'd' (+).
const char* const Code93AsciiMap[] = {
    "bU", "aA", "aB", "aC", "aD", "aE", "aF", "aG", "aH", "aI", "aJ", "aK", "aL", "aM", "aN", "aO",  //   0
    "aP", "aQ", "aR", "aS", "aT", "aU", "aV", "aW", "aX", "aY", "aZ", "bA", "bB", "bC", "bD", "bE",  //  16
    " ",  "cA", "cB", "cC", "cD", "cE", "cF", "cG", "cH", "cI", "cJ", "cK", "cL", "cM", "cN", "cO",  //  32
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "cZ", "bF", "bG", "bH", "bI", "bJ",  //  48
    "bV", "A",  "B",  "C",  "D",  "E",  "F",  "G",  "H",  "I",  "J",  "K",  "L",  "M",  "N",  "O",   //  64
    "P",  "Q",  "R",  "S",  "T",  "U",  "V",  "W",  "X",  "Y",  "Z",  "bK", "bL", "bM", "bN", "bO",  //  80
    "bW", "dA", "dB", "dC", "dD", "dE", "dF", "dG", "dH", "dI", "dJ", "dK", "dL", "dM", "dN", "dO",  //  96
    "dP", "dQ", "dR", "dS", "dT", "dU", "dV", "dW", "dX", "dY", "dZ", "bP", "bQ", "bR", "bS", "bT",  // 112
};
static_assert(std::size(Code93AsciiMap) == 128);

// Applied to the input and again to the mapped text, since a byte can map to two characters.
constexpr int Code93TextLimit = 45;

// A character's position is its value, so '-' is 10 and every remainder modulo 11 can be written.
constexpr char Code11Charset[] = "0123456789-";

// Five element widths, bar first (1 narrow, 2 wide), then the narrow gap.
const char* const Code11Patterns[] = {
    "111121", "211121", "121121", "221111", "112121", "212111", "122111", "111221", "211211", "211111",  // 0
    "112111",                                                                                            // -
};
static_assert(std::size(Code11Patterns) == sizeof Code11Charset - 1);

// Six elements including the trailing gap; the stop needs none and has five.
constexpr const char* Code11Start = "112211";
constexpr const char* Code11Stop = "11221";

constexpr int Code11TextLimit = 80;

// Start, 82 characters of six digits and the stop: 503 digits.
constexpr std::size_t PatternCapacity = 1000;

}  // namespace

// Text must have room for two check characters and a terminator after its end. They follow the
// original input, not the mapped form, so the caption keeps the characters as given, with the
// checks behind them.
int EncodeCode93(Workspace& workspace, char* text) {
    std::size_t length = strnlen(text, Code93TextLimit + 1);
    if (length > Code93TextLimit) return Fail(workspace, ResultBadLength, "error: input too long");
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) > 127) {
            return Fail(workspace, ResultBadCharacters, "error: invalid characters in input data");
        }
    }

    char pattern[PatternCapacity] = "";
    AppendText(pattern, Code93Start);
    char mapped[TextCapacity] = "";
    for (std::size_t i = 0; i < length; ++i) AppendText(mapped, Code93AsciiMap[static_cast<unsigned char>(text[i])]);
    int count = static_cast<int>(std::strlen(mapped));
    // Keeps the writes to values in bounds: at most 45 mapped characters and the two checks.
    if (count > Code93TextLimit) return Fail(workspace, ResultBadLength, "error: input too long");

    int values[Code93TextLimit + 2];
    for (int i = 0; i < count; ++i) values[i] = CharIndex(Code39Charset, mapped[i]);
    // The first check must be stored before the second is computed, because the second covers it.
    // For "AB", values 10 and 11, the first is 11*1 + 10*2 = 31, 'V'; the second is 31*1 + 11*2 +
    // 10*3 = 83, which leaves 36, '-'.
    values[count] = WeightedCheck(values, count, 20, 47);
    values[count + 1] = WeightedCheck(values, count + 1, 15, 47);
    const char checks[] = {Code39Charset[values[count]], Code39Charset[values[count + 1]], '\0'};
    AppendText(mapped, checks);

    // The checks are already in mapped, so this loop draws them along with the data.
    for (const char* c = mapped; *c != '\0'; ++c) AppendPattern(Code39Charset, Code93Patterns, *c, pattern);
    AppendText(pattern, Code93Stop);

    // Copies three bytes, the terminator included, over the old end of text.
    std::memcpy(text + length, checks, sizeof checks);
    ExpandPattern(workspace, pattern);
    StoreCaption(workspace, text);
    return ResultOk;
}

// Both checks are added whatever the length, so text needs three bytes of room past its end.
int EncodeCode11(Workspace& workspace, char* text) {
    std::size_t length = strnlen(text, Code11TextLimit + 1);
    if (length > Code11TextLimit) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset(Code11Charset, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }

    char pattern[PatternCapacity] = "";
    AppendText(pattern, Code11Start);
    int values[Code11TextLimit + 2];
    int count = static_cast<int>(length);
    for (int i = 0; i < count; ++i) {
        AppendPattern(Code11Charset, Code11Patterns, text[i], pattern);
        values[i] = CharIndex(Code11Charset, text[i]);
    }
    // Weights run to 10 for the first check and to 9 for the second, both modulo 11. "12" gives
    // 2*1 + 1*2 = 4, then 4*1 + 2*2 + 1*3 = 11, which leaves 0, so the caption is "1240".
    values[count] = WeightedCheck(values, count, 10, 11);
    values[count + 1] = WeightedCheck(values, count + 1, 9, 11);
    const char checks[] = {Code11Charset[values[count]], Code11Charset[values[count + 1]], '\0'};
    AppendPattern(Code11Charset, Code11Patterns, checks[0], pattern);
    AppendPattern(Code11Charset, Code11Patterns, checks[1], pattern);
    AppendText(pattern, Code11Stop);

    std::memcpy(text + length, checks, sizeof checks);
    ExpandPattern(workspace, pattern);
    StoreCaption(workspace, text);
    return ResultOk;
}

}  // namespace kestrova
