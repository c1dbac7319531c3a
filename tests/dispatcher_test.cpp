/*
 * Runs symbology numbers from -3 to 110, and a few integer extremes, through EncodeSymbol and
 * checks the code left in the workspace, the message, the result and the number of rows. The
 * expected endings are written out here instead of being taken from SymbologyTable(), so a slip in
 * that table shows up as a difference. The fixture's Encode resets the workspace first; tests that
 * call EncodeSymbol themselves rely on the state they have prepared or left behind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "symbologies/encode_symbol.h"
#include "symbologies/symbology_table.h"
#include "core/workspace.h"

namespace kestrova {
namespace {

constexpr const char* OutOfRange = "warning: Symbology out of range, using Code 128";

// The expected state after one EncodeSymbol call. For a refused code, code is the number that was
// passed in, since a refusal does not rewrite it.
struct Ending {
    int code;
    const char* message;  // what the pass leaves, or null
    bool refused;
};

// Where each code ends after the substitution pass, typed from the numbering.
Ending EndOf(int code) {
    // Holds just the codes that are rewritten or refused. A code in range that is missing here
    // ends as itself without a message, as 20 does.
    static const std::map<int, Ending> rewritten = {
        {5, {2, nullptr, false}},
        {10, {13, nullptr, false}},
        {11, {13, nullptr, false}},
        {12, {13, nullptr, false}},
        {14, {13, nullptr, false}},
        {15, {13, nullptr, false}},
        {17, {34, nullptr, false}},
        {26, {34, nullptr, false}},
        {35, {34, nullptr, false}},
        {36, {34, nullptr, false}},
        {19, {18, "warning: Codabar 18 not supported, using Codabar", false}},
        {24, {25, "warning: Code 49 not supported, using Code 93", false}},
        {62, {25, nullptr, false}},
        {29, {20, "warning: RSS not supported, using Code 128", false}},
        {30, {20, "warning: RSS not supported, using Code 128", false}},
        {31, {20, "warning: RSS not supported, using Code 128", false}},
        {54, {20, "warning: General Parcel not supported, using Code 128", false}},
        {59, {20, nullptr, false}},
        {61, {20, nullptr, false}},
        {33, {16, nullptr, false}},
        {38, {37, nullptr, false}},
        {39, {37, nullptr, false}},
        {41, {40, nullptr, false}},
        {42, {40, nullptr, false}},
        {43, {40, nullptr, false}},
        {44, {40, nullptr, false}},
        {45, {40, nullptr, false}},
        {46, {86, nullptr, false}},
        {48, {75, nullptr, false}},
        {64, {63, nullptr, false}},
        {65, {63, nullptr, false}},
        {83, {82, nullptr, false}},
        {27, {27, "error: UPCD1 not supported", true}},
        {73, {73, "error: Codablock E not supported", true}},
        {74, {74, "error: Codablock F not supported", true}},
        {76, {76, "error: Japanese Postal Code not supported", true}},
        {77, {77, "error: Korean Postal Code not supported", true}},
        {78, {78, "error: RSS not supported", true}},
        {79, {79, "error: RSS not supported", true}},
        {80, {80, "error: RSS not supported", true}},
        {81, {81, "error: RSS not supported", true}},
    };
    // The range checks come before the lookup, so the map needs no entries for numbers outside 1
    // to 106 or in the gap from 87 to 99.
    if (code < 1 || code > 106) return {20, OutOfRange, false};
    // The message for the gap ends in a line break, which OutOfRange lacks; the test compares
    // exact text, so the constant cannot be used here.
    if (code >= 87 && code <= 99) return {20, "warning: Symbology out of range, using Code 128\n", false};
    auto found = rewritten.find(code);
    if (found != rewritten.end()) return found->second;
    return {code, nullptr, false};
}

struct DispatchFixture : ::testing::Test {
    // Must be declared before ws: members are initialised in this order, and ws binds to the
    // object that owned holds.
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    Workspace& ws = *owned;
    int Encode(int symbology, const char* text) {
        ResetWorkspace(ws);
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text);
        return EncodeSymbol(ws, ws.CodedText);
    }
};

// ABC is not valid input for every symbology, so for codes outside the three groups below just the
// final number is checked, not the result or the rows.
TEST_F(DispatchFixture, EveryCodeEndsWhereTheNumberingSays) {
    // Both sets are looked up with the final code, not the one passed in: 59 ends at 20 and so
    // must draw a row.
    const std::set<int> code128 = {16, 20, 60};
    // These codes succeed silently: result OK, no message and no row.
    const std::set<int> noEncoder = {55, 56, 57, 58, 71, 84};
    for (int code = -3; code <= 110; ++code) {
        SCOPED_TRACE("Symbology " + std::to_string(code));
        int result = Encode(code, "ABC");
        Ending end = EndOf(code);
        EXPECT_EQ(ws.Symbology, end.code);
        if (end.refused) {
            EXPECT_EQ(result, ResultUnsupported);
            EXPECT_EQ(std::string(ws.ErrorText), end.message);
            EXPECT_EQ(ws.Rows, 0);
        } else if (code128.count(end.code) != 0) {
            EXPECT_EQ(result, ResultOk);
            EXPECT_EQ(std::string(ws.ErrorText), end.message != nullptr ? end.message : "");
            EXPECT_EQ(ws.Rows, 1);
        } else if (noEncoder.count(end.code) != 0) {
            EXPECT_EQ(result, ResultOk);
            EXPECT_EQ(std::string(ws.ErrorText), "");
            EXPECT_EQ(ws.Rows, 0);
        }
    }
}

TEST_F(DispatchFixture, SixteenBitAndThirtyTwoBitExtremesFallBackToCode128) {
    for (int code : {INT_MIN, -32768, -1, 0, 107, 32767, INT_MAX}) {
        EXPECT_EQ(Encode(code, "ABC"), ResultOk) << code;
        EXPECT_EQ(ws.Symbology, 20);
        EXPECT_EQ(std::string(ws.ErrorText), OutOfRange);
    }
}

// The host values 5, 0 and 0 differ from the expected ones in both cases, so a match proves that
// the encoder wrote them. Its result is left unchecked.
TEST_F(DispatchFixture, FrameSettingsOfCode16KAndItf14OverwriteTheHostValues) {
    struct Case {
        int code, whiteSpace, border, options;
    };
    for (Case c : {Case{23, 16, 2, 2}, Case{72, 20, 8, 4}}) {
        ResetWorkspace(ws);
        ws.Symbology = c.code;
        ws.WhiteSpaceWidth = 5;
        ws.BorderWidth = 0;
        ws.OutputOptions = 0;
        CopyText(ws.CodedText, "12345678");
        EncodeSymbol(ws, ws.CodedText);
        EXPECT_EQ(ws.WhiteSpaceWidth, c.whiteSpace) << c.code;
        EXPECT_EQ(ws.BorderWidth, c.border) << c.code;
        EXPECT_EQ(ws.OutputOptions, c.options) << c.code;
    }
}

// The first call turns -1 into 20 and leaves a warning. With the warning cleared and no reset, a
// second call must find 20 in range and stay silent.
TEST_F(DispatchFixture, RewrittenCodeIsNotRewrittenAgain) {
    Encode(-1, "ABC");
    CopyText(ws.ErrorText, "");
    EXPECT_EQ(EncodeSymbol(ws, ws.CodedText), ResultOk);
    EXPECT_EQ(std::string(ws.ErrorText), "");
    EXPECT_EQ(ws.Rows, 2);  // the second row goes below the first
}

// Rewriting takes one step, so a target without an encoder would leave the code undrawn.
// RewrittenTo is 0 where an entry is not rewritten.
TEST(SymbologyTableTest, EveryRewrittenCodeLandsOnAnEncoder) {
    for (const SymbologyEntry& entry : SymbologyTable()) {
        if (entry.RewrittenTo == 0) continue;
        const SymbologyEntry* target = FindSymbology(entry.RewrittenTo);
        ASSERT_NE(target, nullptr) << entry.Code;
        EXPECT_NE(target->Encode, nullptr) << entry.Code << " -> " << entry.RewrittenTo;
    }
}

TEST_F(DispatchFixture, RefusalWritesNoRowAndKeepsTheCode) {
    EXPECT_EQ(Encode(77, "ABC"), ResultUnsupported);
    EXPECT_EQ(ws.Symbology, 77);
    EXPECT_EQ(ws.Rows, 0);
    EXPECT_EQ(ws.Width, 0);
}

// Code 0 first gets the out-of-range warning, then Code 128 fails on the empty text, and its error
// must be the message that remains.
TEST_F(DispatchFixture, EncoderFailureOverwritesThePassWarning) {
    EXPECT_EQ(Encode(0, ""), ResultBadLength);
    EXPECT_EQ(std::string(ws.ErrorText), "error: no input data");
}

}  // namespace
}  // namespace kestrova
