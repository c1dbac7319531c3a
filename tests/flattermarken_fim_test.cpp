/*
 * Checks the rows that symbologies 28 and 49 put out, the extra row that an empty text adds, and
 * the refusals. Each test encodes through the EncoderTest fixture and reads the outcome from its
 * workspace, ws. Expected rows are strings of 0 and 1, built by Field for 28 and from run widths
 * by Modules for 49.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/module_rows.h"

namespace kestrova {
namespace {

using testing::Modules;
using testing::Row;

// The nine-module field of a digit: a bar at place d - 1, none for 0.
std::string Field(char digit) {
    std::string field(9, '0');
    // The digit 3 gives 001000000. Only digits may be passed, since the character is the index.
    if (digit != '0') field[digit - '1'] = '1';
    return field;
}

using FlattermarkenFim = testing::EncoderTest;

TEST_F(FlattermarkenFim, FlattermarkenFieldsFollowTheDigits) {
    for (const std::string text : {"10", "0", "123456789", "9081726354"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Encode(28, text), ResultOk) << ws.ErrorText;
        std::string expected;
        for (char d : text) expected += Field(d);
        EXPECT_EQ(Row(ws), expected);
        EXPECT_EQ(ws.Width, 9 * static_cast<int>(text.size()));
        EXPECT_STREQ(ws.CodedText, "");
    }
    // Spelled out without Field: the 1 sets the first of nine modules and the 0 sets none.
    ASSERT_EQ(Encode(28, "10"), ResultOk);
    EXPECT_EQ(Row(ws), "1" + std::string(17, '0'));
}

TEST_F(FlattermarkenFim, NinetyDigitsFillTheLongestRow) {
    ASSERT_EQ(Encode(28, std::string(90, '9')), ResultOk);
    EXPECT_EQ(ws.Width, 810);
    // The last of the 90 fields begins at 89 * 9 = 801.
    EXPECT_EQ(Row(ws).substr(801), Field('9'));
}

TEST_F(FlattermarkenFim, FimMarks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A", "22122"}, {"B", "1121211"}, {"C", "2111112"}, {"D", "31113"}, {"a", "22122"}, {"d", "31113"},
    };
    for (const auto& [text, widths] : cases) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Encode(49, text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(Row(ws), Modules(widths));
        EXPECT_EQ(ws.Width, 9);
        EXPECT_STREQ(ws.CodedText, "");
    }
    ASSERT_EQ(Encode(49, "A"), ResultOk);
    EXPECT_EQ(Row(ws), "110010011");
}

TEST_F(FlattermarkenFim, EmptyTextAddsARowWithoutModules) {
    for (int symbology : {28, 49}) {
        ASSERT_EQ(Encode(symbology, symbology == 28 ? "10" : "B"), ResultOk);
        const int width = ws.Width;
        // The second row begins with '\0', and the width stays that of the first.
        ASSERT_EQ(EncodeAgain(symbology, ""), ResultOk);
        EXPECT_EQ(ws.Rows, 2) << symbology;
        EXPECT_EQ(ws.Width, width) << symbology;
        EXPECT_EQ(ws.EncodedData[1][0], '\0') << symbology;
    }
}

TEST_F(FlattermarkenFim, Refusals) {
    // 91 x's break both rules and get the length error, so the length is checked first.
    ExpectRefusals({
        {28, std::string(91, '1'), ResultBadLength, "error: input too long"},
        {28, std::string(91, 'x'), ResultBadLength, "error: input too long"},
        {28, "12a", ResultBadCharacters, "error: invalid characters in data"},
        {49, "AB", ResultBadLength, "error: input too long"},
        {49, "E", ResultBadCharacters, "error: invalid characters in data"},
        {49, "1", ResultBadCharacters, "error: invalid characters in data"},
    });
}

// Upper-casing comes before both checks; a successful encode leaves CodedText empty instead.
TEST_F(FlattermarkenFim, FimKeepsTheUpperCasedTextWhenItRefuses) {
    EXPECT_EQ(Encode(49, "ab"), ResultBadLength);
    EXPECT_STREQ(ws.CodedText, "AB");
    EXPECT_EQ(Encode(49, "e"), ResultBadCharacters);
    EXPECT_STREQ(ws.CodedText, "E");
}

}  // namespace
}  // namespace kestrova
