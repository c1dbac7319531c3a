/*
 * Encodes texts as Plessey and MSI and compares the drawn row with one put together here from
 * start pattern, data, check characters and stop pattern. The expected row is first written as
 * widths, bar and space by turns, and Modules brings it into the form that Row reads from the
 * workspace. Check bits and check digits stand in the tables as literals, so the encoder's
 * arithmetic is not repeated here. Encode and ws come from the shared fixture, and ws shows the
 * encoding made last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/module_rows.h"
#include "symbologies/plessey_msi.h"

namespace kestrova {
namespace {

using testing::Modules;
using testing::Row;

// Widths begin with a bar. The starts and the bit pairs have an even number of widths, so the next
// piece begins with a bar again; the stops have an odd number and close the row with one.
const std::string PlesseyStart = "31311331", PlesseyStop = "331311313";
const std::string MsiStart = "21", MsiStop = "121";

// Plessey: a 0 bit is a narrow bar and a wide space, a 1 bit the reverse.
std::string PlesseyBits(const std::string& bits) {
    std::string widths;
    for (char b : bits) widths += b == '1' ? "31" : "13";
    return widths;
}

// MSI: four bits per digit, most significant first; a 0 bit is "12", a 1 "21".
std::string MsiDigits(const std::string& digits) {
    std::string widths;
    for (char d : digits) {
        // The shift runs from bit 3 down to bit 0: '9' is 1001 and gives 21 12 12 21.
        for (int b = 3; b >= 0; --b) widths += ((d - '0') >> b) & 1 ? "21" : "12";
    }
    return widths;
}

using PlesseyMsi = testing::EncoderTest;

TEST_F(PlesseyMsi, PlesseyRowsCarryTheBitsAndTheCheckBits) {
    struct Case {
        int symbology;
        std::string text;
        std::string dataBits;  // least significant bit of each character first
        std::string checkBits;
    };
    const std::vector<Case> cases = {
        {86, "12345", "1000" "0100" "1100" "0010" "1010", "01100111"},
        {86, "8", "0001", "11101001"},
        {86, "0", "0000", "00000000"},
        {86, "", "", "00000000"},
        {86, "AB", "0101" "1101", "10000110"},
        {46, "12345", "1000" "0100" "1100" "0010" "1010", "01100111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " '" + c.text + "'");
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(Row(ws), Modules(PlesseyStart + PlesseyBits(c.dataBits + c.checkBits) + PlesseyStop));
        // The start takes 16 modules, eight check bits 32 and the stop 19, together 67; a
        // character adds four bits of 4 modules.
        EXPECT_EQ(ws.Width, 16 * static_cast<int>(c.text.size()) + 67);
        EXPECT_EQ(ws.Rows, 1);
        EXPECT_EQ(ws.CodedText, c.text);
        // Symbology 46 draws the same code, and the workspace holds 86 afterwards for both
        // numbers.
        EXPECT_EQ(ws.Symbology, 86);
    }
}

TEST_F(PlesseyMsi, PlesseyCharactersHaveTheirPatterns) {
    const std::string zero = "13131313", one = "31131313", eight = "13131331", f = "31313131";
    ASSERT_EQ(Encode(86, "018F"), ResultOk);
    EXPECT_EQ(Row(ws), Modules(PlesseyStart + zero + one + eight + f + PlesseyBits("00100100") + PlesseyStop));
}

// 65 characters would need 1107 modules; 58 is the longest that fits a row.
TEST_F(PlesseyMsi, PlesseyAcceptsTheLongestTextThatFitsTheRow) {
    ASSERT_EQ(Encode(86, std::string(58, 'F')), ResultOk);
    EXPECT_EQ(ws.Width, 995);
    EXPECT_EQ(Row(ws).substr(ws.Width - 19), Modules(PlesseyStop));
}

// The 66 letters x are both too long and invalid: the length is what gets reported. Lower-case
// hexadecimal digits are refused, not converted.
TEST_F(PlesseyMsi, PlesseyRefusals) {
    ExpectRefusals({
        {86, std::string(59, '1'), ResultBadLength, "error: input too long"},
        {86, std::string(66, 'x'), ResultBadLength, "error: input too long"},
        {86, "ab", ResultBadCharacters, "error: invalid characters in data"},
        {86, "12G", ResultBadCharacters, "error: invalid characters in data"},
        {86, "1\x80", ResultBadCharacters, "error: invalid characters in data"},
    });
}

TEST_F(PlesseyMsi, MsiDigitsHaveTheirPatterns) {
    const std::string zero = "12121212", one = "12121221", eight = "21121212", nine = "21121221";
    ASSERT_EQ(Encode(47, "0189"), ResultOk);
    EXPECT_EQ(Row(ws), Modules(MsiStart + zero + one + eight + nine + MsiStop));
    EXPECT_EQ(ws.CodedText, std::string("0189"));
}

// 47 adds no check digit, 101 one by modulus 10, 102 two by modulus 10, 103 one by modulus 11, and
// 104 adds a modulus 10 digit to that. For 80523 the weights 2, 3, 4, 5, 6 from the right give 6 +
// 6 + 20 + 0 + 48 = 80, remainder 3 and check digit 11 - 3 = 8. 1009 gives 23, remainder 1, and
// its check value 10 is drawn as two digits.
TEST_F(PlesseyMsi, MsiCheckDigitsAreShownAndDrawn) {
    struct Case {
        int symbology;
        std::string text;
        std::string checks;
    };
    const std::string nines19(19, '9');
    const std::vector<Case> cases = {
        {47, "1234567", ""},       {101, "1234567", "4"},   {102, "1234567", "41"},
        {103, "1234567", "4"},     {104, "1234567", "41"},  {101, "80523", "4"},
        {102, "80523", "42"},      {103, "80523", "8"},     {104, "80523", "83"},
        {103, "1009", "10"},       {104, "6", "106"},       {102, "", "00"},
        {47, "", ""},              {101, nines19, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " '" + c.text + "'");
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        const std::string shown = c.text + c.checks;
        EXPECT_EQ(ws.CodedText, shown);
        EXPECT_EQ(Row(ws), Modules(MsiStart + MsiDigits(shown) + MsiStop));
        EXPECT_EQ(ws.Width, 12 * static_cast<int>(shown.size()) + 7);
    }
}

TEST_F(PlesseyMsi, FiftyFiveDigitsGetTheExactCheckDigits) {
    struct Case {
        std::string text;
        const char* mod10;
        const char* mod1010;
        const char* mod11;
        const char* mod1110;
    };
    const std::vector<Case> cases = {
        {"1234567890123456789012345678901234567890123456789098765", "6", "61", "4", "46"},
        {std::string(55, '9'), "5", "54", "6", "62"},
        {"7385920461738592046173859204617385920461738592046113579", "3", "33", "0", "09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The first pair is spelled out because the element type of the list is deduced from it;
        // the braces after it are converted to that type.
        for (auto [symbology, checks] : {std::pair{101, c.mod10}, {102, c.mod1010}, {103, c.mod11}, {104, c.mod1110}}) {
            ASSERT_EQ(Encode(symbology, c.text), ResultOk) << symbology;
            EXPECT_EQ(ws.CodedText, c.text + checks) << symbology;
            EXPECT_EQ(ws.Width, 12 * static_cast<int>(c.text.size() + std::strlen(checks)) + 7);
        }
    }
}

TEST(MsiCheckDigits, HoldForTextsLongerThanAnyRow) {
    EXPECT_EQ(MsiMod10Digit("31415926535897932384626433832795028841971693993751058209749445923078164062862089986280348253421170"), '6');
    EXPECT_EQ(MsiMod10Digit(std::string(97, '8').c_str()), '3');
    // Room for the two digits of "10" and the closing null.
    char check[3];
    MsiMod11Digit("1009", check);
    EXPECT_STREQ(check, "10");
    MsiMod11Digit("1234567", check);
    EXPECT_STREQ(check, "4");
}

TEST_F(PlesseyMsi, MsiRefusals) {
    std::vector<testing::Refusal> cases;
    // The test above encodes 55 digits, so 56 is the first length refused, and again before the
    // characters are looked at.
    for (int symbology : {47, 101, 102, 103, 104}) {
        cases.push_back({symbology, std::string(56, '1'), ResultBadLength, "error: input too long"});
        cases.push_back({symbology, std::string(56, 'a'), ResultBadLength, "error: input too long"});
        cases.push_back({symbology, "12a", ResultBadCharacters, "error: invalid characters in data"});
        cases.push_back({symbology, "1 2", ResultBadCharacters, "error: invalid characters in data"});
    }
    ExpectRefusals(cases);
}

TEST_F(PlesseyMsi, SecondEncodingAddsItsRowBelow) {
    ASSERT_EQ(Encode(101, "80523"), ResultOk);
    // CodedText now holds 805234 with its check digit. The second pass takes all six digits as
    // data and appends the check digit 2, below the row already there.
    ASSERT_EQ(EncodeAgain(101, ws.CodedText), ResultOk);
    EXPECT_EQ(ws.Rows, 2);
    EXPECT_EQ(ws.CodedText, std::string("8052342"));
    EXPECT_EQ(Row(ws, 1), Modules(MsiStart + MsiDigits("8052342") + MsiStop));
}

}  // namespace
}  // namespace kestrova
