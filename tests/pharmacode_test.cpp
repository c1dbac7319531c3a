/*
 * Encodes Pharmacode numbers through the shared encoder fixture, symbology 51 for one track and 53
 * for two, and checks what is left in its workspace ws: rows, width, modules and error text. The
 * expected bars are written by hand for the smallest and largest numbers and some between.
 * Two-track numbers are checked in two stages, first as bar digits and then as the two rows drawn
 * from them. Encode starts each symbol, while EncodeAgain draws over the one before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/module_rows.h"
#include "symbologies/pharmacode.h"

namespace kestrova {
namespace {

using testing::Modules;
using testing::Row;

// A narrow or a wide bar, each followed by its two-module space.
const std::string N = "12", W = "32";

using Pharmacode = testing::EncoderTest;

// Counted from the right starting at 0, a narrow bar at place p is worth 2^p and a wide one twice
// that: narrow, wide is 2 + 2 = 4 and wide, narrow is 4 + 1 = 5. Leading zeros in the text add no
// bars.
TEST_F(Pharmacode, OneTrackBarsFromTheLeft) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"3", N + N},
        {"4", N + W},
        {"5", W + N},
        {"000003", N + N},
        {"1234", N + N + W + W + N + W + N + N + W + W},
        {"131070", W + W + W + W + W + W + W + W + W + W + W + W + W + W + W + W},
    };
    for (const auto& [text, pattern] : cases) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Encode(51, text), ResultOk) << ws.ErrorText;
        const std::string modules = Modules(pattern);
        // The last space is in the row but not in Width.
        EXPECT_EQ(ws.Width, static_cast<int>(modules.size()) - 2);
        EXPECT_EQ(std::string(ws.EncodedData[0], modules.size()), modules);
        EXPECT_EQ(ws.Rows, 1);
        EXPECT_STREQ(ws.CodedText, "");
    }
}

// The digits 1 to 3 count in powers of three with no zero: 11 is 3 + 1 = 4 and 33 is 9 + 3 = 12.
// Sixteen threes give the largest number, 64570080.
TEST_F(Pharmacode, TwoTrackBarDigits) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"4", "11"},
        {"5", "12"},
        {"12", "33"},
        {"1234", "1123131"},
        {"12345678", "211312312231323"},
        {"64570080", "3333333333333333"},
    };
    for (const auto& [text, bars] : cases) {
        char output[TwoTrackMaxBars + 1];
        ASSERT_EQ(TwoTrackBarDigits(ws, text, output), ResultOk) << text;
        EXPECT_STREQ(output, bars) << text;
    }
}

TEST_F(Pharmacode, TwoTrackRowsHoldTheUpperAndLowerHalves) {
    // 1234 is the bars 1 1 2 3 1 3 1: lower, lower, upper, full, lower, full, lower.
    ASSERT_EQ(Encode(53, "1234"), ResultOk) << ws.ErrorText;
    EXPECT_EQ(ws.Rows, 2);
    // Bars and the spaces between them are one module each, with no space after the last: 7 bars
    // give 2 * 7 - 1 = 13.
    EXPECT_EQ(ws.Width, 13);
    EXPECT_EQ(Row(ws, 0), "0000101000100");
    EXPECT_EQ(Row(ws, 1), "1010001010101");
    EXPECT_STREQ(ws.CodedText, "");

    ASSERT_EQ(Encode(53, "64570080"), ResultOk);
    EXPECT_EQ(ws.Width, 31);
    EXPECT_EQ(Row(ws, 0), "1010101010101010101010101010101");
    EXPECT_EQ(Row(ws, 1), Row(ws, 0));
}

TEST_F(Pharmacode, TwoTrackOverAnEarlierSymbolShowsOnlyItsOwnBars) {
    ASSERT_EQ(Encode(53, "64570080"), ResultOk);
    ASSERT_EQ(EncodeAgain(53, "4"), ResultOk);
    EXPECT_EQ(ws.Rows, 2);
    EXPECT_EQ(ws.Width, 3);
    // The earlier symbol had bars in both halves of all 31 modules, so anything left of it would
    // show in this upper row.
    EXPECT_EQ(Row(ws, 0), "000");
    EXPECT_EQ(Row(ws, 1), "101");
}

// Length counts characters, so 0000003 is too long although 3 is in range. Empty input is refused
// as out of range and not for its length.
TEST_F(Pharmacode, Refusals) {
    ExpectRefusals({
        {51, "1234567", ResultBadLength, "error: input too long"},
        {51, "0000003", ResultBadLength, "error: input too long"},
        {51, "12a", ResultBadCharacters, "error: invalid characters in data"},
        {51, "2", ResultBadCharacters, "error: data out of range"},
        {51, "131071", ResultBadCharacters, "error: data out of range"},
        {51, "", ResultBadCharacters, "error: data out of range"},
        {53, "123456789", ResultBadLength, "error: input too long"},
        {53, "1a", ResultBadCharacters, "error: invalid characters in data"},
        {53, "3", ResultBadCharacters, "error: data out of range"},
        {53, "64570081", ResultBadCharacters, "error: data out of range"},
        {53, "", ResultBadCharacters, "error: data out of range"},
    });
}

}  // namespace
}  // namespace kestrova
