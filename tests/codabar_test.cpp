/*
 * Checks the Codabar encoder twice over: rows written by EncodeSymbol are compared with rows
 * ModulesOf builds from a width table kept here, and pictures from RenderSymbol are read back with
 * ZXing. Both go through the fixture's workspace, which takes the text and symbology in and gives
 * back the row, the messages and the rewritten text. Loops reset it before each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "core/symbology_codes.h"
#include "tests/support/decode.h"
#include "tests/support/refusal_case.h"
#include "render/renderer.h"
#include "service/label.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {
namespace {

// The published two-width character set: bar, space, bar, space, bar, space,
// bar; n a narrow element (one module), w a wide one (two).
struct CodabarCharacter {
    char character;
    const char* elements;
};

// Digits, '-' and '$' have two wide elements, the rest three, so with the gap a character takes 7
// + 2 + 1 = 10 or 7 + 3 + 1 = 11 modules.
const CodabarCharacter CodabarSet[] = {
    {'0', "nnnnnww"}, {'1', "nnnnwwn"}, {'2', "nnnwnnw"}, {'3', "wwnnnnn"}, {'4', "nnwnnwn"},
    {'5', "wnnnnwn"}, {'6', "nwnnnnw"}, {'7', "nwnnwnn"}, {'8', "nwwnnnn"}, {'9', "wnnwnnn"},
    {'-', "nnnwwnn"}, {'$', "nnwwnnn"}, {':', "wnnnwnw"}, {'/', "wnwnnnw"}, {'.', "wnwnwnn"},
    {'+', "nnwnwnw"}, {'A', "nnwwnwn"}, {'B', "nwnwnnw"}, {'C', "nnnwnww"}, {'D', "nnnwwwn"},
};

// One character's modules, with the narrow gap after it.
std::string Modules(char c) {
    for (const CodabarCharacter& entry : CodabarSet) {
        if (entry.character != c) continue;
        std::string modules;
        // Even positions are bars, odd ones spaces: "nnnnnww" gives 1 0 1 0 1 00 11, then the gap.
        for (int i = 0; i < 7; ++i) modules += std::string(entry.elements[i] == 'w' ? 2 : 1, i % 2 == 0 ? '1' : '0');
        return modules + "0";
    }
    ADD_FAILURE() << "no such character " << c;
    return {};
}

std::string ModulesOf(const std::string& text) {
    std::string modules;
    for (char c : text) modules += Modules(c);
    return modules;
}

struct CodabarFixture : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    // Has to stay below owned, since members are initialised in declaration order.
    Workspace& ws = *owned;
    RenderSlots slots;

    void SetUp() override { ResetWorkspace(ws); }
    // The encoder is handed CodedText itself, so its upper-cased text can be read there
    // afterwards.
    int Encode(const std::string& text, int symbology = 18) {
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text.c_str());
        return EncodeSymbol(ws, ws.CodedText);
    }
    std::string Row(int r = 0) const { return std::string(ws.EncodedData[r], static_cast<std::size_t>(ws.Width)); }
};

// The entries the table is known by, typed as modules.
TEST_F(CodabarFixture, NamedCharactersHaveTheirWidths) {
    // Typed out rather than built from CodabarSet, so a mistake in that table cannot hide one in
    // the encoder.
    const std::string a = "10110010010";    // 11221211
    const std::string zero = "1010100110";  // 11111221
    const std::string dash = "1010011010";  // 11122111
    const std::string d = "10100110010";    // 11122211
    ASSERT_EQ(Encode("A0-D"), ResultOk);
    EXPECT_EQ(Row(0), a + zero + dash + d);
}

struct AcceptedCase {
    std::string text;
    std::string caption;
};

TEST_F(CodabarFixture, RowsAreTheCharactersOfTheText) {
    // A to D may also stand inside the text. The last case has 1 + 58 + 1 = 60 characters; the
    // refusal test starts at 61.
    const std::vector<AcceptedCase> cases = {
        {"a1234b", "A1234B"},
        {"A", "A"},
        {"A12B34C", "A12B34C"},
        {"A0123456789-$:/.+ABCD", "A0123456789-$:/.+ABCD"},
        {"d" + std::string(58, '7') + "c", "D" + std::string(58, '7') + "C"},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.text);
        ResetWorkspace(ws);
        ASSERT_EQ(Encode(c.text), ResultOk) << ws.ErrorText;
        EXPECT_STREQ(ws.CodedText, c.caption.c_str());
        EXPECT_EQ(ws.Rows, 1);
        EXPECT_EQ(Row(0), ModulesOf(c.caption));
        int width = 0;
        // A1234B is 11 + 4 * 10 + 11 = 62 modules wide, the last gap included.
        for (char ch : c.caption) width += std::strchr("0123456789-$", ch) != nullptr ? 10 : 11;
        EXPECT_EQ(ws.Width, width);
        EXPECT_EQ(ws.EncodedData[0][ws.Width - 1], '0');
    }
}

TEST_F(CodabarFixture, RefusesWithItsMessagesAndWritesNoRow) {
    const char* characters = "error: invalid characters in data";
    const std::string tooLong = "a" + std::string(59, '1') + "b";
    // An overlong text keeps its lower case, so its length is refused before upper-casing, while
    // a1e2b is already A1E2B when refused. A foreign character and a missing start or stop letter
    // share a message but not a result code.
    const std::vector<testing::RefusalCase> cases = {
        {symbology::Codabar, tooLong, ResultBadLength, "error: input too long", tooLong},
        {symbology::Codabar, "AEB", ResultBadCharacters, characters, "AEB"},
        {symbology::Codabar, "a1e2b", ResultBadCharacters, characters, "A1E2B"},
        {symbology::Codabar, "A12 4B", ResultBadCharacters, characters, "A12 4B"},
        {symbology::Codabar, "1234", ResultInvalidInput, characters, "1234"},
        {symbology::Codabar, "a1234", ResultInvalidInput, characters, "A1234"},
        {symbology::Codabar, "1234b", ResultInvalidInput, characters, "1234B"},
        {symbology::Codabar, "", ResultInvalidInput, characters, ""},
    };
    for (const testing::RefusalCase& c : cases) {
        SCOPED_TRACE(c.text);
        ResetWorkspace(ws);
        EXPECT_EQ(Encode(c.text), c.result);
        EXPECT_STREQ(ws.ErrorText, c.message);
        EXPECT_STREQ(ws.CodedText, c.textAfter.value_or(c.text).c_str());
        EXPECT_EQ(ws.Rows, 0);
        EXPECT_EQ(ws.Width, 0);
    }
}

TEST_F(CodabarFixture, CodeNineteenKeepsItsWarningOnlyWhenEncoded) {
    ASSERT_EQ(Encode("A1234B", 19), ResultOk);
    // Symbology 19 is replaced by 18 with a warning; on refusal the error takes the warning's
    // place.
    EXPECT_EQ(ws.Symbology, 18);
    EXPECT_STREQ(ws.ErrorText, "warning: Codabar 18 not supported, using Codabar");
    ResetWorkspace(ws);
    EXPECT_EQ(Encode("1234", 19), ResultInvalidInput);
    EXPECT_STREQ(ws.ErrorText, "error: invalid characters in data");
}

TEST_F(CodabarFixture, SymbolsScanWithEveryStartAndStopLetter) {
    const std::vector<AcceptedCase> cases = {
        {"A40156B", "A40156B"},
        {"b12345c", "B12345C"},
        {"C-$:/.+D", "C-$:/.+D"},
        {"D98765A", "D98765A"},
        {"A0000000000A", "A0000000000A"},
        {"B31117013206375B", "B31117013206375B"},
        {"C77C", "C77C"},
        {"D" + std::string(58, '9') + "D", "D" + std::string(58, '9') + "D"},
    };
    ZXing::DecodeHints hints;
    // Without this the reader leaves out the start and stop letters, and the captions would not
    // match.
    hints.setReturnCodabarStartEnd(true);
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.text);
        ResetWorkspace(ws);
        ws.Symbology = 18;
        CopyText(ws.CodedText, c.text.c_str());
        int result = -1;
        // Reads text and symbology from the workspace, so no Encode call comes first; the outcome
        // comes back through result.
        const Bitmap* picture = RenderSymbol(ws, slots, &result);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(result, ResultOk) << ws.ErrorText;
        EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Codabar, hints), c.caption);
    }
}

}  // namespace
}  // namespace kestrova
