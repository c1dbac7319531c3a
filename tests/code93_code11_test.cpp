/*
 * Drives the linear encoders through one shared fixture: Encode takes a symbology number and a
 * text and leaves caption, size and error text in ws. The expected bars are written as strings of
 * element widths, which Modules turns into the row that Row() is compared with. Code 93 texts are
 * also rendered and decoded again, while Code 11 rows are rebuilt from a pattern table kept here.
 * The last test feeds both symbologies texts that they must refuse.
 */
#include <map>
#include <string>
#include <vector>

#include "tests/support/linear_symbol.h"

namespace kestrova {
namespace {

using testing::Modules;
using Code93Fixture = testing::LinearFixture;
using Code11Fixture = testing::LinearFixture;

TEST_F(Code93Fixture, EmptyTextCarriesTwoZeroChecks) {
    const std::string Start = "111141", Zero = "131112", Stop = "1111411";
    ASSERT_EQ(Encode(25, ""), ResultOk);
    EXPECT_EQ(Row(), Modules(Start + Zero + Zero + Stop));
    EXPECT_STREQ(ws.CodedText, "00");
}

// The caption is the input text followed by the two check characters. mappedLength counts the
// symbol characters before the checks: "a" takes two, although the caption still shows it as one.
struct CaptionCase {
    int symbology;
    std::string text;
    std::string caption;
    int mappedLength;
};

TEST_F(Code93Fixture, CaptionsAndWidths) {
    const std::string capitals45(45, 'K');
    const std::vector<CaptionCase> cases = {
        {25, "TEST93", "TEST93+6", 6},
        {25, "CODE93", "CODE93PV", 6},
        {62, "TEST93", "TEST93+6", 6},
        {24, "CODE93", "CODE93PV", 6},
        // C is 'U' (30), K is 3 x 30 modulo 47 = 43, the ($) shift.
        {25, "U", "UUa", 1},
        {25, "$", "$9T", 2},
        {25, "a", "a8P", 2},
        {25, capitals45, capitals45 + "5E", 45},
        {25, std::string(22, 'z'), std::string(22, 'z') + "5D", 44},
    };
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " " + c.text);
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(ws.CodedText, c.caption);
        // Each character is 9 modules wide, and the 2 adds the checks. The 19 is the start
        // (111141, 9 modules) and the stop (1111411, 10), so "TEST93" gives 9 x 8 + 19 = 91.
        EXPECT_EQ(ws.Width, 9 * (c.mappedLength + 2) + 19);
        EXPECT_EQ(ws.Rows, 1);
    }
}

TEST_F(Code93Fixture, ReadsBackAsTheInput) {
    // Twenty bytes map to forty characters at the most.
    std::vector<std::string> texts = testing::AsciiInChunks(20);
    texts.insert(texts.end(), {"TEST93", "CODE93", "U", "$", "Hello, World!", std::string(22, 'z'),
                               "\x01\x1B\x1F\x7F\t\r\n", std::string(45, 'K'), "-./$%+ "});
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RenderAndDecode(25, text, ZXing::BarcodeFormat::Code93), text);
    }
}

// Code 11 characters as the standard lists them: five elements, bar first,
// n narrow and w wide; every character but the stop is followed by a narrow
// space.
const std::map<char, std::string> Code11Elements = {
    {'0', "nnnnw"}, {'1', "wnnnw"}, {'2', "nwnnw"}, {'3', "wwnnn"}, {'4', "nnwnw"}, {'5', "wnwnn"},
    {'6', "nwwnn"}, {'7', "nnnww"}, {'8', "wnnwn"}, {'9', "wnnnn"}, {'-', "nnwnn"},
};
const std::string Code11StartStop = "nnwwn";

std::string Code11Widths(const std::string& elements) {
    std::string widths;
    for (char e : elements) widths += e == 'w' ? '2' : '1';
    return widths;
}

// The expected row of a caption: start, every character of it, stop.
std::string Code11Row(const std::string& caption) {
    // The added "1" is the narrow space. With it a character has six elements, an even number, so
    // the next one begins with a bar again.
    std::string widths = Code11Widths(Code11StartStop) + "1";
    for (char c : caption) widths += Code11Widths(Code11Elements.at(c)) + "1";
    return Modules(widths + Code11Widths(Code11StartStop));
}

TEST_F(Code11Fixture, RowsFollowTheStandardPatterns) {
    const std::string digits80 = [] {
        std::string text;
        for (int i = 0; i < 8; ++i) text += "1234567890";
        return text;
    }();
    // "123-45" weighted 1 to 6 from the right sums to 71, and 71 modulo 11 is 5; with that 5
    // included the second sum is 101, giving 2. "0123456789" shows the second check's weights
    // starting over after 9: 201 gives 3, where a weight of 10 would give 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"123-45", "123-4552"},
        {"1004", "10048-"},
        {"0123456789", "012345678903"},
        {"0123456789-", "0123456789-06"},
        {"", "00"},
        {digits80, digits80 + "86"},
    };
    for (const auto& [text, caption] : cases) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Encode(1, text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(ws.CodedText, caption);
        EXPECT_EQ(Row(), Code11Row(caption));
        EXPECT_EQ(ws.Rows, 1);
    }
}

using Code93AndCode11Fixture = testing::LinearFixture;

TEST_F(Code93AndCode11Fixture, RefuseWithTheirMessagesAndLeaveTheText) {
    // Length is judged before content, so 81 times 'x' is too long rather than invalid. Code 93
    // measures the mapped text: 23 small letters become 46 characters, one past the limit of 45.
    const std::vector<testing::RefusalCase> cases = {
        {25, std::string(46, 'A'), ResultBadLength, "error: input too long"},
        {25, std::string(46, '\x80'), ResultBadLength, "error: input too long"},
        {25, "abc\xE9", ResultBadCharacters, "error: invalid characters in input data"},
        {25, std::string(23, 'a'), ResultBadLength, "error: input too long"},
        {1, std::string(81, '1'), ResultBadLength, "error: input too long"},
        {1, std::string(81, 'x'), ResultBadLength, "error: input too long"},
        {1, "12A", ResultBadCharacters, "error: invalid characters in data"},
        {1, "12 3", ResultBadCharacters, "error: invalid characters in data"},
        {1, "1\xB9", ResultBadCharacters, "error: invalid characters in data"},
    };
    for (const testing::RefusalCase& c : cases) ExpectRefused(c);
}

}  // namespace
}  // namespace kestrova
