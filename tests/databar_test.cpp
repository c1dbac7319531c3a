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

std::optional<std::string> Zxing(const Bitmap& picture, bool pure) {
    ZXing::DecodeHints hints;
    hints.setIsPure(pure);
    return testing::DecodeBytes(picture, ZXing::BarcodeFormat::DataBar, hints);
}

std::string Zbar(const Bitmap& picture) {
    const std::vector<std::string> found = testing::ZbarDecode(picture, {zbar::ZBAR_DATABAR});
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

}  // namespace
}  // namespace kestrova
