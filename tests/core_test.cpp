/*
 * Pins down the workspace that encoders write into and the small text helpers beside it.
 * ExpandPattern turns a string of element widths into one row of EncodedData, then moves Rows on
 * and raises Width, so its result depends on the calls since ResetWorkspace. The fixture therefore
 * resets before each test. The Primitives tests need no workspace and fix what the helpers return
 * for foreign characters and full buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/workspace.h"

namespace kestrova {
namespace {

struct ResetWorkspaceFixture : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    // Bound to the object that owned holds, so owned has to stay declared first: members are
    // initialised in declaration order.
    Workspace& ws = *owned;
    void SetUp() override { ResetWorkspace(ws); }
    // Copies by length, so cells that were not written show up as '\0' and can be told from light
    // modules, which are '0'.
    std::string Row(int r, int n) const { return std::string(ws.EncodedData[r], static_cast<std::size_t>(n)); }
};

TEST(Workspace, ResetLeavesTheDocumentedState) {
    auto ws = std::make_unique<Workspace>();
    // Fills the record with a non-zero byte first, so that a field the reset misses is caught
    // instead of passing because the memory happened to be zero.
    std::memset(ws.get(), 0x5A, sizeof *ws);
    ResetWorkspace(*ws);
    EXPECT_EQ(ws->Symbology, 1);
    EXPECT_EQ(ws->WhiteSpaceWidth, 20);
    EXPECT_EQ(ws->BackColor, 0xFFFFFFu);
    for (int value : {ws->Height, ws->BorderWidth, ws->OutputOptions, ws->RotateAngle, ws->Rows, ws->Width,
                      ws->CharSize, ws->TextAlign, static_cast<int>(ws->ForeColor)}) {
        EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(ws->CharSet, nullptr);
    EXPECT_EQ(ws->Prefix, nullptr);
    EXPECT_EQ(ws->Surfix, nullptr);
    EXPECT_EQ(std::string(ws->CodedText), "");
    EXPECT_EQ(std::string(ws->ErrorText), "");
    for (const auto& row : ws->EncodedData) {
        // ASSERT stops at the first bad cell instead of reporting up to 8000 of them.
        for (char module : row) ASSERT_EQ(module, 0);
    }
}

TEST(Workspace, FieldsKeepTheirOrderAndSizes) {
    EXPECT_LT(offsetof(Workspace, Symbology), offsetof(Workspace, Height));
    EXPECT_LT(offsetof(Workspace, TextAlign), offsetof(Workspace, CharSet));
    EXPECT_LT(offsetof(Workspace, BackColor), offsetof(Workspace, CodedText));
    EXPECT_LT(offsetof(Workspace, EncodedData), offsetof(Workspace, ErrorText));
    EXPECT_EQ(sizeof(Workspace::CodedText), 100u);
    EXPECT_EQ(sizeof(Workspace::EncodedData), 8u * 1000u);
    EXPECT_EQ(sizeof(Workspace::ErrorText), 100u);
}

TEST_F(ResetWorkspaceFixture, ExpandPatternWritesRowsAndCountsThem) {
    ExpandPattern(ws, "211");
    EXPECT_EQ(Row(0, 4), "1101");
    EXPECT_EQ(ws.Rows, 1);
    EXPECT_EQ(ws.Width, 4);
    // A narrower second row leaves Width at the widest so far, and its fourth cell stays '\0'. An
    // empty pattern still uses up a row.
    ExpandPattern(ws, "3");
    EXPECT_EQ(Row(1, 4), std::string("111") + '\0');
    EXPECT_EQ(ws.Rows, 2);
    EXPECT_EQ(ws.Width, 4);
    ExpandPattern(ws, "");
    EXPECT_EQ(ws.Rows, 3);
    EXPECT_EQ(ws.Width, 4);
}

TEST_F(ResetWorkspaceFixture, ZeroWidthSwitchesColourWithoutAModule) {
    // Bar 1, space 0, bar 1: the two bars merge into "11".
    ExpandPattern(ws, "101");
    EXPECT_EQ(Row(0, 3), std::string("11") + '\0');
    EXPECT_EQ(ws.Width, 2);
}

TEST_F(ResetWorkspaceFixture, PharmacodeWidthLeavesOutTheTrailingSpace) {
    // Under this symbology 10 modules count as 8. The 9 modules of the second row would raise
    // Width to 9 if they were counted in full.
    ws.Symbology = 51;
    ExpandPattern(ws, "3331");  // 10 modules
    EXPECT_EQ(ws.Width, 8);
    EXPECT_EQ(ws.Rows, 1);
    ExpandPattern(ws, "333");  // 9 modules
    EXPECT_EQ(ws.Width, 8);
    EXPECT_EQ(ws.Rows, 2);
}

TEST_F(ResetWorkspaceFixture, ExpandPatternNeverWritesPastTheRecord) {
    for (int i = 0; i < 12; ++i) ExpandPattern(ws, "1");
    EXPECT_EQ(ws.Rows, MaxRows);
    std::memset(ws.ErrorText, 'x', sizeof ws.ErrorText);
    ResetWorkspace(ws);
    std::string wide(200, '9');  // 1800 modules
    ExpandPattern(ws, wide.c_str());
    EXPECT_EQ(ws.Width, MaxRowModules);
    // Rows lie next to each other in memory, so a write past the end of row 0 would land in this
    // cell.
    EXPECT_EQ(ws.EncodedData[1][0], 0);
}

TEST(Primitives, CheckCharsetAndCharIndex) {
    EXPECT_EQ(CheckCharset("0123456789", ""), ResultOk);
    EXPECT_EQ(CheckCharset("0123456789", "0918"), ResultOk);
    EXPECT_EQ(CheckCharset("0123456789", "12a"), ResultBadCharacters);
    EXPECT_EQ(CheckCharset("0123456789", "1\xB2"), ResultBadCharacters);
    EXPECT_EQ(CharIndex("0123456789-", '-'), 10);
    EXPECT_EQ(CharIndex("0123456789-", '7'), 7);
    // A character that is not in the set gives 0, the same as the set's first character, so
    // CharIndex cannot tell the two apart; CheckCharset can.
    EXPECT_EQ(CharIndex("0123456789-", 'x'), 0);
}

TEST(Primitives, DigitValueAndDigitChar) {
    EXPECT_EQ(DigitValue('0'), 0);
    EXPECT_EQ(DigitValue('9'), 9);
    EXPECT_EQ(DigitValue('A'), 10);
    // Above the digits the value is the code minus 55 with no range check: 97 - 55 = 42, and a
    // space gives 32 - 55 = -23. The result is not fit to be an index until the character has been
    // checked.
    EXPECT_EQ(DigitValue('a'), 42);
    EXPECT_EQ(DigitValue(' '), -23);
    EXPECT_EQ(DigitValue(static_cast<char>(0xE9)), -23 - 55);  // the byte taken as signed, minus 55
    EXPECT_EQ(DigitChar(0), '0');
    EXPECT_EQ(DigitChar(10), 'A');
    EXPECT_EQ(DigitChar(35), 'Z');
}

TEST(Primitives, UpperInPlaceTouchesOnlyLowerCaseLetters) {
    char text[] = "az09-~\xE9\xFF";
    UpperInPlace(text);
    EXPECT_EQ(std::string(text), "AZ09-~\xE9\xFF");
}

TEST(Primitives, AppendPatternAppendsEveryMatchingEntry) {
    const char* const table[] = {"11", "22", "33"};
    char buffer[16] = "x";
    // 'a' stands at positions 0 and 2, so entries "11" and "33" are both appended. The search does
    // not stop at the first match.
    AppendPattern("aba", table, 'a', buffer);
    EXPECT_EQ(std::string(buffer), "x1133");
    AppendPattern("aba", table, 'z', buffer);
    EXPECT_EQ(std::string(buffer), "x1133");
}

TEST(Primitives, TextHelpersKeepTheLongestPrefixThatFits) {
    char buffer[6] = "ab";
    AppendText(buffer, "cdefgh");
    EXPECT_EQ(std::string(buffer), "abcde");
    CopyText(buffer, "0123456789");
    EXPECT_EQ(std::string(buffer), "01234");
    // With no terminator in the array there is no room to append, and the last byte is given up
    // for one: 'd' becomes '\0'.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    AppendText(unterminated, "x");
    EXPECT_EQ(unterminated[3], '\0');
}

}  // namespace
}  // namespace kestrova
