// Data Matrix ECC 200: every size read back by ZXing-cpp and libdmtx, the
// schemes and their switches, every byte in Base 256, the standard's worked
// example, and the fewest codewords against an independent search.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/dmtx_read.h"
#include "service/label.h"
#include "symbologies/matrix/data_matrix.h"

namespace kestrova {
namespace {

namespace dm = datamatrix;

// Holds one label that Draw refills. Grid() and Ws() are references into it, so they show the
// latest drawing, and a test must look at them before it draws again.
class DataMatrixTest : public ::testing::Test {
protected:
    DataMatrixTest() { InitLabel(*label_); }

    // Starts from a fresh label so that no option survives from the drawing before. Size is
    // written straight into the options without passing through SymbolOption::Store, which is how
    // a size such as "23x23" gets as far as the encoder. The report's Picture is dereferenced in
    // the tests after TextEncoded() has been asserted.
    EncodeReport Draw(const std::string& text, const std::string& size = "", bool eci = true, int scale = 2) {
        InitLabel(*label_);
        EXPECT_TRUE(ChooseSymbology(*label_, "datamatrix"));
        label_->Text = text;
        label_->Options.Size = size;
        label_->Options.Eci = eci;
        return EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, scale);
    }
    const ModuleGrid& Grid() const { return label_->Grid; }
    const Workspace& Ws() const { return label_->Workspace; }

    std::unique_ptr<LabelState> label_ = std::make_unique<LabelState>();
};

std::optional<std::string> Zxing(const Bitmap& picture) {
    return testing::DecodeBytes(picture, ZXing::BarcodeFormat::DataMatrix);
}

// Two digits share one ASCII codeword, so Digits(2 * n) is a text of exactly n codewords; the
// tests use it to fill a symbol to a chosen level.
std::string Digits(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + i % 10);
    return text;
}

std::string SizeName(const dm::SymbolSize& size) { return std::to_string(size.Rows) + "x" + std::to_string(size.Columns); }

TEST(DataMatrixTables, TheSizesAreTheStandards) {
    const auto sizes = dm::Sizes();
    ASSERT_EQ(sizes.size(), 30u);
    // Check is the total over the blocks, not the number for each: 52x52 has 84 in 2 blocks, 42
    // apiece.
    const struct {
        const char* Name;
        int Data, Check, Blocks;
    } expected[] = {{"10x10", 3, 5, 1},     {"26x26", 44, 28, 1},    {"32x32", 62, 36, 1},   {"52x52", 204, 84, 2},
                    {"64x64", 280, 112, 2}, {"104x104", 816, 336, 6}, {"144x144", 1558, 620, 10}, {"8x18", 5, 7, 1},
                    {"16x48", 49, 28, 1}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Name);
        const auto size = std::find_if(sizes.begin(), sizes.end(), [&](const dm::SymbolSize& s) { return SizeName(s) == e.Name; });
        ASSERT_NE(size, sizes.end());
        EXPECT_EQ(size->DataCodewords, e.Data);
        EXPECT_EQ(size->CheckCodewords, e.Check);
        EXPECT_EQ(size->Blocks, e.Blocks);
    }
}

// The standard's worked example: "123456" in a 10 x 10 symbol.
TEST_F(DataMatrixTest, TheWorkedExampleHasTheStandardsCodewords) {
    const std::optional<dm::Encodation> encodation = dm::Encode("123456", 3, true);
    ASSERT_TRUE(encodation);
    // A digit pair is coded as its value plus 130: 12, 34 and 56 become 142, 164 and 186, which
    // fills the three data codewords. The third argument allows an ECI, but an ASCII text gets
    // none.
    EXPECT_EQ(encodation->Codewords, (std::vector<std::uint8_t>{142, 164, 186}));
    EXPECT_EQ(dm::SymbolCodewords(encodation->Codewords, dm::Sizes()[0]),
              (std::vector<std::uint8_t>{142, 164, 186, 114, 25, 5, 88, 102}));

    const EncodeReport report = Draw("123456");
    ASSERT_TRUE(report.TextEncoded());
    ASSERT_EQ(Grid().Columns, 10);
    // The finder: the left column and the bottom row dark; the timing: the
    // top row and the right column alternating.
    for (int i = 0; i < 10; ++i) {
        // Dark takes the column first and the row second. The two patterns have to agree where
        // they meet: column 9 of the top row is light by both rules, and row 9 of the right column
        // is dark by both.
        EXPECT_TRUE(Grid().Dark(0, i));
        EXPECT_TRUE(Grid().Dark(i, 9));
        EXPECT_EQ(Grid().Dark(i, 0), i % 2 == 0);
        EXPECT_EQ(Grid().Dark(9, i), i % 2 == 1);
    }
    EXPECT_EQ(Zxing(*report.Picture), "123456");
    EXPECT_EQ(testing::DmtxRead(*report.Picture), "123456");
}

// Every size with a text that fills it exactly, and with one codeword more
// than the size below holds; 144 x 144 with ZXing-cpp only (see below).
TEST_F(DataMatrixTest, EverySizeHoldsATextThatFillsItAndOneThatNeedsIt) {
    const auto sizes = dm::Sizes();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const dm::SymbolSize& size = sizes[i];
        SCOPED_TRACE(SizeName(size));
        const bool square = size.Square();
        // The capacity of the next smaller size of the same shape. The squares come first and the
        // rectangles start at index 24, whose predecessor is the 144 x 144 square, so it starts
        // from 0 as the first square does. For 26x26 the size below holds 36, and 37 codewords, or
        // 74 digits, are the least that need it.
        const int below = i == 0 || (!square && i == 24) ? 0 : sizes[i - 1].DataCodewords;
        for (const int codewords : {size.DataCodewords, below + 1}) {
            // Digit pairs, a codeword each.
            const std::string text = Digits(2 * codewords);
            // An empty size chooses among the squares, so the rectangles have to be asked for.
            const EncodeReport report = Draw(text, square ? "" : "rectangular");
            ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
            EXPECT_EQ(Grid().Rows, size.Rows);
            EXPECT_EQ(Grid().Columns, size.Columns);
            EXPECT_EQ(Zxing(*report.Picture), text);
            // 144 x 144's check codewords are in the order that ZXing and the
            // scanners agreeing with it read; libdmtx reads the other order.
            if (size.Rows != 144) {
                EXPECT_EQ(testing::DmtxRead(*report.Picture), text);
            }
        }
    }
}

// Texts whose shortest encodation ends as only an exactly filled symbol
// allows (C40 or X12 with the last character in ASCII and no unlatch,
// EDIFACT without one) take the size they fill, chosen or asked for.
TEST_F(DataMatrixTest, ATextThatFillsASizeExactlyTakesIt) {
    // The 28 punctuation characters are all within EDIFACT: one latch and 28 / 4 x 3 = 21
    // codewords make 22, which is what 20x20 holds. An unlatch would push the text into the next
    // size. The same text appears again with its size named, because the shortened ending must
    // also be found when the size is not chosen by the encoder.
    const struct {
        std::string Text, Size;
        int Side;
    } cases[] = {
        {"_[(X?DHYX", "", 14},
        {"3#CXXL%9*", "", 14},
        {">N7_$BS0(8]I4", "", 16},
        {"T9SR-7$C%%7VEI", "", 16},
        {"!\"#$%&()*+,-./:;<=>?!\"#$%&()", "", 20},
        {"!\"#$%&()*+,-./:;<=>?!\"#$%&()", "20x20", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text + " " + c.Size);
        const EncodeReport report = Draw(c.Text, c.Size);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(Grid().Rows, c.Side);
        EXPECT_EQ(Zxing(*report.Picture), c.Text);
        EXPECT_EQ(testing::DmtxRead(*report.Picture), c.Text);
    }
}

TEST_F(DataMatrixTest, TheLargestSizeInterleavesBlocksOfTwoLengths) {
    // 3116 digits are 1558 codewords, the full capacity of 144x144, so no padding is involved.
    const std::string text = Digits(3116);
    const EncodeReport report = Draw(text);
    ASSERT_TRUE(report.TextEncoded());
    ASSERT_EQ(Grid().Columns, 144);
    EXPECT_EQ(Zxing(*report.Picture), text);
    // libdmtx's choice of the check codewords' order, not ours.
    EXPECT_EQ(testing::DmtxRead(*report.Picture), std::nullopt);
    // The first eight blocks take 156 data codewords, the last two 155: each
    // block's check codewords are its own data's.
    std::vector<std::uint8_t> data(1558);
    // The values repeat after 251 positions, and neighbours differ, so codewords that change
    // places or get lost show up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 % 251);
    const std::vector<std::uint8_t> all = dm::SymbolCodewords(data, dm::Sizes()[23]);
    ASSERT_EQ(all.size(), 2178u);
    // The data codewords come first and in their original order, and the 620 check codewords
    // follow. Interleaving therefore shows in the order of the check codewords, which the ZXing
    // read above covers.
    EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), all.begin() + 1558), data);
}

TEST_F(DataMatrixTest, EachSchemeAndTheSwitchesBetweenThemReadBack) {
    // Contains the zero byte too, so this text must travel as a std::string with its length and
    // not as a C string.
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const struct {
        const char* Name;
        std::string Text;
        dm::Scheme Expected;  // the scheme of most of the text
    } cases[] = {
        {"digits", Digits(40), dm::Ascii},
        {"capitals", "KESTROVA DATA MATRIX CODE IN C FORTY", dm::C40},
        {"small letters", "kestrova data matrix code in text", dm::Text},
        {"X12", "A*B>C*D>E*F>G*H>I*J>K*L>M*N>O*P>Q*R>", dm::X12},
        {"EDIFACT", "@@@@^^^^????;;;;[[[[]]]]", dm::Edifact},
        {"bytes", bytes, dm::Base256},
        {"switches", "ABCDEFGHIJ0123456789abcdefghijk*>*>*>*>@^@^@^@^\x80\x81\x82\x83\x84\x85", dm::Ascii},
        {"punctuation", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", dm::Ascii},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // SchemeOf has an entry for each character of the text, so counting the entries equal to
        // Expected tells how much of the text went into that scheme.
        const std::optional<dm::Encodation> encodation = dm::Encode(c.Text, 1558, false);
        ASSERT_TRUE(encodation);
        const auto count = std::count(encodation->SchemeOf.begin(), encodation->SchemeOf.end(), c.Expected);
        // These two texts are there for changes of scheme and have no dominant one, so their
        // Expected value is not checked; reading back is their test.
        if (std::string(c.Name) != "switches" && std::string(c.Name) != "punctuation") {
            EXPECT_GE(2 * count, static_cast<long>(c.Text.size())) << "at least half in scheme " << c.Expected;
        }
        // The ECI is turned off so that bytes from 128 up are drawn as they are, without a
        // designator in front of them.
        const EncodeReport report = Draw(c.Text, "", false);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(Zxing(*report.Picture), c.Text);
        EXPECT_EQ(testing::DmtxRead(*report.Picture), c.Text);
    }
}

TEST_F(DataMatrixTest, ATextNotAllAsciiIsItsUtf8BytesBehindTheEci) {
    const std::string text = "Zoë 日本 №5";
    const EncodeReport report = Draw(text);
    ASSERT_TRUE(report.TextEncoded());
    // 241 is the codeword that announces an ECI. It comes first, so that a reader knows the
    // character set before the data begins.
    EXPECT_EQ(dm::Encode(text, 1558, true)->Codewords[0], 241);
    EXPECT_EQ(Zxing(*report.Picture), text);
    // libdmtx 0.7 passes the designator on as the byte 26 before the data.
    EXPECT_EQ(testing::DmtxRead(*report.Picture), "\x1A" + text);
    EXPECT_NE(dm::Encode(text, 1558, false)->Codewords[0], 241);
}

TEST_F(DataMatrixTest, RectangularSizesWhenAllowedAndNamedSizes) {
    EXPECT_TRUE(Draw("ABCDEFGHIJKL", "rectangular").TextEncoded());
    EXPECT_FALSE(Grid().Rows == Grid().Columns);
    const struct {
        std::string Size;
        int Rows, Columns;
    } cases[] = {{"rectangular", 8, 18}, {"any", 10, 10}, {"", 10, 10}, {"square", 10, 10}, {"24x24", 24, 24},
                 {"16x48", 16, 48}, {"8X32", 8, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Size);
        SymbolOptions options;
        const SymbolOption* size = FindSymbolOption("symbol-size");
        ASSERT_NE(size, nullptr);
        // Store returns nullptr when it accepts a value and a message otherwise. The empty case
        // skips it and so tests the default. "8X32" checks that a capital X is taken as well, and
        // rows come before columns.
        if (!c.Size.empty()) {
            ASSERT_EQ(size->Store(options, c.Size), nullptr);
        }
        const EncodeReport report = Draw("A1", options.Size);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(Grid().Rows, c.Rows);
        EXPECT_EQ(Grid().Columns, c.Columns);
        EXPECT_EQ(Zxing(*report.Picture), "A1");
    }
}

TEST_F(DataMatrixTest, RefusesWhatNoSizeHolds) {
    // The limits follow from the capacity. 24x24 has 36 data codewords: 72 digits in pairs, or 34
    // bytes after one latch and one length codeword; 73 digits need 37. For 144x144 the length
    // takes two codewords, so 1558 leaves 1555 bytes.
    const struct {
        std::string Text, Size, Message;
    } cases[] = {
        {"", "", "error: no input data"},
        {Digits(3117), "", "error: input too long: Data Matrix 144x144 holds 3116 digits or 1555 bytes"},
        {Digits(73), "24x24", "error: input too long: Data Matrix 24x24 holds 72 digits or 34 bytes"},
        {"A", "23x23", "error: Data Matrix's symbol-size is RxC, square, rectangular or any"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const EncodeReport report = Draw(c.Text, c.Size);
        EXPECT_FALSE(report.TextEncoded());
        EXPECT_EQ(report.Message, c.Message);
        // A refused text must not leave a grid behind that a caller could draw.
        EXPECT_TRUE(Grid().Empty());
    }
    // Draw has no parameter for the error correction level, so the label is set up by hand, this
    // time under the short name "dm".
    InitLabel(*label_);
    ChooseSymbology(*label_, "dm");
    label_->Text = "A";
    label_->Options.EcLevel = "H";
    EXPECT_EQ(EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn).Message, "error: Data Matrix has no ec-level");
}

// The test's own count of the codewords that one choice of a scheme for
// each character takes, or -1 where the schemes cannot take it so: runs of
// one scheme, each behind its latch, and all but the last closed.
int CodewordsOf(const std::string& text, const std::vector<dm::Scheme>& schemes) {
    // Counts the C40 or Text values of one character: 1 from the basic set, 2 with a shift, and 2
    // more for the upper shift from 128 on. Byte 0xE9 becomes 'i' after the upper shift, so it
    // takes 3 values in Text and 4 in C40.
    const auto tripletValues = [](unsigned char c, bool text) {
        int values = 0;
        if (c >= 128) {
            values = 2;
            c = static_cast<unsigned char>(c - 128);
        }
        const bool basic = c == ' ' || (c >= '0' && c <= '9') || (text ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z'));
        return values + (basic ? 1 : 2);
    };
    const auto x12 = [](unsigned char c) {
        return c == '\r' || c == '*' || c == '>' || c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    };
    int total = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = start;
        while (end < text.size() && schemes[end] == schemes[start]) ++end;
        // The last run needs no unlatch in C40, Text and X12, and the rules for leftover values
        // depend on it as well.
        const bool last = end == text.size();
        const std::string run = text.substr(start, end - start);
        switch (schemes[start]) {
            case dm::Ascii:
                for (std::size_t i = 0; i < run.size(); ++i) {
                    const auto c = static_cast<unsigned char>(run[i]);
                    // A pair has to lie inside the run: the second digit is looked up in run, not
                    // in text, because the character after the run belongs to another scheme.
                    if (i + 1 < run.size() && std::isdigit(c) && std::isdigit(static_cast<unsigned char>(run[i + 1]))) {
                        ++total;
                        ++i;
                    } else {
                        total += c >= 128 ? 2 : 1;
                    }
                }
                break;
            case dm::C40:
            case dm::Text: {
                int values = 0;
                for (const char c : run) values += tripletValues(static_cast<unsigned char>(c), schemes[start] == dm::Text);
                // Three values pack into two codewords. Two left over can be padded at the end of
                // the text, but nowhere else, and a single one cannot be taken. The search then
                // finds its answer in another split, such as the last character in ASCII.
                if (values % 3 == 1 || (values % 3 == 2 && !last)) return -1;
                // A latch, two codewords per triplet, and an unlatch if more text follows. "ABC"
                // costs 3 at the end of the text and 4 before another run.
                total += 1 + 2 * ((values + 2) / 3) + (last ? 0 : 1);
                break;
            }
            case dm::X12:
                for (const char c : run) {
                    if (!x12(static_cast<unsigned char>(c))) return -1;
                }
                if (run.size() % 3 != 0) return -1;
                total += 1 + 2 * static_cast<int>(run.size() / 3) + (last ? 0 : 1);
                break;
            case dm::Edifact: {
                for (const char c : run) {
                    // Bytes from 128 up fail here whether char is signed or not: they are either
                    // negative or above 94.
                    if (c < 32 || c > 94) return -1;
                }
                // The codewords that the leftover characters take together with the 6-bit unlatch,
                // by the number left over: 6, 12, 18 and 24 bits round up to 1, 2, 3 and 3 bytes.
                // It is counted in the last run too, since this count knows no symbol size.
                // "@^?@^?@" in one run costs 1 + 3 + 3 = 7.
                static const int close[] = {1, 2, 3, 3};
                total += 1 + 3 * static_cast<int>(run.size() / 4) + close[run.size() % 4];
                break;
            }
            case dm::Base256:
                // A latch, the length field and the bytes. The length says where the run ends, so
                // no unlatch is added. From 250 bytes on the length takes two codewords.
                total += 1 + (run.size() < 250 ? 1 : 2) + static_cast<int>(run.size());
                break;
        }
        start = end;
    }
    return total;
}

// Tries each of the 6 schemes for each character, 6 to the power of the length: 279936 choices for
// seven characters. Keep the texts short, since one more character makes it six times slower.
int FewestByExhaustiveSearch(const std::string& text) {
    std::vector<dm::Scheme> schemes(text.size());
    // Larger than any real count. It is always replaced, because ASCII takes every byte and so at
    // least one choice is valid.
    int best = 1 << 30;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(std::size_t)> choose = [&](std::size_t i) {
        if (i == text.size()) {
            const int codewords = CodewordsOf(text, schemes);
            if (codewords >= 0) best = std::min(best, codewords);
            return;
        }
        for (const dm::Scheme scheme : {dm::Ascii, dm::C40, dm::Text, dm::X12, dm::Edifact, dm::Base256}) {
            schemes[i] = scheme;
            choose(i + 1);
        }
    };
    choose(0);
    return best;
}

TEST(DataMatrixSchemes, TheFewestCodewordsOfAnyChoiceOfSchemes) {
    // The literal is split after \x81 because the A and B that follow would otherwise be read as
    // more hex digits of the escape.
    const std::string texts[] = {
        "AB12ab", "ABCDEFG", "abcdefg", "A*B>C*D", "1234567", "@^?@^?@", "aA1!bB2", "\x80\x81" "AB", "ABC\r*>",
        "12a34b5", "ABCDEF1", "abcDEF", "A1B2C3", "@@@@1", "\xE9\xE9\xE9\xE9\xE9", "7", "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The empty text is passed over: the search would give 0 for it, and drawing it is refused
        // as "no input data" in any case.
        if (text.empty()) continue;
        EXPECT_EQ(dm::FewestCodewords(text, false), FewestByExhaustiveSearch(text));
    }
}

}  // namespace
}  // namespace kestrova
