#include <string>
#include <vector>

#include "tests/support/linear_symbol.h"

namespace kestrova {
namespace {

using testing::Modules;

// Each character with its narrow gap; the stop has none.
const std::string Start = "1211212111", Stop = "121121211";
const std::string Zero = "1112212111", A = "2111121121", Percent = "1112121211";

std::string WithWideOfThree(std::string widths) {
    for (char& w : widths) {
        if (w == '2') w = '3';
    }
    return widths;
}

using Code39Fixture = testing::LinearFixture;

TEST_F(Code39Fixture, RowsAreBuiltFromTheCharacterPatterns) {
    ASSERT_EQ(Encode(8, "0A%"), ResultOk);
    EXPECT_EQ(Row(), Modules(Start + Zero + A + Percent + Stop));
    EXPECT_EQ(ws.Rows, 1);

    // 0 + 10 + 42 = 52, and 52 modulo 43 is 9.
    const std::string Nine = "1122112111";
    ASSERT_EQ(Encode(50, "0A%"), ResultOk);
    EXPECT_EQ(Row(), Modules(WithWideOfThree(Start + Zero + A + Percent + Nine + Stop)));
    EXPECT_STREQ(ws.CodedText, "0A%9");

    ASSERT_EQ(Encode(8, ""), ResultOk);
    EXPECT_EQ(Row(), Modules(Start + Stop));
}

struct CaptionCase {
    int symbology;
    std::string text;
    std::string caption;
    int width;
};

TEST_F(Code39Fixture, CaptionsAndWidths) {
    const std::string z45(45, 'Z'), nines45(45, '9');
    const std::vector<CaptionCase> cases = {
        {8, "CODE39", "*CODE39*", 103},
        {8, "abc", "*ABC*", 64},
        {8, "", "**", 25},
        {8, z45, std::string("*").append(z45).append("*"), 610},
        {105, "CODE39", "*CODE39W*", 116},
        {105, "HELLO WORLD", "*HELLO WORLD.*", 181},
        {105, "Z3", "*Z3_*", 64},
        {105, "", "*0*", 38},
        {50, "ABC", "ABCX", 95},
        {50, nines45, nines45 + "I", 767},  // 405 modulo 43 is 18
        {9, "a", "a", 51},
        {106, "Hello", "Hello", 155},
        {106, std::string(22, 'z'), std::string(22, 'z'), 13 * 46 + 12},
        {9, std::string(45, 'Q'), std::string(45, 'Q'), 610},
        {52, "123456", "-1234562", 129},
        {52, "100009", "-100009A", 129},
    };
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " " + c.text);
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(ws.CodedText, c.caption);
        EXPECT_EQ(ws.Width, c.width);
        EXPECT_EQ(ws.Rows, 1);
    }
}

TEST_F(Code39Fixture, RefusesWithItsMessagesAndWritesNoRow) {
    // Plain Code 39 upper-cases the text it refuses; full-ASCII and PZN
    // leave it as it was.
    const std::string lower23(23, 'a');
    const std::vector<testing::RefusalCase> cases = {
        {8, std::string(46, 'a'), ResultBadLength, "error: input too long", std::string(46, 'A')},
        {105, "ab#", ResultBadCharacters, "error: invalid characters in data", "AB#"},
        {50, "*ABC*", ResultBadCharacters, "error: invalid characters in data"},
        {8, "caf\xE9", ResultBadCharacters, "error: invalid characters in data", "CAF\xE9"},
        {9, std::string(46, 'A'), ResultBadLength, "error: input too long"},
        {9, std::string(46, '\xE9'), ResultBadLength, "error: input too long"},
        {9, "abc\x80", ResultBadCharacters, "error: invalid characters in input data"},
        {9, lower23, ResultBadLength, "error: input too long"},
        {106, lower23, ResultBadLength, "error: input too long"},
        {52, "12345", ResultBadLength, "error: input wrong length"},
        {52, "1234567", ResultBadLength, "error: input wrong length"},
        {52, "", ResultBadLength, "error: input wrong length"},
        {52, "12345x", ResultBadCharacters, "error: invalid characters in data"},
    };
    for (const testing::RefusalCase& c : cases) ExpectRefused(c);
}

// The caption of code 50 is its text with the check character, so a second
// encoding carries that character as data and adds a row below.
TEST_F(Code39Fixture, SecondEncodingAddsARowBelow) {
    ASSERT_EQ(Encode(50, "ABC"), ResultOk);
    ASSERT_EQ(EncodeSymbol(ws, ws.CodedText), ResultOk);
    EXPECT_EQ(ws.Rows, 2);
    EXPECT_STREQ(ws.CodedText, "ABCXN");  // 66 modulo 43 is 23
}

struct DecodeCase {
    int symbology;
    std::string text;
    std::string decoded;
};

// With the decoder's check-digit option for the codes that carry one; the
// decoder drops the check character it has verified.
TEST_F(Code39Fixture, SymbolsScan) {
    const std::string all43 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    const std::vector<DecodeCase> cases = {
        {8, "CODE39", "CODE39"},
        {8, "hello world", "HELLO WORLD"},
        {8, all43, all43},
        {8, std::string(45, 'W'), std::string(45, 'W')},
        {52, "123456", "-1234562"},
        {52, "100009", "-100009A"},
        {105, "CODE39", "CODE39"},
        {105, "HELLO WORLD", "HELLO WORLD"},
        {105, "Z3", "Z3"},
        {105, all43, all43},
        {50, "ABC", "ABC"},
        {50, "Z3", "Z3"},
        {50, std::string(45, '8'), std::string(45, '8')},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " " + c.text);
        ZXing::DecodeHints hints;
        hints.setValidateCode39CheckSum(c.symbology == 105 || c.symbology == 50);
        EXPECT_EQ(RenderAndDecode(c.symbology, c.text, ZXing::BarcodeFormat::Code39, hints), c.decoded);
    }
}

TEST_F(Code39Fixture, FullAsciiReadsBackAsTheInput) {
    ZXing::DecodeHints extended;
    extended.setTryCode39ExtendedMode(true);
    ZXing::DecodeHints extendedChecked = extended;
    extendedChecked.setValidateCode39CheckSum(true);

    // Twenty bytes map to forty characters at the most.
    std::vector<std::string> texts = testing::AsciiInChunks(20);
    texts.insert(texts.end(), {"a", "Hello, World!", std::string(22, 'q'), "\x01\x1B\x1F\x7F\t\r\n"});
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RenderAndDecode(9, text, ZXing::BarcodeFormat::Code39, extended), text);
        EXPECT_STREQ(ws.CodedText, text.c_str());
        EXPECT_EQ(RenderAndDecode(106, text, ZXing::BarcodeFormat::Code39, extendedChecked), text);
        EXPECT_STREQ(ws.CodedText, text.c_str());
    }
}

}  // namespace
}  // namespace kestrova
