#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "decode.h"
#include "render/renderer.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {
namespace {

// Width digits to modules, the first run dark.
std::string Modules(const std::string& widths) {
    std::string modules;
    char colour = '1';
    for (char w : widths) {
        modules.append(static_cast<std::size_t>(w - '0'), colour);
        colour = colour == '1' ? '0' : '1';
    }
    return modules;
}

struct Fixture : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    Workspace& ws = *owned;
    RenderSlots slots;

    void SetUp() override { ResetWorkspace(ws); }
    int Encode(int symbology, const std::string& text) {
        ResetWorkspace(ws);
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text.c_str());
        return EncodeSymbol(ws, ws.CodedText);
    }
    std::string Row() const { return std::string(ws.EncodedData[0], static_cast<std::size_t>(ws.Width)); }
};

using Code93Fixture = Fixture;
using Code11Fixture = Fixture;

TEST_F(Code93Fixture, EmptyTextCarriesTwoZeroChecks) {
    const std::string Start = "111141", Zero = "131112", Stop = "1111411";
    ASSERT_EQ(Encode(25, ""), ResultOk);
    EXPECT_EQ(Row(), Modules(Start + Zero + Zero + Stop));
    EXPECT_STREQ(ws.CodedText, "00");
}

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
        EXPECT_EQ(ws.Width, 9 * (c.mappedLength + 2) + 19);
        EXPECT_EQ(ws.Rows, 1);
    }
}

struct RefusalCase {
    int symbology;
    std::string text;
    int result;
    const char* message;
};

TEST_F(Code93Fixture, RefusesWithItsMessagesAndLeavesTheText) {
    const std::vector<RefusalCase> cases = {
        {25, std::string(46, 'A'), ResultBadLength, "error: input too long"},
        {25, std::string(46, '\x80'), ResultBadLength, "error: input too long"},
        {25, "abc\xE9", ResultBadCharacters, "error: invalid characters in input data"},
        {25, std::string(23, 'a'), ResultBadLength, "error: input too long"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Encode(c.symbology, c.text), c.result);
        EXPECT_STREQ(ws.ErrorText, c.message);
        EXPECT_EQ(ws.CodedText, c.text);
        EXPECT_EQ(ws.Rows, 0);
        EXPECT_EQ(ws.Width, 0);
    }
}

TEST_F(Code93Fixture, ReadsBackAsTheInput) {
    std::vector<std::string> texts = {"TEST93", "CODE93", "U", "$", "Hello, World!", std::string(22, 'z'),
                                      "\x01\x1B\x1F\x7F\t\r\n", std::string(45, 'K'), "-./$%+ "};
    // Every byte from 1 to 127, twenty at a time so the mapping fits.
    for (int first = 1; first < 128; first += 20) {
        std::string text;
        for (int b = first; b < first + 20 && b < 128; ++b) text += static_cast<char>(b);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ResetWorkspace(ws);
        ws.Symbology = 25;
        CopyText(ws.CodedText, text.c_str());
        const Bitmap* picture = RenderSymbol(ws, slots);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code93), text);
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

TEST_F(Code11Fixture, RefusesWithItsMessagesAndLeavesTheText) {
    const std::vector<RefusalCase> cases = {
        {1, std::string(81, '1'), ResultBadLength, "error: input too long"},
        {1, std::string(81, 'x'), ResultBadLength, "error: input too long"},
        {1, "12A", ResultBadCharacters, "error: invalid characters in data"},
        {1, "12 3", ResultBadCharacters, "error: invalid characters in data"},
        {1, "1\xB9", ResultBadCharacters, "error: invalid characters in data"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Encode(c.symbology, c.text), c.result);
        EXPECT_STREQ(ws.ErrorText, c.message);
        EXPECT_EQ(ws.CodedText, c.text);
        EXPECT_EQ(ws.Rows, 0);
        EXPECT_EQ(ws.Width, 0);
    }
}

}  // namespace
}  // namespace kestrova
