/*
 * Checks the Code 128 encoder by reading its rows back. WidthsOf turns modules into run widths,
 * RowValues looks these up in the encoder's own pattern table, and CheckOf and DecodeValues then
 * confirm the check value and the text. Because the lookup shares that table, separate tests pin
 * down the table and the character classes. Known inputs are compared with exact value lists;
 * corner cases and random texts must read back as their input or, where refusal is allowed, leave
 * no row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "symbologies/encode_symbol.h"
#include "core/workspace.h"
#include "symbologies/code128.h"
#include "tests/support/refusal_case.h"
#include "symbologies/encoders.h"

namespace kestrova {
namespace {

constexpr int StartA = 103, StartB = 104, StartC = 105, Fnc1 = 102, Shift = 98;
// These meanings depend on the set in force: 100 switches to set B from A or C, but within B it is
// FNC4, and 101 is the same for set A. So CodeB in the lists below often stands for FNC4.
constexpr int CodeC = 99, CodeB = 100, CodeA = 101;

// The widths of a row of modules, run by run.
std::string WidthsOf(const char* row, int width) {
    // Modules 11011001100 give "212222", value 0. A run is kept as one digit, which is enough for
    // the widths 1 to 4 used in Code 128.
    std::string widths;
    for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && row[x + run] == row[x]) ++run;
        widths += static_cast<char>('0' + run);
        x += run;
    }
    return widths;
}

// Reads the symbol characters of a Code 128 row back from the pattern table;
// the stop is left out, the check value is the last entry.
std::optional<std::vector<int>> RowValues(const Workspace& ws, int row = 0) {
    std::string widths = WidthsOf(ws.EncodedData[row], ws.Width);
    // The stop has seven runs where other characters have six, so it is cut off before the split.
    // The size test comes first because size() - 7 would wrap round on a shorter string.
    if (widths.size() < 7 || widths.substr(widths.size() - 7) != Code128Patterns[106]) return std::nullopt;
    widths.resize(widths.size() - 7);
    if (widths.size() % 6 != 0) return std::nullopt;
    std::vector<int> values;
    for (std::size_t i = 0; i < widths.size(); i += 6) {
        std::string piece = widths.substr(i, 6);
        int found = -1;
        for (int v = 0; v < 106; ++v) {
            if (piece == Code128Patterns[v]) found = v;
        }
        if (found < 0) return std::nullopt;
        values.push_back(found);
    }
    return values;
}

int CheckOf(const std::vector<int>& valuesBeforeCheck) {
    // The start value counts once, then each value times its position. ABC in set B: 104 + 33 * 1
    // + 34 * 2 + 35 * 3 = 310, and 310 % 103 = 1. The list must not be empty.
    int sum = valuesBeforeCheck[0];
    for (std::size_t i = 1; i < valuesBeforeCheck.size(); ++i) sum += valuesBeforeCheck[i] * static_cast<int>(i);
    return sum % 103;
}

// Decodes a value list by the Code 128 set rules: SHIFT for one character,
// a single FNC4 for one extended character, two in a row toggling the latch.
// Returns null for anything a reader would reject.
std::optional<std::string> DecodeValues(const std::vector<int>& values) {
    if (values.size() < 2) return std::nullopt;
    std::vector<int> body(values.begin(), values.end() - 1);
    if (CheckOf(body) != values.back()) return std::nullopt;
    if (body[0] < StartA || body[0] > StartC) return std::nullopt;
    int set = body[0] - StartA;  // 0 A, 1 B, 2 C
    bool latch = false, fnc4Next = false, shifted = false, previousWasFnc4 = false;
    std::string out;
    for (std::size_t i = 1; i < body.size(); ++i) {
        int v = body[i];
        // A shift is accepted in sets A and B alone, so when shifted, set is 0 or 1 and 1 - set
        // names the other one.
        int in = shifted ? 1 - set : set;
        bool isFnc4 = false;
        if (in == 2) {
            // Digit pairs ignore the latch, so a text may go from latched extended bytes to plain
            // digits in set C without toggling it back.
            if (v < 100) {
                out += static_cast<char>('0' + v / 10);
                out += static_cast<char>('0' + v % 10);
            } else if (v == CodeB || v == CodeA) {
                set = v == CodeB ? 1 : 0;
            } else if (v != Fnc1) {
                return std::nullopt;
            }
        } else if (v < 96) {
            int c = in == 0 ? (v < 64 ? v + 32 : v - 64) : v + 32;
            // A single FNC4 inverts the latch for one character, so under the latch it gives a
            // plain one. Byte 0xE9 is 233 - 128 - 32 = value 73 in set B.
            if (latch != fnc4Next) c += 128;
            out += static_cast<char>(c);
            fnc4Next = false;
            shifted = false;
        } else if (shifted) {
            return std::nullopt;  // a shift must be followed by a data character
        } else if (v == Shift) {
            shifted = true;
        } else if (v == CodeC) {
            set = 2;
        } else if ((in == 0 && v == CodeB) || (in == 1 && v == CodeA)) {
            set = v == CodeB ? 1 : 0;
        } else if ((in == 0 && v == CodeA) || (in == 1 && v == CodeB)) {
            isFnc4 = true;
            if (previousWasFnc4) {
                // The first of the pair had set fnc4Next, so that is withdrawn here. Clearing
                // isFnc4 makes a third FNC4 in a row start afresh rather than toggle again.
                latch = !latch;
                fnc4Next = false;
                isFnc4 = false;  // a pair is used up
            } else {
                fnc4Next = true;
            }
        } else if (v != Fnc1) {
            return std::nullopt;
        }
        previousWasFnc4 = isFnc4;
    }
    // A shift or single FNC4 with no character after it is an error, but a latch may stay on to
    // the end.
    if (shifted || fnc4Next) return std::nullopt;
    return out;
}

struct Code128Fixture : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    Workspace& ws = *owned;
    int Encode(const std::string& text, int symbology = 20) {
        // The workspace is cleared on each call, so loops over cases need no reset of their own.
        ResetWorkspace(ws);
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text.c_str());
        return EncodeCode128(ws, ws.CodedText);
    }
};

TEST(Code128Table, PatternsHaveTheirWidths) {
    EXPECT_STREQ(Code128Patterns[0], "212222");
    EXPECT_STREQ(Code128Patterns[103], "211412");
    EXPECT_STREQ(Code128Patterns[104], "211214");
    EXPECT_STREQ(Code128Patterns[105], "211232");
    EXPECT_STREQ(Code128Patterns[106], "2331112");
    for (int v = 0; v < 107; ++v) {
        ASSERT_NE(Code128Patterns[v], nullptr);
        int modules = 0;
        for (const char* p = Code128Patterns[v]; *p != '\0'; ++p) modules += *p - '0';
        EXPECT_EQ(modules, v == 106 ? 13 : 11) << v;
        // RowValues can tell values apart only while no two patterns are equal.
        for (int w = 0; w < v; ++w) EXPECT_STRNE(Code128Patterns[v], Code128Patterns[w]) << v;
    }
}

TEST(Code128Classes, ClassifyEveryByte) {
    for (int c = 0; c < 256; ++c) {
        int low = c & 0x7F;
        // Bit 7 is dropped for the set classes but not for the digit test: 0xB5 has the low bits
        // of '5' yet is AOrB, since set C has no FNC4 to mark it as extended.
        Code128Class expected = low < 32 ? AOnly : low >= 96 ? BOnly : (c >= '0' && c <= '9') ? Digit : AOrB;
        EXPECT_EQ(ClassifyCode128Char(static_cast<unsigned char>(c)), expected) << c;
    }
    for (int c = 176; c <= 185; ++c) EXPECT_EQ(ClassifyCode128Char(static_cast<unsigned char>(c)), AOrB);
}

struct ValueCase {
    const char* name;
    std::string text;
    int symbology;
    std::vector<int> values;  // start to the last data character
    int check;                // -1: not given
    int width;                // 0: not given
};

TEST_F(Code128Fixture, EncodesTheDocumentedValueLists) {
    const std::string e9(1, '\xE9');
    // Some literals are split because a hex escape swallows the hex digits after it, as in
    // "\x02AB". Latching can save values: three extended bytes at the end take 2 + 3 = 5 values
    // latched against 6 marked singly.
    const std::vector<ValueCase> cases = {
        {"plain letters", "ABC", 20, {StartB, 33, 34, 35}, 1, 68},
        {"four digits", "1234", 20, {StartC, 12, 34}, 82, 57},
        {"odd digit to set B", "12345", 20, {StartC, 12, 34, CodeB, 21}, -1, 0},
        {"two digits stay in B", "12", 20, {StartB, 17, 18}, -1, 0},
        {"set C inside", "AB1234CD", 20, {StartB, 33, 34, CodeC, 12, 34, CodeB, 35, 36}, -1, 0},
        {"no set C", "1234", 60, {StartB, 17, 18, 19, 20}, -1, 0},
        {"GS1-128", "0112345678901231", 16, {StartC, Fnc1, 1, 12, 34, 56, 78, 90, 12, 31}, 74, 0},
        {"SSCC-18", "12345678901234567", 75, {StartC, Fnc1, 0, 12, 34, 56, 78, 90, 12, 34, 56, 75}, 42, 156},
        {"lower case", "abc", 20, {StartB, 65, 66, 67}, -1, 0},
        {"controls first", "\x01\x02" "AB", 20, {StartA, 65, 66, 33, 34}, -1, 0},
        {"control inside letters", "AB\x01" "CD", 20, {StartA, 33, 34, 65, 35, 36}, -1, 0},
        {"shift to B", "\x01\x02" "a\x03\x04", 20, {StartA, 65, 66, Shift, 65, 67, 68}, -1, 0},
        {"one extended byte", e9, 20, {StartB, CodeB, 73}, -1, 0},
        {"five extended bytes latch", std::string(5, '\xE9'), 20, {StartB, CodeB, CodeB, 73, 73, 73, 73, 73}, -1, 0},
        {"three at the end latch", "A\xE9\xE9\xE9", 20, {StartB, 33, CodeB, CodeB, 73, 73, 73}, -1, 0},
        {"four then a letter stay single",
         "\xE9\xE9\xE9\xE9" "A",
         20,
         {StartB, CodeB, 73, CodeB, 73, CodeB, 73, CodeB, 73, 33},
         -1,
         0},
        {"extended digit is not set C", "\xB5", 20, {StartB, CodeB, 21}, -1, 0},
        {"79 letters", std::string(79, 'A'), 20, {}, -1, 904},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Encode(c.text, c.symbology), ResultOk) << ws.ErrorText;
        EXPECT_EQ(ws.Rows, 1);
        auto values = RowValues(ws);
        ASSERT_TRUE(values.has_value());
        std::vector<int> body(values->begin(), values->end() - 1);
        // The 79 letters leave the list empty and are held to their width instead: 1 start + 79 +
        // 1 check = 81 values, and 81 * 11 + 13 = 904 modules.
        if (!c.values.empty()) {
            EXPECT_EQ(body, c.values);
        }
        EXPECT_EQ(values->back(), CheckOf(body));
        if (c.check >= 0) {
            EXPECT_EQ(values->back(), c.check);
        }
        if (c.width > 0) {
            EXPECT_EQ(ws.Width, c.width);
        }
        EXPECT_EQ(ws.Width, 11 * static_cast<int>(values->size()) + 13);
    }
}

TEST_F(Code128Fixture, SsccTextBecomesTheTwentyDigits) {
    // Two zeros go in front and a modulo 10 check digit behind. With weights 3 and 1 from the left
    // the digits sum to 3 * 41 + 32 = 155, which 5 brings up to 160.
    ASSERT_EQ(Encode("12345678901234567", 75), ResultOk);
    EXPECT_STREQ(ws.CodedText, "00123456789012345675");
    ASSERT_EQ(Encode(std::string(17, '0'), 75), ResultOk);
    EXPECT_STREQ(ws.CodedText, "00000000000000000000");
}

TEST_F(Code128Fixture, NinetyNineDigitsEndInSetB) {
    ASSERT_EQ(Encode(std::string(99, '7')), ResultOk);
    auto values = RowValues(ws);
    ASSERT_TRUE(values.has_value());
    // Start, 49 pairs, CodeB with the odd last digit, and the check value. '7' is byte 55, so 55 -
    // 32 = 23 in set B.
    ASSERT_EQ(values->size(), 1u + 49u + 2u + 1u);
    EXPECT_EQ((*values)[0], StartC);
    EXPECT_EQ((*values)[49], 77);
    EXPECT_EQ((*values)[50], CodeB);
    EXPECT_EQ((*values)[51], 23);
}

TEST_F(Code128Fixture, RefusesWithItsMessagesAndWritesNoRow) {
    // For symbology 75 characters are checked before length: 12A is wrong on both counts and is
    // reported for its characters. An empty text is a wrong length there, but missing input for 20
    // and 16.
    const std::vector<testing::RefusalCase> cases = {
        {20, std::string(80, 'A'), ResultBadLength, "error: input too long"},
        {75, std::string(16, '1'), ResultBadLength, "error: input wrong length"},
        {75, std::string(18, '1'), ResultBadLength, "error: input wrong length"},
        {75, "1234567890123456A", ResultBadCharacters, "error: invalid characters in data"},
        {75, "12A", ResultBadCharacters, "error: invalid characters in data"},
        {75, "", ResultBadLength, "error: input wrong length"},
        {20, "", ResultBadLength, "error: no input data"},
        {16, "", ResultBadLength, "error: no input data"},
    };
    for (const testing::RefusalCase& c : cases) {
        SCOPED_TRACE(c.text + " as " + std::to_string(c.symbology));
        EXPECT_EQ(Encode(c.text, c.symbology), c.result);
        EXPECT_STREQ(ws.ErrorText, c.message);
        EXPECT_EQ(ws.Rows, 0);
        EXPECT_EQ(ws.Width, 0);
    }
}

TEST_F(Code128Fixture, RefusesAnOverlongTextGivenDirectly) {
    ResetWorkspace(ws);
    std::string text(161, 'a');
    EXPECT_EQ(EncodeCode128(ws, text.data()), ResultBadLength);
    EXPECT_STREQ(ws.ErrorText, "error: input too long");
}

// The set rules leave these open; each must still read back as its text.
TEST_F(Code128Fixture, OpenCornersReadBackAsTheirText) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"lower case after set C", "1234a"},
        {"control after set C", "1234\x01"},
        {"moved digit and shift after set C", "12345a"},
        {"moved digit before a control", "12345\x01"},
        {"control then lower case after set C", "1234\x01" "a"},
        {"set C around a lower-case letter", "1234a5678"},
        {"odd later set C run after a shift", "ab\x01" "12345"},
        {"shift into the current set", "\x01" "a\x02" "bc"},
        {"shift into set A inside B", "ab\x01" "c\x02" "AB"},
        {"single extended after set C", "1234\xE9"},
        {"single extended control after set C", "1234\x81"},
        {"latch after set C", "1234\xE9\xE9\xE9\xE9\xE9"},
        {"latch ending in set C", "\xE9\xE9\xE9\xE9\xE9" "1234"},
        {"latch ending in set C, odd", "\xE9\xE9\xE9\xE9\xE9" "12345"},
        {"latch between letters", "ab\xE9\xE9\xE9\xE9\xE9" "cd"},
        {"latch of mixed classes", "\x81\xE9\xC1\xE9\x81" "A"},
        {"latch at the start, set A", "\x81\x82\x83\x84\x85\x01"},
        {"extended digits", "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9"},
        {"extended digit between digits", "12\xB5" "34"},
        {"shifted extended character", "\x01\x02\xE1\x03\x04"},
        {"DEL and tilde", "\x7F~\x7F"},
        {"every class", "A1a\x01\xE9\x81\xC1\xB0" "12345678"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // 16 puts an FNC1 after the start, which DecodeValues skips, and 60 keeps digits out of
        // set C, so one text takes different routes to the same result.
        for (int symbology : {20, 16, 60}) {
            ASSERT_EQ(Encode(text, symbology), ResultOk) << ws.ErrorText;
            auto values = RowValues(ws);
            ASSERT_TRUE(values.has_value());
            EXPECT_EQ(DecodeValues(*values), text) << symbology;
        }
    }
}

// Texts made of every kind of byte: whatever is accepted must read back and
// fit the row, whatever is refused must leave no row.
TEST_F(Code128Fixture, RandomTextsReadBackOrAreRefusedCleanly) {
    std::mt19937 random(128);
    const std::string pools[] = {"0123456789", "ABCxyz", "\x01\x1F", "\x80\x9F\xB0\xB5\xE9\xFF\xC0"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int length = 1 + static_cast<int>(random() % 99);
        while (static_cast<int>(text.size()) < length) {
            const std::string& pool = pools[random() % 4];
            // Bursts of up to six bytes from one pool make digit runs long enough for set C and
            // extended runs long enough to latch.
            int burst = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < burst && static_cast<int>(text.size()) < length; ++i) {
                text += pool[random() % pool.size()];
            }
        }
        int symbology = round % 3 == 0 ? 60 : 20;
        int result = Encode(text, symbology);
        if (result == ResultOk) {
            ASSERT_LE(ws.Width, MaxRowModules);
            auto values = RowValues(ws);
            ASSERT_TRUE(values.has_value()) << round;
            ASSERT_EQ(DecodeValues(*values), text) << round;
        } else {
            // Each byte in the pools can be encoded, so length is the one permitted reason to
            // refuse.
            ASSERT_EQ(result, ResultBadLength);
            ASSERT_STREQ(ws.ErrorText, "error: input too long");
            ASSERT_EQ(ws.Rows, 0);
        }
    }
}

TEST_F(Code128Fixture, RepeatedSetCBreaksStayInsideTheRow) {
    std::string text;
    // Switching sets saves nothing here: CodeC, two pairs and CodeB take 4 values, as many as four
    // digits in set B. Either outcome is accepted for these 95 characters, provided the row fits
    // or none is left.
    for (int i = 0; i < 19; ++i) text += "1234a";
    int result = Encode(text);
    if (result == ResultOk) {
        EXPECT_LE(ws.Width, MaxRowModules);
        auto values = RowValues(ws);
        ASSERT_TRUE(values.has_value());
        EXPECT_EQ(DecodeValues(*values), text);
    } else {
        EXPECT_EQ(result, ResultBadLength);
        EXPECT_EQ(ws.Rows, 0);
    }
}

TEST_F(Code128Fixture, SecondEncodingAddsARowBelow) {
    ASSERT_EQ(Encode("ABC"), ResultOk);
    // Called without a reset, so the new row goes below the first. The 68 modules compared are the
    // width of ABC: 5 values * 11 + 13.
    ASSERT_EQ(EncodeCode128(ws, ws.CodedText), ResultOk);
    EXPECT_EQ(ws.Rows, 2);
    EXPECT_EQ(std::string(ws.EncodedData[0], 68), std::string(ws.EncodedData[1], 68));
}

}  // namespace
}  // namespace kestrova
