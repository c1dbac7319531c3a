#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/support/decode.h"
#include "tests/support/refusal_case.h"
#include "render/renderer.h"
#include "service/label.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {
namespace {

// The 2-of-5 digit code, digit by digit: N a narrow element (one module), W a
// wide one (three).
const char* const DigitElements[10] = {"NNWWN", "WNNNW", "NWNNW", "WWNNN", "NNWNW",
                                       "WNWNN", "NWWNN", "NNNWW", "WNNWN", "NWNWN"};

std::string Run(char colour, char element) { return std::string(element == 'W' ? 3 : 1, colour); }

// Bar, space, bar, space, bar, then a narrow space.
std::string MatrixDigit(char digit) {
    const char* elements = DigitElements[digit - '0'];
    std::string modules;
    for (int i = 0; i < 5; ++i) modules += Run(i % 2 == 0 ? '1' : '0', elements[i]);
    return modules + "0";
}

// Five bars, each followed by a narrow space.
std::string IndustrialDigit(char digit) {
    const char* elements = DigitElements[digit - '0'];
    std::string modules;
    for (int i = 0; i < 5; ++i) modules += Run('1', elements[i]) + "0";
    return modules;
}

// The first digit carried by the bars, the second by the spaces.
std::string InterleavedPair(char first, char second) {
    std::string modules;
    for (int i = 0; i < 5; ++i) modules += Run('1', DigitElements[first - '0'][i]) + Run('0', DigitElements[second - '0'][i]);
    return modules;
}

const std::string MatrixStart = "111101010";       // 4 1 1 1 1 1
const std::string MatrixStop = "11110101";         // 4 1 1 1 1
const std::string IndustrialStart = "1110111010";  // 3 1 3 1 1 1
const std::string IndustrialStop = "111010111";    // 3 1 1 1 3
const std::string NarrowStart = "1010";            // 1 1 1 1
const std::string WideStop = "11101";              // 3 1 1

using DigitModules = std::string (*)(char);

std::string DigitsOf(const std::string& text, DigitModules digit) {
    std::string modules;
    for (char c : text) modules += digit(c);
    return modules;
}

std::string InterleavedRow(const std::string& evenDigits) {
    std::string modules = NarrowStart;
    for (std::size_t i = 0; i < evenDigits.size(); i += 2) modules += InterleavedPair(evenDigits[i], evenDigits[i + 1]);
    return modules + WideStop;
}

struct TwoOfFiveFixture : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    Workspace& ws = *owned;
    RenderSlots slots;

    void SetUp() override { ResetWorkspace(ws); }
    int Encode(int symbology, const std::string& text) {
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text.c_str());
        return EncodeSymbol(ws, ws.CodedText);
    }
    std::string Row(int r = 0) const { return std::string(ws.EncodedData[r], static_cast<std::size_t>(ws.Width)); }
};

// The entries for '0' and '1' that the layouts are known by, typed as modules.
TEST_F(TwoOfFiveFixture, ZeroAndOneHaveTheirNamedWidths) {
    const std::string matrix0 = "1011100010", matrix1 = "1110101110";                  // 113311, 311131
    const std::string industrial0 = "10101110111010", industrial1 = "11101010101110";  // 1111313111, 3111111131
    const std::string interleaved01 = "100010111011101000";  // bars 11331, spaces 31113
    ASSERT_EQ(Encode(2, "01"), ResultOk);
    EXPECT_EQ(Row(0), MatrixStart + matrix0 + matrix1 + MatrixStop);
    ResetWorkspace(ws);
    ASSERT_EQ(Encode(7, "01"), ResultOk);
    EXPECT_EQ(Row(0), IndustrialStart + industrial0 + industrial1 + IndustrialStop);
    ResetWorkspace(ws);
    ASSERT_EQ(Encode(3, "01"), ResultOk);
    EXPECT_EQ(Row(0), NarrowStart + interleaved01 + WideStop);
}

struct PlainCase {
    const char* name;
    int symbology;
    std::string start;
    DigitModules digit;
    std::string stop;
};

TEST_F(TwoOfFiveFixture, PlainRowsAreStartDigitsStop) {
    const std::vector<PlainCase> cases = {
        {"Matrix", 2, MatrixStart, MatrixDigit, MatrixStop},
        {"Matrix through code 5", 5, MatrixStart, MatrixDigit, MatrixStop},
        {"Industrial", 7, IndustrialStart, IndustrialDigit, IndustrialStop},
        {"IATA", 4, NarrowStart, IndustrialDigit, WideStop},
        {"Data Logic", 6, NarrowStart, MatrixDigit, WideStop},
    };
    const std::vector<std::string> texts = {"0123456789", "9876543210", "7", ""};
    for (const PlainCase& c : cases) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(c.name) + " '" + text + "'");
            ResetWorkspace(ws);
            ASSERT_EQ(Encode(c.symbology, text), ResultOk) << ws.ErrorText;
            EXPECT_EQ(ws.Rows, 1);
            EXPECT_EQ(Row(0), c.start + DigitsOf(text, c.digit) + c.stop);
            EXPECT_STREQ(ws.CodedText, text.c_str());
        }
    }
}

TEST_F(TwoOfFiveFixture, CodeFiveBecomesMatrix) {
    ASSERT_EQ(Encode(5, "12"), ResultOk);
    EXPECT_EQ(ws.Symbology, 2);
    EXPECT_STREQ(ws.ErrorText, "");
}

struct WidthCase {
    int symbology;
    int perDigit;
    int fixed;
    int maxDigits;
};

TEST_F(TwoOfFiveFixture, WidthFollowsTheDigitCount) {
    const std::vector<WidthCase> cases = {
        {2, 10, 17, 80}, {7, 14, 19, 45}, {4, 14, 9, 45}, {6, 10, 9, 80}, {3, 9, 9, 90},
    };
    for (const WidthCase& c : cases) {
        for (int n : {0, 1, 2, 13, c.maxDigits - 1, c.maxDigits}) {
            SCOPED_TRACE("code " + std::to_string(c.symbology) + ", " + std::to_string(n) + " digits");
            ResetWorkspace(ws);
            ASSERT_EQ(Encode(c.symbology, std::string(static_cast<std::size_t>(n), '8')), ResultOk) << ws.ErrorText;
            // Interleaved digits go in pairs: an odd count gains a '0'.
            int digits = c.symbology == 3 ? n + n % 2 : n;
            EXPECT_EQ(ws.Width, c.perDigit * digits + c.fixed);
            EXPECT_EQ(static_cast<int>(std::string(ws.CodedText).size()), digits);
        }
    }
}

TEST_F(TwoOfFiveFixture, InterleavedOddLengthGainsALeadingZero) {
    ASSERT_EQ(Encode(3, "123"), ResultOk);
    EXPECT_STREQ(ws.CodedText, "0123");
    EXPECT_EQ(Row(0), NarrowStart + InterleavedPair('0', '1') + InterleavedPair('2', '3') + WideStop);
    ResetWorkspace(ws);
    ASSERT_EQ(Encode(3, ""), ResultOk);
    EXPECT_EQ(Row(0), NarrowStart + WideStop);
}

struct CheckedCase {
    int symbology;
    std::string text;
    std::string caption;
};

TEST_F(TwoOfFiveFixture, CheckDigitCodesAppendTheirDigitAndInterleave) {
    const std::vector<CheckedCase> cases = {
        {72, "1540014128876", "15400141288763"},
        {72, "1700000000000", "17000000000000"},  // sum 10
        {21, "2130832603101", "21308326031015"},  // sum 185
        {21, "1400000000000", "14000000000000"},  // sum 40
        {22, "21348075016", "213480750167"},      // sum 203
        {22, "14000000000", "140000000000"},
    };
    for (const CheckedCase& c : cases) {
        SCOPED_TRACE(c.text);
        ResetWorkspace(ws);
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_STREQ(ws.CodedText, c.caption.c_str());
        EXPECT_EQ(ws.Rows, 1);
        EXPECT_EQ(Row(0), InterleavedRow(c.caption));
        EXPECT_EQ(ws.Width, 9 * static_cast<int>(c.caption.size()) + 9);
    }
}

TEST_F(TwoOfFiveFixture, RefusesWithItsMessagesAndLeavesEverything) {
    const char* tooLong = "error: input too long";
    const char* characters = "error: invalid characters in data";
    const char* character = "error: invalid character in data";
    const char* wrongLength = "error: input wrong length";
    const std::vector<testing::RefusalCase> cases = {
        {2, std::string(81, '1'), ResultBadLength, tooLong},
        {2, std::string(80, '1') + "x", ResultBadLength, tooLong},
        {2, "12a", ResultBadCharacters, characters},
        {6, std::string(81, '1'), ResultBadLength, tooLong},
        {6, "1 2", ResultBadCharacters, characters},
        {7, std::string(46, '1'), ResultBadLength, tooLong},
        {7, "12A", ResultBadCharacters, character},
        {4, std::string(46, '1'), ResultBadLength, tooLong},
        {4, "-1", ResultBadCharacters, characters},
        {3, std::string(91, '1'), ResultBadLength, tooLong},
        {3, "12.3", ResultBadCharacters, characters},
        {72, "154001412887", ResultBadLength, wrongLength},
        {72, "15400141288763", ResultBadLength, wrongLength},
        {72, "", ResultBadLength, wrongLength},
        {72, "154001412887A", ResultBadCharacters, character},
        {21, "213083260310", ResultBadLength, wrongLength},
        {21, "213083260310A", ResultBadCharacters, characters},
        {22, "213480750161", ResultBadLength, "erro: input wrong length"},
        {22, "2134807501", ResultBadLength, "erro: input wrong length"},
        {22, "2134807501A", ResultBadCharacters, characters},
    };
    for (const testing::RefusalCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.symbology) + " '" + c.text + "'");
        ResetWorkspace(ws);
        EXPECT_EQ(Encode(c.symbology, c.text), c.result);
        EXPECT_STREQ(ws.ErrorText, c.message);
        EXPECT_EQ(ws.Rows, 0);
        EXPECT_EQ(ws.Width, 0);
        EXPECT_STREQ(ws.CodedText, c.text.c_str());
    }
}

TEST_F(TwoOfFiveFixture, SecondEncodingWorksOnTheCaption) {
    ASSERT_EQ(Encode(3, "123"), ResultOk);
    ASSERT_EQ(EncodeSymbol(ws, ws.CodedText), ResultOk);
    EXPECT_EQ(ws.Rows, 2);
    EXPECT_EQ(std::string(ws.EncodedData[1], 45), Row(0));

    // The caption now carries the check digit, which is one digit too many.
    ResetWorkspace(ws);
    ASSERT_EQ(Encode(72, "1540014128876"), ResultOk);
    EXPECT_EQ(EncodeSymbol(ws, ws.CodedText), ResultBadLength);
    EXPECT_EQ(ws.Rows, 1);
    EXPECT_STREQ(ws.CodedText, "15400141288763");
}

struct ScanCase {
    int symbology;
    std::string text;
    std::string decoded;
};

TEST_F(TwoOfFiveFixture, InterleavedSymbolsScan) {
    const std::vector<ScanCase> cases = {
        {3, "12345678", "12345678"},
        {3, "1234567", "01234567"},
        {3, "98765432109876543210", "98765432109876543210"},
        {3, std::string(89, '5'), std::string(1, '0').append(89, '5')},
        {72, "1540014128876", "15400141288763"},
        {21, "2130832603101", "21308326031015"},
        {22, "21348075016", "213480750167"},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.text);
        ResetWorkspace(ws);
        ws.Symbology = c.symbology;
        CopyText(ws.CodedText, c.text.c_str());
        int result = -1;
        const Bitmap* picture = RenderSymbol(ws, slots, &result);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(result, ResultOk) << ws.ErrorText;
        EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::ITF), c.decoded);
    }
}

TEST_F(TwoOfFiveFixture, Itf14ScansInsideItsBox) {
    ws.WhiteSpaceWidth = 3;
    ws.OutputOptions = 0;
    ws.Symbology = 72;
    CopyText(ws.CodedText, "1540014128876");
    const Bitmap* picture = RenderSymbol(ws, slots);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(ws.WhiteSpaceWidth, 20);
    EXPECT_EQ(ws.BorderWidth, 8);
    EXPECT_EQ(ws.OutputOptions, 4);
    ASSERT_EQ(picture->Width(), 2 * 135 + 4 * 20 + 4 * 8);
    // The box: dark on every side.
    EXPECT_EQ(picture->Pixel(0, 50), ws.ForeColor);
    EXPECT_EQ(picture->Pixel(picture->Width() - 1, 50), ws.ForeColor);
    EXPECT_EQ(picture->Pixel(200, 0), ws.ForeColor);
    EXPECT_EQ(picture->Pixel(200, picture->Height() - 1), ws.ForeColor);
    ZXing::DecodeHints hints;
    hints.setValidateITFCheckSum(true);
    EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::ITF, hints), "15400141288763");
}

}  // namespace
}  // namespace kestrova
