#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/module_rows.h"
#include "symbologies/telepen.h"

namespace kestrova {
namespace {

using testing::Modules;
using testing::Row;

constexpr int Start = '_', Stop = 'z';

// Reads a row back as the values of its 16-module characters; -1 for a
// character that is in no table entry.
std::vector<int> RowValues(const std::string& row) {
    std::vector<int> values;
    for (std::size_t at = 0; at + 16 <= row.size(); at += 16) {
        int found = -1;
        for (int v = 0; v < TelepenValueCount; ++v) {
            if (Modules(TelepenPatterns[v].Text) == row.substr(at, 16)) found = v;
        }
        values.push_back(found);
    }
    return values;
}

TEST(TelepenTable, FollowsTheBitRule) {
    const std::vector<std::pair<int, const char*>> cases = {
        {'A', "11313133"},     {'0', "3131111131"},   {' ', "31313311"}, {'~', "131111111113"},
        {'_', "111111111133"}, {'z', "331111111111"}, {'B', "333133"},   {'C', "111131311111"},
        {'8', "3113111311"},   {'?', "11111111111131"},
        {0, "31313131"},  // the check value of a sum that is a multiple of 127
    };
    for (const auto& [value, widths] : cases) EXPECT_STREQ(TelepenPatterns[value].Text, widths) << value;
}

TEST(TelepenTable, EveryValueHasItsOwnCharacter) {
    for (int v = 0; v < TelepenValueCount; ++v) {
        EXPECT_EQ(Modules(TelepenPatterns[v].Text).size(), 16u) << v;
        for (int w = 0; w < v; ++w) EXPECT_STRNE(TelepenPatterns[v].Text, TelepenPatterns[w].Text) << v << ' ' << w;
    }
}

using Telepen = testing::EncoderTest;

TEST_F(Telepen, AbcIsStartDataCheckAndStop) {
    const std::string start = "111111111133", a = "11313133", b = "333133", c = "111131311111",
                      check8 = "3113111311", stop = "331111111111";
    ASSERT_EQ(Encode(32, "ABC"), ResultOk);
    EXPECT_EQ(Row(ws), Modules(start + a + b + c + check8 + stop));
    EXPECT_EQ(ws.CodedText, std::string("ABC"));
}

TEST_F(Telepen, CheckCharactersAndCaptions) {
    struct Case {
        int symbology;
        std::string text;
        std::string caption;
        std::vector<int> data;
        int check;
    };
    const std::vector<Case> cases = {
        {32, "ABC", "ABC", {65, 66, 67}, 56},
        {32, "1234", "1234", {49, 50, 51, 52}, 52},
        {32, "\t~ ", "\t~ ", {9, 126, 32}, 87},
        {32, "?@", "?@", {63, 64}, 0},
        {32, "", "", {}, 0},
        {100, "1234", "1234", {39, 61}, 27},
        {100, "12345", "012345", {28, 50, 72}, 104},
        {100, "0073", "0073", {27, 100}, 0},
        {100, "9", "09", {36}, 91},
        {100, "", "", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " '" + c.text + "'");
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        std::vector<int> expected = {Start};
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        expected.insert(expected.end(), {c.check, Stop});
        EXPECT_EQ(RowValues(Row(ws)), expected);
        EXPECT_EQ(ws.Width, 16 * static_cast<int>(c.data.size() + 3));
        EXPECT_EQ(ws.CodedText, c.caption);
    }
}

TEST_F(Telepen, LongestTextsFill33Characters) {
    ASSERT_EQ(Encode(32, std::string(30, '~')), ResultOk);
    EXPECT_EQ(ws.Width, 528);
    ASSERT_EQ(Encode(100, std::string(60, '9')), ResultOk);
    EXPECT_EQ(ws.Width, 528);
    ASSERT_EQ(Encode(100, std::string(59, '9')), ResultOk);
    EXPECT_EQ(ws.CodedText, "0" + std::string(59, '9'));
    std::vector<int> values = RowValues(Row(ws));
    ASSERT_EQ(values.size(), 33u);
    EXPECT_EQ(values[1], 9 + 27);
    EXPECT_EQ(values[30], 99 + 27);
}

TEST_F(Telepen, Refusals) {
    ExpectRefusals({
        {32, std::string(31, 'A'), ResultBadLength, "error: input too long"},
        {32, std::string(31, '\x7F'), ResultBadLength, "error: input too long"},
        {32, "\x7F", ResultBadCharacters, "error: invalid characters in input data"},
        {32, "AB\x80", ResultBadCharacters, "error: invalid characters in input data"},
        {32, "\xFF", ResultBadCharacters, "error: invalid characters in input data"},
        {100, std::string(61, '1'), ResultBadLength, "error: input too long"},
        {100, std::string(61, 'a'), ResultBadLength, "error: input too long"},
        {100, "12a4", ResultBadCharacters, "error: invalid characters in data"},
        {100, "-1", ResultBadCharacters, "error: invalid characters in data"},
    });
}

}  // namespace
}  // namespace kestrova
