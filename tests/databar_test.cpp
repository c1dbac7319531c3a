// GS1 DataBar Omnidirectional, Truncated, Stacked and Stacked
// Omnidirectional: GTINs read back by ZXing-cpp (the stacked forms as pure
// pictures), zbar and Java ZXing; the widths of the standard's combinatorial
// count; the refusals.
// zbar first: its C++ headers clash with macros of the headers below.
#include "tests/support/zbar_decode.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "service/label.h"
#include "symbologies/gs1.h"
#include "symbologies/matrix/databar.h"
#include "tests/support/decode.h"
#include "tests/support/java_zxing.h"

namespace kestrova {
namespace {

class DataBarTest : public ::testing::Test {
protected:
    EncodeReport Draw(const std::string& text, const char* name) {
        InitLabel(*label_);
        EXPECT_TRUE(ChooseSymbology(*label_, name));
        label_->Text = text;
        return EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2);
    }
    const ModuleGrid& Grid() const { return label_->Grid; }
    const Workspace& Ws() const { return label_->Workspace; }

    std::unique_ptr<LabelState> label_ = std::make_unique<LabelState>();
};

std::optional<std::string> Zxing(const Bitmap& picture, bool pure,
                                 ZXing::BarcodeFormat format = ZXing::BarcodeFormat::DataBar) {
    ZXing::DecodeHints hints;
    hints.setIsPure(pure);
    return testing::DecodeBytes(picture, format, hints);
}

std::string Zbar(const Bitmap& picture, zbar::zbar_symbol_type_t type = zbar::ZBAR_DATABAR) {
    const std::vector<std::string> found = testing::ZbarDecode(picture, {type});
    return found.empty() ? "" : found.front();
}

TEST(DataBarWidths, TheCombinatorialCountGivesEveryCombinationOnce) {
    // Every value of a group gives its own widths, each summing to the
    // modules, none past the widest, as many as the group's combinations.
    const struct {
        int Modules, Widest;
        bool NoNarrow;
        int Count;
    } groups[] = {{12, 8, true, 161}, {10, 6, true, 80}, {4, 1, false, 1}, {10, 7, true, 84}, {5, 2, false, 4}, {9, 6, false, 48}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.Modules);
        std::vector<std::vector<int>> seen;
        for (int value = 0; value < g.Count; ++value) {
            const std::vector<int> widths = databar::Widths(value, g.Modules, 4, g.Widest, g.NoNarrow);
            EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), g.Modules);
            for (const int w : widths) EXPECT_TRUE(w >= 1 && w <= g.Widest) << value;
            if (!g.NoNarrow) {
                EXPECT_NE(std::find(widths.begin(), widths.end(), 1), widths.end()) << value;
            }
            EXPECT_EQ(std::find(seen.begin(), seen.end(), widths), seen.end()) << value;
            seen.push_back(widths);
        }
    }
    // An omnidirectional symbol is 96 modules.
    const std::array<int, 46> all = databar::OmnidirectionalWidths(950110153000);
    EXPECT_EQ(std::accumulate(all.begin(), all.end(), 0), 96);
}

TEST_F(DataBarTest, EveryFormReadsBackAsItsGtin) {
    const std::string gtins[] = {"0950110153000", "09501101530003", "(01)09501101530003", "0000000000000", "9999999999999",
                                 "2012345678901", "1234567890123", "0061414199999"};
    const struct {
        const char* Name;
        bool Stacked;
        int Rows;
    } forms[] = {{"databar", false, 1}, {"databar-truncated", false, 1}, {"databar-stacked", true, 13},
                 {"databar-stacked-omni", true, 69}};
    for (const auto& form : forms) {
        std::vector<Bitmap> pictures;
        std::vector<std::string> expected;
        for (const std::string& text : gtins) {
            SCOPED_TRACE(std::string(form.Name) + " " + text);
            const EncodeReport report = Draw(text, form.Name);
            ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
            EXPECT_EQ(Grid().Rows, form.Rows);
            std::string gtin = text.substr(text.starts_with("(01)") ? 4 : 0);
            if (gtin.size() == 13) {
                int sum = 0;
                for (int i = 0; i < 13; ++i) sum += (gtin[i] - '0') * (i % 2 == 0 ? 3 : 1);
                gtin += static_cast<char>('0' + (10 - sum % 10) % 10);
            }
            EXPECT_EQ(Zxing(*report.Picture, form.Stacked), gtin);
            EXPECT_EQ(Zbar(*report.Picture), "DataBar:01" + gtin);
            EXPECT_EQ(std::string(Ws().CodedText), "(01)" + gtin);
            // Java ZXing 3.4 reads no stacked form of 5 and 7 rows, and not
            // the GTIN whose fourth character is of the last inside group,
            // which the two readers above read.
            if (std::string(form.Name) != "databar-stacked" && gtin != "00614141999996") {
                pictures.push_back(*report.Picture);
                expected.push_back(gtin);
            }
        }
        const auto read = testing::JavaZxingRead(pictures, "RSS_14");
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(read[i], expected[i]) << form.Name;
    }
}

TEST_F(DataBarTest, RefusalsNameWhatIsWrong) {
    const struct {
        std::string Text;
        const char* Message;
    } cases[] = {
        {"09501101530004", "error: (01) check digit is 3, not 4"},
        {"095011015300", "error: GS1 DataBar takes a GTIN: 13 digits, 14 with the check digit, or (01) and 14 digits"},
        {"(01)0950110153000", "error: GS1 DataBar takes a GTIN: 13 digits, 14 with the check digit, or (01) and 14 digits"},
        {"09501101A3000", "error: GS1 DataBar takes a GTIN: 13 digits, 14 with the check digit, or (01) and 14 digits"},
        {"", "error: GS1 DataBar takes a GTIN: 13 digits, 14 with the check digit, or (01) and 14 digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const EncodeReport report = Draw(c.Text, "databar");
        EXPECT_FALSE(report.TextEncoded());
        EXPECT_EQ(std::string(Ws().ErrorText), c.Message);
        EXPECT_TRUE(Grid().Empty());
    }
}

// The element strings of the Expanded cases: each encodation method, the
// modes of the general-purpose field and their latches, the longest.
const char* const ExpandedTexts[] = {
    "(01)98898765432106(3103)001750",                   // 0100: weight in kilograms
    "(01)98898765432106(3202)001750",                   // 0101: weight in pounds
    "(01)98898765432106(3203)022767",                   // 0101, the largest weight
    "(01)98898765432106(3102)001750(11)240101",         // 0111000: weight and a date
    "(01)98898765432106(3205)099999(17)991231",         // 0111111
    "(01)98898765432106(3104)000100",                   // 0111000 with no date
    "(01)98898765432106(3103)032768",                   // past 0100's weight
    "(01)98898765432106(3922)123",                      // 01100: a price
    "(01)98898765432106(3932)978123",                   // 01101: a price with its currency
    "(01)98898765432106(3922)123(21)ABC",               // 01100 and more
    "(01)00012345678905(10)ABC123",                     // 1: a GTIN, then alphanumeric
    "(01)00012345678905",                               // 1 with no general field
    "(90)abc",                                          // 00: ISO/IEC 646
    "(90)1",                                            // a lone last digit
    "(90)12(91)A",                                      // numeric to alphanumeric
    "(90)AB1234567(91)x!%&'()*+,-./:;<=>?_z",           // every mode, every ISO/IEC 646 character
    "(01)00012345678905(10)ABC(21)1234567890123",       // FNC1 after a letter
    "(01)00012345678905(90)123456789012345678901234567890(91)12345678901234567890123",  // the longest numeric
    "(90)ABCDEFGHIJKLMNOPQRSTUVWXYZABCD(91)ABCDEF",      // the longest alphanumeric
    "(90)ABCD(91)ABCDEF",
    "(01)00012345678905(21)12345678901234567890(8005)123456(30)12345678",
};

TEST_F(DataBarTest, ExpandedReadsBackAsItsElementStrings) {
    std::vector<Bitmap> pictures;
    for (const char* text : ExpandedTexts) {
        SCOPED_TRACE(text);
        const EncodeReport report = Draw(text, "databar-expanded");
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(std::string(Ws().CodedText), text);
        const gs1::ElementStrings strings = gs1::ReadElementStrings(text);
        // ZXing-cpp 1.4 reads no GTIN that fills its symbol alone, which
        // Java ZXing and zbar read.
        if (strings.Elements.size() > 1) {
            EXPECT_EQ(Zxing(*report.Picture, false, ZXing::BarcodeFormat::DataBarExpanded), text);
        }
        // zbar 0.23 reads up to 20 symbol characters, 10 finders; the two
        // ZXings read the 21 and 22 of the longest.
        const std::size_t characters = (Grid().Columns - 4) * 2 / 49;
        if (characters <= 20) {
            EXPECT_EQ(Zbar(*report.Picture, zbar::ZBAR_DATABAR_EXP), "DataBar-Exp:" + strings.Data);
        }
        pictures.push_back(*report.Picture);
    }
    const auto read = testing::JavaZxingRead(pictures, "RSS_EXPANDED");
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // Java ZXing 3.4 reads a (392x) price to its end and no further.
        if (std::string_view(ExpandedTexts[i]).find("(3922)123(") != std::string_view::npos) {
            EXPECT_EQ(read[i], "(01)98898765432106(3922)123");
        } else {
            EXPECT_EQ(read[i], ExpandedTexts[i]);
        }
    }
}

TEST_F(DataBarTest, ExpandedBitsAndCharactersAsWorkedOutByHand) {
    // Bits: the linkage bit, the method (with the length field), then the
    // compressed fields or the general-purpose field; characters: the data
    // bits in 12-bit characters, at least 3, and the check character.
    const struct {
        const char* Text;
        std::size_t Bits;
        int Characters;
    } cases[] = {
        {"(01)98898765432106(3103)001750", 1 + 4 + 40 + 15, 6},
        {"(01)98898765432106(3102)001750(11)240101", 1 + 7 + 40 + 20 + 16, 8},
        // "90" 7, latches to alphanumeric 4 and ISO/IEC 646 5, three letters of 7.
        {"(90)abc", 5 + 7 + 4 + 5 + 3 * 7, 5},
        // "10", latch, ABC, latch back 3, "12", the last "3" with FNC1 since 9 bits were left.
        {"(01)00012345678905(10)ABC123", 48 + 7 + 4 + 3 * 6 + 3 + 7 + 7, 9},
        {"(01)00012345678905", 48, 5},
        {"(90)1", 5 + 7 + 7, 4},
        // The price's last digit with FNC1 where 15 bits were left, in 4 bits where 5 were.
        {"(01)98898765432106(3922)123", 1 + 5 + 2 + 40 + 2 + 7 + 7, 7},
        {"(01)98898765432106(3932)978123", 1 + 5 + 2 + 40 + 2 + 10 + 7 + 4, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(databar::ExpandedBits(gs1::ReadElementStrings(c.Text).Elements).Bits.size(), c.Bits);
        ASSERT_TRUE(Draw(c.Text, "databar-expanded").TextEncoded());
        // Guards of 2 modules each side, 49 a pair, 32 a last lone character and its finder.
        EXPECT_EQ(Grid().Columns, 4 + c.Characters / 2 * 49 + c.Characters % 2 * 32);
        EXPECT_EQ(Grid().Rows, 1);
        EXPECT_EQ(Grid().RowHeight, 34);
        InitLabel(*label_);
        ASSERT_TRUE(ChooseSymbology(*label_, "databar-expanded-stacked"));
        label_->Options.Segments = 2;
        label_->Text = c.Text;
        ASSERT_TRUE(EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2).TextEncoded());
        const int rows = (c.Characters + 1) / 2;
        EXPECT_EQ(Grid().Rows, rows * 34 + (rows - 1) * 3);
        EXPECT_EQ(Grid().Columns, 4 + 49);
    }
}

TEST_F(DataBarTest, ExpandedRefusalsNameWhatIsWrong) {
    const struct {
        std::string Text;
        const char* Message;
    } cases[] = {
        {"HELLO", "error: GS1: a text of element strings begins with an AI in brackets, such as (01)"},
        {"(01)00012345678906", "error: (01) check digit is 5, not 6"},
        {"(10)ABC", "error: (10) needs (01), (02), (03) or (8006)"},
        {"(90)ABCDEFGHIJKLMNOPQRSTUVWXYZABCD(91)ABCDEFGHIJKLMN",
         "error: too long for GS1 DataBar Expanded: 299 bits, 252 at most (74 digits or 41 letters)"},
    };
    for (const auto& c : cases) {
        for (const char* form : {"databar-expanded", "databar-expanded-stacked"}) {
            SCOPED_TRACE(c.Text + " " + form);
            EXPECT_FALSE(Draw(c.Text, form).TextEncoded());
            EXPECT_EQ(std::string(Ws().ErrorText), c.Message);
            EXPECT_TRUE(Grid().Empty());
        }
    }
    SymbolOptions options;
    const SymbolOption* segments = FindSymbolOption("segments");
    ASSERT_NE(segments, nullptr);
    for (const char* odd : {"3", "0", "24", "x"}) EXPECT_STREQ(segments->Store(options, odd), "is not an even number from 2 to 22");
    EXPECT_EQ(segments->Store(options, "22"), nullptr);
    EXPECT_EQ(options.Segments, 22);
}

TEST_F(DataBarTest, ExpandedStackedReadsBackInEveryRowWidth) {
    const char* const texts[] = {"(01)98898765432106(3103)001750", "(01)00012345678905(10)ABC123",
                                 "(01)00012345678905(90)123456789012345678901234567890(91)12345678901234567890123",
                                 "(90)ABCDEFGHIJKLMNOPQRSTUVWXYZABCD(91)ABCDEF"};
    std::vector<Bitmap> pictures;
    std::vector<std::string> expected;
    for (const int segments : {2, 4, 6, 8, 10, 20, 22}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::to_string(segments) + " " + text);
            InitLabel(*label_);
            ASSERT_TRUE(ChooseSymbology(*label_, "databar-expanded-stacked"));
            label_->Options.Segments = segments;
            label_->Text = text;
            const EncodeReport report = EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2);
            ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
            EXPECT_EQ(Zxing(*report.Picture, true, ZXing::BarcodeFormat::DataBarExpanded), text);
            pictures.push_back(*report.Picture);
            expected.push_back(text);
        }
    }
    const auto read = testing::JavaZxingRead(pictures, "RSS_EXPANDED", true);
    for (std::size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(read[i], expected[i]) << i;
}

}  // namespace
}  // namespace kestrova
