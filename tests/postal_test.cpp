// No decoder at hand reads the postal codes (ZXing-cpp and zbar have none of
// them), so the rows are read back into bar strings here and compared with
// bar strings put together from the published tables, piece by piece.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/support/module_rows.h"
#include "render/renderer.h"
#include "service/label.h"
#include "symbologies/encode_symbol.h"
#include "symbologies/encoders.h"
#include "symbologies/postal.h"

namespace kestrova {
namespace {

using testing::Row;

// The 'L'/'S' bars of the two POSTNET/PLANET rows; null when a module is
// where no bar may be, or a bar lacks its lower half.
std::optional<std::string> HeightBars(const Workspace& ws) {
    // n bars with a gap of one module between them take 2n - 1 columns, so an even width cannot be
    // such a row.
    if (ws.Rows != 2 || ws.Width % 2 == 0) return std::nullopt;
    const std::string upper = Row(ws, 0), lower = Row(ws, 1);
    std::string bars;
    for (std::size_t x = 0; x < upper.size(); ++x) {
        const bool bar = x % 2 == 0;
        // Even columns hold the bars and odd ones the gaps. A bar must be dark in the lower row,
        // and the upper row alone tells its height: 100 above 101 reads as LS.
        if (lower[x] != (bar ? '1' : '0') || (!bar && upper[x] != '0')) return std::nullopt;
        if (bar) bars += upper[x] == '1' ? 'L' : 'S';
    }
    return bars;
}

// The '0' to '3' bars of the five four-state rows; null when the rows do not
// have the four-state shape.
std::optional<std::string> FourStateBars(const Workspace& ws) {
    if (ws.Rows != 5 || ws.Width % 2 == 0) return std::nullopt;
    const std::string ascender = Row(ws, 0), tracker = Row(ws, 2), descender = Row(ws, 3);
    // Rows 0 and 1 draw the upper part of the bars, row 2 the middle that no bar lacks, and rows 3
    // and 4 the lower part. The two rows of a part must agree, which is why reading one of them is
    // enough below.
    if (Row(ws, 1) != ascender || Row(ws, 4) != descender) return std::nullopt;
    std::string bars;
    for (std::size_t x = 0; x < tracker.size(); ++x) {
        const bool bar = x % 2 == 0;
        if (tracker[x] != (bar ? '1' : '0')) return std::nullopt;
        if (!bar && (ascender[x] != '0' || descender[x] != '0')) return std::nullopt;
        // 0 is a bar with both extensions, 1 has the upper one, 2 the lower one and 3 neither. The
        // expected four-state strings in these tests use the same digits.
        if (bar) bars += ascender[x] == '1' ? (descender[x] == '1' ? '0' : '1') : (descender[x] == '1' ? '2' : '3');
    }
    return bars;
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

using PostalFixture = testing::EncoderTest;
using testing::Refusal;

// POSTNET and PLANET -------------------------------------------------------

const std::string Frame = "L";

// Two tall bars of five weighing 7, 4, 2, 1, 0 that add up to the digit, 0
// standing for 7 + 4; PLANET exchanges tall and short.
std::string PostnetDigit(int digit) {
    const int weights[5] = {7, 4, 2, 1, 0};
    // No pair adds up to 0, so 0 is looked up as 11. Each target from 1 to 9, and 11, is the sum
    // of just one pair, so the first hit is the right one: 9 is 7 + 2, the first and third bar,
    // LSLSS.
    const int target = digit == 0 ? 11 : digit;
    for (int i = 0; i < 5; ++i) {
        for (int j = i + 1; j < 5; ++j) {
            if (weights[i] + weights[j] != target) continue;
            std::string bars = "SSSSS";
            bars[static_cast<std::size_t>(i)] = bars[static_cast<std::size_t>(j)] = 'L';
            return bars;
        }
    }
    return "";
}

std::string PlanetDigit(int digit) {
    std::string bars = PostnetDigit(digit);
    // Two tall bars become two short ones, so a PLANET digit has three tall bars: 9 turns from
    // LSLSS into SLSLL.
    for (char& bar : bars) bar = bar == 'L' ? 'S' : 'L';
    return bars;
}

// Later tests build their expected symbols with the two helpers, so the helpers themselves are
// first held against entries written out as literals.
TEST(PostnetDigits, RuleGivesThePublishedEntries) {
    EXPECT_EQ(PostnetDigit(0), "LLSSS");
    EXPECT_EQ(PostnetDigit(1), "SSSLL");
    EXPECT_EQ(PostnetDigit(9), "LSLSS");
    EXPECT_EQ(PlanetDigit(0), "SSLLL");
    EXPECT_EQ(PlanetDigit(1), "LLLSS");
    EXPECT_EQ(PlanetDigit(9), "SLSLL");
}

// The bars are in the notation of HeightBars and include the frame bars and the check digit.
struct HeightCase {
    int symbology;
    std::string text;
    std::string bars;
};

TEST_F(PostalFixture, PostnetAndPlanetDrawTheirBarStrings) {
    const std::string One = PostnetDigit(1), Two = PostnetDigit(2), Three = PostnetDigit(3), Four = PostnetDigit(4),
                      Five = PostnetDigit(5), Zero = PostnetDigit(0);
    // The check digit fills the digit sum up to a multiple of ten: 12345 adds up to 15 and takes
    // 5, 0987 to 24 and takes 6. A sum that is already a multiple, as for 55, 19 and the empty
    // text, takes 0.
    const std::vector<HeightCase> cases = {
        {40, "12345", Frame + One + Two + Three + Four + Five + Five + Frame},
        {40, "55", Frame + Five + Five + Zero + Frame},
        {82, "55", Frame + PlanetDigit(5) + PlanetDigit(5) + PlanetDigit(0) + Frame},
        {40, "", Frame + Zero + Frame},
        {82, "", Frame + PlanetDigit(0) + Frame},
        {40, "19", Frame + One + PostnetDigit(9) + Zero + Frame},
        {82, "0987", Frame + PlanetDigit(0) + PlanetDigit(9) + PlanetDigit(8) + PlanetDigit(7) + PlanetDigit(6) +
                         Frame},
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " \"" + c.text + "\"");
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(HeightBars(ws), c.bars);
        // n digits and the check digit are 5(n + 1) bars, with the two frame bars 5n + 7, and
        // these take 2(5n + 7) - 1 = 10n + 13 columns.
        EXPECT_EQ(ws.Width, 10 * static_cast<int>(c.text.size()) + 13);
        // The encoder leaves CodedText empty, which the last test of the file uses when it encodes
        // from CodedText again.
        EXPECT_STREQ(ws.CodedText, "");
    }
    ASSERT_EQ(Encode(40, "12345"), ResultOk);
    EXPECT_EQ(ws.Width, 63);
}

TEST_F(PostalFixture, EveryDigitHasItsEntry) {
    // A single digit d takes the check digit (10 - d) mod 10.
    for (int d = 0; d <= 9; ++d) {
        const std::string text(1, static_cast<char>('0' + d));
        SCOPED_TRACE(text);
        ASSERT_EQ(Encode(40, text), ResultOk);
        // The remainder matters for d = 0, where 10 - d is 10 and the check digit has to be 0.
        EXPECT_EQ(HeightBars(ws), Frame + PostnetDigit(d) + PostnetDigit((10 - d) % 10) + Frame);
        ASSERT_EQ(Encode(82, text), ResultOk);
        EXPECT_EQ(HeightBars(ws), Frame + PlanetDigit(d) + PlanetDigit((10 - d) % 10) + Frame);
    }
}

TEST_F(PostalFixture, NinetyDigitsFillTheirRows) {
    // Nine times 0 to 9: the digit sum 405 takes the check digit 5.
    const std::string text = Repeat("1234567890", 9);
    std::string digits;
    for (int d : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) digits += PostnetDigit(d);
    ASSERT_EQ(Encode(40, text), ResultOk) << ws.ErrorText;
    EXPECT_EQ(HeightBars(ws), Frame + Repeat(digits, 9) + PostnetDigit(5) + Frame);
    // 10 x 90 + 13 columns. Ninety digits are the limit, as the refusals below turn down 91.
    EXPECT_EQ(ws.Width, 913);
}

std::vector<std::string> RowsOf(const Workspace& ws) {
    std::vector<std::string> rows;
    for (int r = 0; r < ws.Rows; ++r) rows.push_back(Row(ws, r));
    return rows;
}

TEST_F(PostalFixture, AliasesDrawTheSymbolOfTheirCode) {
    struct AliasCase {
        int alias;
        int code;
        std::string text;
    };
    const std::vector<AliasCase> cases = {
        {41, 40, "12345"}, {42, 40, "12345"}, {43, 40, "12345"},         {44, 40, "12345"},
        {45, 40, "12345"}, {83, 82, "12345"}, {64, 63, "3998752012345"}, {65, 63, "3998752012345"},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.alias);
        ASSERT_EQ(Encode(c.code, c.text), ResultOk);
        // The rows are copied out because encoding the alias draws into the same workspace.
        const std::vector<std::string> expected = RowsOf(ws);
        ASSERT_EQ(Encode(c.alias, c.text), ResultOk);
        EXPECT_EQ(RowsOf(ws), expected);
        // The workspace ends up with the number of the code itself, not with the alias that was
        // asked for.
        EXPECT_EQ(ws.Symbology, c.code);
    }
}

TEST_F(PostalFixture, PostnetAndPlanetRefusals) {
    ExpectRefusals({
        {40, std::string(91, '1'), ResultBadLength, "error: input too long"},
        {82, std::string(91, '1'), ResultBadLength, "error: input too long"},
        {40, "12a", ResultBadCharacters, "error: invalid characters in data"},
        {82, "12 3", ResultBadCharacters, "error: invalid characters in data"},
        {40, "1-2", ResultBadCharacters, "error: invalid characters in data"},
    });
}

// Four-state codes -------------------------------------------------------------

// Australia Post's pieces, from its N and C tables.
const std::string AusStart = "13", AusStop = "13", Filler = "3";
// Each format code is two digits, and the N table writes a digit d as the pair d / 3 and d mod 3:
// 5 is 12 and 9 is 30, so 59 becomes 1230. The eight digits of the DPID below follow the same
// rule.
const std::string Fcc11 = "0101", Fcc45 = "1112", Fcc59 = "1230", Fcc62 = "2002", Fcc87 = "2221", Fcc92 = "3002";
const std::string Dpid39987520 = "10" "30" "30" "22" "21" "12" "02" "00";

// Multiplication in GF(64) modulo x^6 + x + 1, shift and add.
int GfTimes(int a, int b) {
    int product = 0;
    for (; b != 0; b >>= 1) {
        if ((b & 1) != 0) product ^= a;
        a <<= 1;
        // Bit 6 stands for x^6, which equals x + 1 here; XOR with 0x43 clears it and adds x + 1.
        // So 32 times 2 is 64, reduced to 3. Both factors have to be below 64.
        if ((a & 0x40) != 0) a ^= 0x43;
    }
    return product;
}

// The symbols that three bars each make.
std::vector<int> AusSymbols(const std::string& bars) {
    std::vector<int> symbols;
    for (std::size_t i = 0; i + 3 <= bars.size(); i += 3) {
        // Three bars are read as a number in base 4, from 0 to 63: 302 is 48 + 0 + 2 = 50. One or
        // two bars left over at the end are not read.
        symbols.push_back(16 * (bars[i] - '0') + 4 * (bars[i + 1] - '0') + (bars[i + 2] - '0'));
    }
    return symbols;
}

// A Reed-Solomon code word is zero at every root of its generator
// x^4 + 30 x^3 + 29 x^2 + 17 x + 48: the data and check symbols taken as one
// polynomial, highest power first, vanish there.
void ExpectValidCodeWord(const std::string& bars) {
    const std::vector<int> generator = {1, 30, 29, 17, 48};
    auto evaluate = [](const std::vector<int>& polynomial, int x) {
        int value = 0;
        // Horner's rule: multiply by x, then add the next coefficient, addition in this field
        // being XOR.
        for (int c : polynomial) value = GfTimes(value, x) ^ c;
        return value;
    };
    std::vector<int> roots;
    // Trying out all nonzero elements finds the roots without relying on how the encoder made its
    // generator. Zero need not be tried, since the generator's value there is its last
    // coefficient, 48.
    for (int x = 1; x < 64; ++x) {
        if (evaluate(generator, x) == 0) roots.push_back(x);
    }
    // Four different roots are needed for the test to be as strict as the four check symbols
    // allow. A failed ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_EQ(roots.size(), 4u);
    ASSERT_EQ((bars.size() - 4) % 3, 0u) << bars;
    // The two start and two stop bars are not part of the code word and are cut off.
    const std::vector<int> word = AusSymbols(bars.substr(2, bars.size() - 4));
    for (int root : roots) EXPECT_EQ(evaluate(word, root), 0) << bars;
}

TEST(AustraliaPostRsParity, GivesTheCheckSymbolsOfTheExamples) {
    const std::vector<std::pair<std::string, std::array<int, 4>>> cases = {
        {AusStart + Fcc11 + Dpid39987520 + Filler, {50, 25, 52, 50}},
        {AusStart + Fcc45 + Dpid39987520 + Filler, {31, 19, 12, 52}},
        {AusStart + Fcc59 + Dpid39987520 + "300301302310311" + Filler, {22, 16, 8, 15}},
    };
    for (const auto& [data, check] : cases) {
        // The parity covers everything after the two start bars, filler included. The first
        // result, 50, 25, 52, 50, is the bars 302 121 310 302 that the next test expects to see
        // drawn.
        EXPECT_EQ(AustraliaPostRsParity(AusSymbols(data.substr(2))), check) << data;
    }
}

// The bars are in the digits of FourStateBars. AustraliaPostFormats leaves the check and stop bars
// out of them; the other tests give the whole symbol.
struct FourStateCase {
    int symbology;
    std::string text;
    std::string bars;
};

TEST_F(PostalFixture, AustraliaPostDrawsTheWorkedExamples) {
    const std::vector<FourStateCase> cases = {
        {63, "39987520", AusStart + Fcc11 + Dpid39987520 + Filler + "302" "121" "310" "302" + AusStop},
        {66, "39987520", AusStart + Fcc45 + Dpid39987520 + Filler + "133" "103" "030" "310" + AusStop},
        {63, "3998752012345",
         AusStart + Fcc59 + Dpid39987520 + "300" "301" "302" "310" "311" + Filler + "112" "100" "020" "033" + AusStop},
    };
    for (const FourStateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " \"" + c.text + "\"");
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(FourStateBars(ws), c.bars);
        EXPECT_EQ(ws.Width, 2 * static_cast<int>(c.bars.size()) - 1);
        EXPECT_EQ(ws.CodedText, c.text);
    }
}

// The data bars of each format, and where the check symbols begin; the check
// symbols themselves are checked as a code word.
TEST_F(PostalFixture, AustraliaPostFormats) {
    // For 63 the text length picks the format. After the eight digits of the DPID, five characters
    // of three bars or eight digits of two fill the 16 customer bars of format 59, the former with
    // a filler. Ten characters or fifteen digits take 30 bars and a filler in format 62. That
    // makes the accepted lengths 8, 13, 16, 18 and 23.
    const std::vector<FourStateCase> cases = {
        {67, "39987520", AusStart + Fcc87 + Dpid39987520 + Filler},
        {68, "39987520", AusStart + Fcc92 + Dpid39987520 + Filler},
        // Eight digits of customer information fill the 52-bar symbol without a filler bar.
        {63, "3998752012345678", AusStart + Fcc59 + Dpid39987520 + "01" "02" "10" "11" "12" "20" "21" "22"},
        {63, "39987520Ab #z", AusStart + Fcc59 + Dpid39987520 + "000" "030" "003" "013" "333" + Filler},
        {63, "39987520Zz0Q9 #aPp",
         AusStart + Fcc62 + Dpid39987520 + "221" "333" "222" "121" "322" "003" "013" "023" "120" "230" + Filler},
        {63, "39987520123456789012345",
         AusStart + Fcc62 + Dpid39987520 + "01" "02" "10" "11" "12" "20" "21" "22" "30" "00" "01" "02" "10" "11" "12" +
             Filler},
    };
    for (const FourStateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " \"" + c.text + "\"");
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        const auto bars = FourStateBars(ws);
        ASSERT_TRUE(bars.has_value());
        // Four check symbols of three bars and the two stop bars follow the listed ones. With the
        // size settled, the two substr calls below stay in range.
        ASSERT_EQ(bars->size(), c.bars.size() + 12 + 2);
        EXPECT_EQ(bars->substr(0, c.bars.size()), c.bars);
        EXPECT_EQ(bars->substr(bars->size() - 2), AusStop);
        // The listed bars and the code word test together fix the check symbols, so none had to be
        // written out for these formats.
        ExpectValidCodeWord(*bars);
    }
}

TEST_F(PostalFixture, AustraliaPostRefusals) {
    // A character that no table has, such as '!' or '-', is reported for the data as a whole even
    // inside the DPID. A letter in the DPID gets the message of its own, and one among sixteen
    // characters is refused because that length takes digits only.
    std::vector<Refusal> cases = {
        {63, "39987520123A5678", ResultBadCharacters, "error: invalid characters in data"},
        {63, "3998752A", ResultBadCharacters, "error: invalid characters in DPID"},
        {63, "3998752A12345", ResultBadCharacters, "error: invalid characters in DPID"},
        {63, "3998752!", ResultBadCharacters, "error: invalid characters in data"},
        {63, "39987520ab-cd", ResultBadCharacters, "error: invalid characters in data"},
        {66, "3998752A", ResultBadCharacters, "error: invalid characters in DPID"},
    };
    // These are lengths around and between the accepted ones; 8, 13, 16, 18 and 23 are left out
    // because 63 draws them.
    for (int length : {0, 7, 9, 10, 11, 12, 14, 15, 17, 19, 20, 21, 22, 24, 40}) {
        cases.push_back({63, std::string(static_cast<std::size_t>(length), '1'), ResultBadLength,
                         "error: auspost input is wrong length"});
    }
    // 66, 67 and 68 carry no customer information, so 13 and 16 characters, which 63 accepts, are
    // refused for them.
    for (int code : {66, 67, 68}) {
        for (int length : {7, 9, 13, 16}) {
            cases.push_back({code, std::string(static_cast<std::size_t>(length), '1'), ResultBadLength,
                             "error: auspost input is wrong length"});
        }
    }
    ExpectRefusals(cases);
}

// RM4SCC: the row sets the two ascenders, the column the two descenders.
std::string Rm4sccCharacter(char c) {
    const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const int position = static_cast<int>(set.find(c));
    // Each entry names the two bars, counted from 1, that are extended for a row or column from 1
    // to 6; entry 0 is a placeholder for that counting.
    const int bars[7][2] = {{0, 0}, {3, 4}, {2, 4}, {2, 3}, {1, 4}, {1, 3}, {1, 2}};
    // K is at position 20: row 4 extends bars 1 and 4 upwards, column 3 extends bars 2 and 3
    // downwards, and the result is 1221. The character has to be in the set, so letters must be
    // upper case.
    const int row = position / 6 + 1, column = position % 6 + 1;
    std::string out;
    for (int bar = 1; bar <= 4; ++bar) {
        const bool ascender = bar == bars[row][0] || bar == bars[row][1];
        const bool descender = bar == bars[column][0] || bar == bars[column][1];
        out += ascender ? (descender ? '0' : '1') : (descender ? '2' : '3');
    }
    return out;
}

const std::string RmStart = "1", RmStop = "0";

TEST(Rm4sccCharacters, RuleGivesThePublishedEntries) {
    EXPECT_EQ(Rm4sccCharacter('0'), "3300");
    EXPECT_EQ(Rm4sccCharacter('1'), "3210");
    EXPECT_EQ(Rm4sccCharacter('6'), "3120");
    EXPECT_EQ(Rm4sccCharacter('A'), "2121");
    EXPECT_EQ(Rm4sccCharacter('Z'), "0033");
}

TEST_F(PostalFixture, Rm4sccDrawsItsBarStrings) {
    auto bars = [](const std::string& text) {
        std::string out;
        for (char c : text) out += Rm4sccCharacter(c);
        return out;
    };
    // The check character's row and column are the remainders by 6 of the two sums, with 0
    // standing for 6. In the first case 22 leaves 4 and 27 leaves 3, which is K; that 27 counts
    // the sixth column, where N stands, as 0. The empty text has sums of 0 and so gets Z.
    const std::vector<FourStateCase> cases = {
        // Row sum 22 and column sum 27: the check character at row 4, column 3.
        {70, "SN34RD1A", RmStart + bars("SN34RD1A") + bars("K") + RmStop},
        {70, "sn34rd1a", RmStart + bars("SN34RD1A") + bars("K") + RmStop},
        {70, "", RmStart + bars("Z") + RmStop},
        {70, "Z", RmStart + bars("Z") + bars("Z") + RmStop},
    };
    for (const FourStateCase& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(FourStateBars(ws), c.bars);
        // n characters and the check character are 4(n + 1) bars, with start and stop 4n + 6, and
        // these take 8n + 11 columns.
        EXPECT_EQ(ws.Width, 8 * static_cast<int>(c.text.size()) + 11);
        EXPECT_STREQ(ws.CodedText, "");
    }
    ASSERT_EQ(Encode(70, "SN34RD1A"), ResultOk);
    // The whole symbol is also written out once, so this check does not depend on the helper that
    // builds the other strings.
    EXPECT_EQ(FourStateBars(ws), "10303023123102301031230123210212112210");
    EXPECT_EQ(ws.Width, 75);
}

TEST_F(PostalFixture, Rm4sccEveryCharacterHasItsEntry) {
    // A single character is its own check character.
    for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        ASSERT_EQ(Encode(70, std::string(1, c)), ResultOk);
        EXPECT_EQ(FourStateBars(ws), RmStart + Rm4sccCharacter(c) + Rm4sccCharacter(c) + RmStop) << c;
    }
}

TEST_F(PostalFixture, Rm4sccTakesOneHundredTwentyCharacters) {
    // More than CodedText holds, so from a buffer of the caller's. Row sum
    // 15 x 22 = 330 and column sum 15 x 27 = 405: the check character at row
    // 6, column 3, 'W'.
    std::string text = Repeat("sn34rd1a", 15);
    // The fixture's Encode is bypassed, so the workspace has to be prepared by hand.
    ResetWorkspace(ws);
    ws.Symbology = 70;
    ASSERT_EQ(EncodeRm4scc(ws, text.data()), ResultOk) << ws.ErrorText;
    // The encoder changes the caller's buffer: the letters are upper-cased in place.
    EXPECT_EQ(text, Repeat("SN34RD1A", 15));
    std::string characters;
    for (char c : std::string("SN34RD1A")) characters += Rm4sccCharacter(c);
    EXPECT_EQ(FourStateBars(ws), RmStart + Repeat(characters, 15) + Rm4sccCharacter('W') + RmStop);
    EXPECT_EQ(ws.Width, 971);

    // The 121st character is one too many. Appending may move the string's storage, so data() is
    // asked for again in the next call.
    text += 'A';
    EXPECT_EQ(EncodeRm4scc(ws, text.data()), ResultBadLength);
    EXPECT_STREQ(ws.ErrorText, "error: input too long");
}

TEST_F(PostalFixture, Rm4sccRefusals) {
    ExpectRefusals({
        {70, "AB-12", ResultBadCharacters, "error: invalid characters in data"},
        {70, "AB 12", ResultBadCharacters, "error: invalid characters in data"},
        {70, "\xC4", ResultBadCharacters, "error: invalid characters in data"},
    });
    // The text was upper-cased before it was refused.
    ASSERT_EQ(Encode(70, "ab-12"), ResultBadCharacters);
    EXPECT_STREQ(ws.CodedText, "AB-12");
}

// USPS Intelligent Mail ----------------------------------------------------------

TEST(IntelligentMailTables, CharactersFollowTheConstruction) {
    const auto& table = IntelligentMailCharacters;
    // Entries come in pairs, a character and its mirror image in 13 bits: 31 has bits 0 to 4 and
    // 7936 has bits 8 to 12. The characters with two bits begin at index 1288 in the same manner,
    // and the entry between the two tables is 0.
    EXPECT_EQ((std::vector<int>{table[0], table[1], table[2], table[3]}), (std::vector<int>{31, 7936, 47, 7808}));
    EXPECT_EQ((std::vector<int>{table[1288], table[1289], table[1290], table[1291]}),
              (std::vector<int>{3, 6144, 5, 5120}));
    EXPECT_EQ(table[1287], 0);
    // The smallest 13-bit mirror images of themselves close each table:
    // bits 4 to 8, and bits 5 and 7.
    EXPECT_EQ(table[1286], 0x1F0);
    EXPECT_EQ(table[1365], 0xA0);
    // Each table holds every character of its bit count once.
    std::set<int> five(table.begin(), table.begin() + 1287);
    std::set<int> two(table.begin() + 1288, table.end());
    EXPECT_EQ(five.size(), 1287u);
    EXPECT_EQ(two.size(), 78u);
    for (int c : five) EXPECT_TRUE(c < 8192 && std::popcount(static_cast<unsigned>(c)) == 5) << c;
    for (int c : two) EXPECT_TRUE(c < 8192 && std::popcount(static_cast<unsigned>(c)) == 2) << c;
}

TEST(IntelligentMailTables, BarMapPlacesEveryBitOnce) {
    // The map is indexed by 13 x character + bit, the characters A to J counting from 0. A value
    // from 1 to 65 is the descender of that bar, and 65 more is its ascender.
    constexpr int A = 0, B = 1, E = 4, H = 7;
    EXPECT_EQ(IntelligentMailBarMap[13 * H + 2], 1);       // bar 1, descender
    EXPECT_EQ(IntelligentMailBarMap[13 * E + 3], 65 + 1);  // bar 1, ascender
    EXPECT_EQ(IntelligentMailBarMap[13 * B + 10], 2);      // bar 2, descender
    EXPECT_EQ(IntelligentMailBarMap[13 * A + 0], 65 + 2);  // bar 2, ascender
    std::set<int> positions(IntelligentMailBarMap.begin(), IntelligentMailBarMap.end());
    // Ten characters of 13 bits fill 65 bars with two extensions each. 130 different values from 1
    // to 130 leave no position out and none used twice.
    EXPECT_EQ(positions.size(), 130u);
    EXPECT_EQ(*positions.begin(), 1);
    EXPECT_EQ(*positions.rbegin(), 130);
}

// One example with the result of each step: the number as 13 bytes, highest first, then the check
// sequence, the ten codewords, the ten characters and the 65 bars.
struct IntelligentMailCase {
    std::string tracking;
    std::string routing;
    IntelligentMailBytes bytes;
    int fcs;
    std::array<int, 10> codewords;
    std::array<int, 10> characters;  // all zero: not given
    std::string bars;
};

const std::vector<IntelligentMailCase> IntelligentMailExamples = {
    {"01234567094987654321",
     "01234567891",
     {0x01, 0x69, 0x07, 0xB2, 0xA2, 0x4A, 0xBC, 0x16, 0xA2, 0xE5, 0xC0, 0x04, 0xB1},
     0x751,
     {673, 787, 607, 1022, 861, 19, 816, 1294, 35, 602},
     {3531, 2140, 2276, 2822, 1757, 5952, 6086, 4608, 4671, 6955},
     "11230020321231121130232211122323321012122230002233312011120321121"},
    {"01234567094987654321",
     "",
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x22, 0x10, 0x3B, 0x5C, 0x20, 0x04, 0xB1},
     0x051,
     {0, 0, 0, 0, 559, 202, 508, 451, 124, 34},
     {},
     "13301332331231133232313321022012020300000313011113200321120302323"},
};

TEST(IntelligentMailSteps, WorkedExamplesStepByStep) {
    // Most steps are given the listed result of the step before, not the computed one, so a fault
    // shows up where it arises. The bars are drawn from the computed characters, since the second
    // example lists none.
    for (const IntelligentMailCase& c : IntelligentMailExamples) {
        SCOPED_TRACE(c.tracking + "-" + c.routing);
        EXPECT_EQ(IntelligentMailValue(c.tracking, c.routing), c.bytes);
        EXPECT_EQ(IntelligentMailCrc(c.bytes), c.fcs);
        EXPECT_EQ(IntelligentMailCodewords(c.bytes, c.fcs), c.codewords);
        // The low ten bits of the check sequence say which characters are inverted. In the first
        // example bit 0 of 0x751 is set, and 3531 has eight bits set, the complement of a five-bit
        // character; bit 1 is clear, and 2140 has five.
        const std::array<int, 10> characters = IntelligentMailCharactersOf(c.codewords, c.fcs);
        if (c.characters != std::array<int, 10>{}) {
            EXPECT_EQ(characters, c.characters);
        }
        EXPECT_EQ(std::string(IntelligentMailBars(characters).data()), c.bars);
    }
}

TEST(IntelligentMailSteps, ExactMultiplesLeaveZeroCodewords) {
    // 636 is J's divisor; 636 x 1365 = 868140 leaves I zero as well.
    const IntelligentMailBytes v636 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x7C};
    const IntelligentMailBytes v868140 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0x3F, 0x2C};
    EXPECT_EQ(IntelligentMailValue("00000000000000000636", ""), v636);
    EXPECT_EQ(IntelligentMailValue("00000000000000868140", ""), v868140);
    // 636 divided by 636 leaves J = 0 and carries 1 into I. 868140 divided by 636 is 1365, which
    // leaves I = 0 as well and carries 1 into H.
    EXPECT_EQ(IntelligentMailCodewords(v636, 0), (std::array<int, 10>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(IntelligentMailCodewords(v868140, 0), (std::array<int, 10>{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
    // Bit 10 of the check sequence is not used for inverting a character; it is carried by adding
    // 659 to the first codeword.
    EXPECT_EQ(IntelligentMailCodewords(v636, 0x400)[0], 659);
}

TEST_F(PostalFixture, IntelligentMailDrawsTheWorkedExamples) {
    for (const IntelligentMailCase& c : IntelligentMailExamples) {
        // The hyphen separates the tracking code from the routing code and is written only when
        // there is one.
        const std::string text = c.routing.empty() ? c.tracking : c.tracking + "-" + c.routing;
        SCOPED_TRACE(text);
        ASSERT_EQ(Encode(85, text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(FourStateBars(ws), c.bars);
        // 65 bars take 2 x 65 - 1 columns, with or without a routing code.
        EXPECT_EQ(ws.Width, 129);
        EXPECT_EQ(ws.CodedText, text);
    }
}

TEST_F(PostalFixture, IntelligentMailRoutingCodesOfOtherLengths) {
    const std::string tracking = "01234567094987654321";
    // A routing code is filled up with zeros on the left to the next of the lengths 5, 9 and 11. A
    // hyphen with nothing behind it counts as no routing code at all.
    const std::vector<std::pair<std::string, std::string>> same = {
        {tracking + "-123", tracking + "-00123"},
        {tracking + "-1234567", tracking + "-001234567"},
        {tracking + "-1234567890", tracking + "-01234567890"},
        {tracking + "-", tracking},
    };
    for (const auto& [text, equal] : same) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Encode(85, equal), ResultOk);
        const auto expected = FourStateBars(ws);
        ASSERT_EQ(Encode(85, text), ResultOk);
        EXPECT_EQ(FourStateBars(ws), expected);
    }
}

// 20 digits, a hyphen and 11 digits make 32 characters, and the first text has 33. The first
// hyphen ends the tracking code wherever it stands, so one after ten digits is a wrong tracking
// length, while a second one spoils the ZIP code. The identifier's second digit must be 0 to 4: 05
// would count as 0 x 5 + 5 = 5, the same as 10.
TEST_F(PostalFixture, IntelligentMailRefusals) {
    ExpectRefusals({
        {85, "01234567094987654321-012345678912", ResultBadLength, "error: input too long"},
        {85, "0123456709498765432a", ResultBadCharacters, "error: invalid characters in data"},
        {85, "01234567094987654321 12345", ResultBadCharacters, "error: invalid characters in data"},
        {85, "", ResultBadCharacters, "error: invalid length tracking code"},
        {85, "0123456709498765432", ResultBadCharacters, "error: invalid length tracking code"},
        {85, "012345670949876543210", ResultBadCharacters, "error: invalid length tracking code"},
        {85, "0123456709-4987654321", ResultBadCharacters, "error: invalid length tracking code"},
        {85, "01234567094987654321-12-45", ResultBadCharacters, "error: invalid ZIP code"},
        {85, "01234567094987654321--", ResultBadCharacters, "error: invalid ZIP code"},
        // With the multiplier 5 these would draw the bars of another tracking code.
        {85, "05234567094987654321", ResultBadCharacters, "error: invalid barcode identifier"},
        {85, "09234567094987654321-12345", ResultBadCharacters, "error: invalid barcode identifier"},
    });
}

// Rows and pictures ------------------------------------------------------------

struct PictureCase {
    int symbology;
    std::string text;
    int width;
    int height;
};

TEST_F(PostalFixture, PicturesAfterAResetHaveTheirSizes) {
    // A module is two pixels wide, with 40 pixels of margin on either side: 63 columns give 126 +
    // 80 = 206, and 129 give 258 + 80 = 338.
    const std::vector<PictureCase> cases = {
        {40, "12345", 206, 20},
        {63, "39987520", 226, 20},
        {70, "SN34RD1A", 230, 20},
        {85, "01234567094987654321-01234567891", 338, 20},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.symbology);
        ResetWorkspace(ws);
        ws.Symbology = c.symbology;
        CopyText(ws.CodedText, c.text.c_str());
        RenderSlots slots;
        const Bitmap* picture = RenderSymbol(ws, slots);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Width(), c.width);
        EXPECT_EQ(picture->Height(), c.height);
    }
}

TEST_F(PostalFixture, PostnetPictureHasTallAndShortBars) {
    ResetWorkspace(ws);
    ws.Symbology = 40;
    CopyText(ws.CodedText, "12345");
    RenderSlots slots;
    const Bitmap* picture = RenderSymbol(ws, slots);
    ASSERT_NE(picture, nullptr);
    // The frame bar starts at x = 40; the first digit's first bar, a short
    // one, at x = 44.
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(picture->Pixel(40, y), 0u) << y;
        // The digit 1 is SSSLL, so its first bar is short: white in the upper ten pixel rows and
        // black in the lower ten. The column x = 42 lies in the gap before it and stays white all
        // the way down.
        EXPECT_EQ(picture->Pixel(44, y), y < 10 ? White : 0u) << y;
        EXPECT_EQ(picture->Pixel(42, y), White) << y;
    }
}

TEST_F(PostalFixture, SecondEncodingRedrawsFromRowZero) {
    // Tall bars or dark modules of an earlier symbol must not stay above the
    // short bars or in the gaps of the next.
    ASSERT_EQ(Encode(40, "12345"), ResultOk);
    // The second symbol is shorter and has short bars where the first had tall ones. HeightBars
    // would reject a dark module left in a gap and read a tall bar left above a short one as L.
    ASSERT_EQ(EncodeAgain(40, "0000"), ResultOk);
    EXPECT_EQ(HeightBars(ws), Frame + Repeat(PostnetDigit(0), 5) + Frame);
    ASSERT_EQ(Encode(20, "ABC"), ResultOk);
    ASSERT_EQ(EncodeAgain(82, "1"), ResultOk);
    EXPECT_EQ(HeightBars(ws), Frame + PlanetDigit(1) + PlanetDigit(9) + Frame);

    ASSERT_EQ(Encode(85, "01234567094987654321-01234567891"), ResultOk);
    // A symbol of 65 bars comes before one of 10, so the width must shrink along with the bars.
    ASSERT_EQ(EncodeAgain(70, "Z"), ResultOk);
    EXPECT_EQ(FourStateBars(ws), RmStart + Rm4sccCharacter('Z') + Rm4sccCharacter('Z') + RmStop);
    ASSERT_EQ(Encode(20, "ABC"), ResultOk);
    ASSERT_EQ(EncodeAgain(70, "Z"), ResultOk);
    EXPECT_EQ(FourStateBars(ws), RmStart + Rm4sccCharacter('Z') + Rm4sccCharacter('Z') + RmStop);

    // POSTNET empties CodedText, so encoding again draws the empty text.
    ASSERT_EQ(Encode(40, "12345"), ResultOk);
    // This passes the workspace's own, by now empty, text, and the result is the check digit 0
    // between the frame bars.
    ASSERT_EQ(EncodeSymbol(ws, ws.CodedText), ResultOk);
    EXPECT_EQ(HeightBars(ws), Frame + PostnetDigit(0) + Frame);
}

}  // namespace
}  // namespace kestrova
