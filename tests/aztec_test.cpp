// Aztec Code: every layer count, compact and full, read back by ZXing-cpp;
// each character mode, the switches between them and binary data; error
// correction shares; runes; and the fewest bits against an exhaustive
// search of every latch and shift.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/decode.h"
#include "service/label.h"
#include "symbologies/matrix/aztec.h"

namespace kestrova {
namespace {

// Tests that draw share one LabelState per test, held on the heap. Grid and Ws hand out references
// into it, so what they show belongs to the latest Draw; a value needed across two draws must be
// copied first, as the share test does with its column count.
class AztecTest : public ::testing::Test {
protected:
    AztecTest() { InitLabel(*label_); }

    // Starts from a fresh label each time, so no option or grid of an earlier draw carries into
    // the next within a loop. The defaults set no form, layer count or share; the messages in
    // Refusals show that an empty share means 23%.
    EncodeReport Draw(const std::string& text, const std::string& form = "", int layers = 0, const std::string& share = "",
                      const char* name = "aztec") {
        InitLabel(*label_);
        EXPECT_TRUE(ChooseSymbology(*label_, name));
        label_->Text = text;
        label_->Options.Size = form;
        label_->Options.Layers = layers;
        label_->Options.EcLevel = share;
        return EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2);
    }
    const ModuleGrid& Grid() const { return label_->Grid; }
    const Workspace& Ws() const { return label_->Workspace; }

    std::unique_ptr<LabelState> label_ = std::make_unique<LabelState>();
};

// An empty optional compares unequal to every string, so EXPECT_EQ against the text also fails
// when the result holds no text.
std::optional<std::string> Zxing(const Bitmap& picture) { return testing::DecodeBytes(picture, ZXing::BarcodeFormat::Aztec); }

TEST(AztecTables, SizesAndCapacitiesAreTheStandards) {
    const struct {
        bool Compact;
        // The rows straddle changes of word width: 22 layers still use 10-bit words and 23 use 12.
        // Bits are (88 + 16L)L for compact and (112 + 16L)L for full symbols, so compact 2 gives
        // 120 * 2 = 240.
        int Layers, Side, Bits, WordBits;
    } cases[] = {{true, 1, 15, 104, 6},      {true, 2, 19, 240, 6},      {true, 4, 27, 608, 8},  {false, 1, 19, 128, 6},
                 {false, 4, 31, 704, 8},      {false, 9, 53, 2304, 10},   {false, 22, 109, 10208, 10},
                 {false, 23, 113, 11040, 12}, {false, 32, 151, 19968, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Layers) + (c.Compact ? " compact" : " full"));
        EXPECT_EQ(aztec::SymbolSide(c.Compact, c.Layers), c.Side);
        EXPECT_EQ(aztec::LayerBits(c.Compact, c.Layers), c.Bits);
        EXPECT_EQ(aztec::WordBits(c.Layers), c.WordBits);
    }
}

TEST(AztecTables, BitStuffingBreaksRunsOfAlikeBits) {
    // 000000 and 111111 in six-bit words take the opposite last bit.
    const std::vector<bool> zeros(12, false), ones(12, true);
    // The last word is filled with ones.
    EXPECT_EQ(aztec::StuffedWords(zeros, 6), (std::vector<int>{0b000001, 0b000001, 0b001111}));
    // Here the last two ones plus the filling would make 111111, so the rule applies after filling
    // too and the last bit turns to 0.
    EXPECT_EQ(aztec::StuffedWords(ones, 6), (std::vector<int>{0b111110, 0b111110, 0b111110}));
    // Six unlike bits fill one word exactly: nothing is stuffed and no word of mere filling
    // follows.
    const std::vector<bool> mixed = {true, false, true, false, true, false};
    EXPECT_EQ(aztec::StuffedWords(mixed, 6), (std::vector<int>{0b101010}));
}

TEST_F(AztecTest, EveryLayerCountCompactAndFullReadsBack) {
    for (const bool compact : {true, false}) {
        for (int layers = 1; layers <= (compact ? aztec::MaxCompactLayers : aztec::MaxFullLayers); ++layers) {
            SCOPED_TRACE(std::to_string(layers) + (compact ? " compact" : " full"));
            // About as much as the symbol holds at the default share.
            const int words = aztec::LayerBits(compact, layers) / aztec::WordBits(layers);
            // The check share is rounded up and 3 words are added. Compact with 1 layer has 104 /
            // 6 = 17 words, of which 4 + 3 are check words, leaving 10 for data.
            const int dataWords = words - (words * 23 + 99) / 100 - 3;
            // Capitals cost 5 bits each in the starting mode, with no latch. Ten 6-bit words would
            // hold 12 of them; taking off 8 leaves 4 and keeps room for stuffed bits.
            const int characters = std::max(1, dataWords * aztec::WordBits(layers) / 5 - 8);
            std::string text;
            for (int i = 0; i < characters; ++i) text += static_cast<char>('A' + i % 26);
            const EncodeReport report = Draw(text, compact ? "compact" : "full", layers);
            // Must be an ASSERT, as the lines below dereference the report's picture.
            ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText << " for " << characters;
            EXPECT_EQ(Grid().Columns, aztec::SymbolSide(compact, layers));
            EXPECT_EQ(Zxing(*report.Picture), text);
        }
    }
}

TEST_F(AztecTest, EachModeTheSwitchesAndBinaryDataReadBack) {
    std::string bytes;
    // Appending char by char keeps the zero byte inside the string, where a C string literal would
    // end at it.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    // The last text has a run of 40 bytes of 0x80, past the 31 that the short binary length can
    // count, so it needs the long form.
    const std::string texts[] = {
        "UPPER CASE LETTERS", "lower case letters", "mixed \x01\x1b@\\^_`|~\x7f", "punctuation!\"#$%&'()*+,-./:;<=>?[]{}",
        "1234567890, 1234.5", "Boarding pass: LH 400 FRA-JFK, seat 17A, gate B44.\r\n",
        "aBcDeFgHiJ 12aB. x, y: z", bytes, "\xff\xfe\xfd binary then TEXT", std::string("A").append(40, '\x80').append("B"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 30));
        const EncodeReport report = Draw(text);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(Zxing(*report.Picture), text);
    }
}

TEST_F(AztecTest, ATextNotAllAsciiIsItsUtf8BytesBehindTheEci) {
    const std::string text = "Zoë 日本 №5";
    const EncodeReport report = Draw(text);
    ASSERT_TRUE(report.TextEncoded());
    EXPECT_EQ(Zxing(*report.Picture), text);
}

TEST_F(AztecTest, AGreaterShareTakesMoreLayers) {
    const std::string text = "KESTROVA AZTEC ERROR CORRECTION SHARE";
    int previous = 0;
    for (const std::string share : {"5", "23", "50", "95"}) {
        SCOPED_TRACE(share);
        const EncodeReport report = Draw(text, "", 0, share);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        // Not strictly greater, because two shares may fit the same symbol size.
        EXPECT_GE(Grid().Columns, previous);
        previous = Grid().Columns;
        EXPECT_EQ(Zxing(*report.Picture), text);
    }
}

// The check codewords are the share of the symbol's codewords and 3 more,
// in the smallest symbol that has that many beside the data.
TEST_F(AztecTest, TheShareIsOfTheSymbolsCodewords) {
    const std::string texts[] = {"A", "KESTROVA", "Kestrova boarding pass LH 400 FRA-JFK 17A",
                                 std::string(300, 'x'), std::string(1200, '7')};
    for (const std::string& text : texts) {
        for (const int share : {5, 23, 50, 80}) {
            SCOPED_TRACE(::testing::Message() << text.substr(0, 20) << " at " << share);
            const std::vector<bool> bits = aztec::HighLevelBits(text, false);
            int side = 0;
            // Works out the expected size independently of the encoder's own choice: compact 1 to
            // 4, then full from 4 layers up. Smaller full symbols gain nothing: full 1 is 19
            // modules a side like compact 2, but holds 128 bits against 240.
            for (int i = 0; i < aztec::MaxCompactLayers + aztec::MaxFullLayers - 3 && side == 0; ++i) {
                const bool compact = i < aztec::MaxCompactLayers;
                const int layers = compact ? i + 1 : i - aztec::MaxCompactLayers + 4;
                const int total = aztec::LayerBits(compact, layers) / aztec::WordBits(layers);
                // The bits are stuffed anew for each candidate, since the word width changes with
                // the layers and with it the number of words.
                const int data = static_cast<int>(aztec::StuffedWords(bits, aztec::WordBits(layers)).size());
                // "A" fills one word. In compact 1, with 17 words, a share of 50 asks for 9 + 3 =
                // 12 check words and fits in the 16 left; a share of 80 asks for 14 + 3 = 17 and
                // moves on to compact 2. The limit of 64 is what the compact mode message can
                // count in its 6 bits.
                if (total - data >= (total * share + 99) / 100 + 3 && (!compact || data <= 64)) {
                    side = aztec::SymbolSide(compact, layers);
                }
            }
            const EncodeReport report = Draw(text, "", 0, std::to_string(share));
            // No size was enough, so a refusal is the right outcome. The 1200 sevens at 80% get
            // here: they take 401 of the 1664 words of 32 layers, leaving 1263 where 1335 check
            // words are wanted.
            if (side == 0) {
                EXPECT_FALSE(report.TextEncoded());
                continue;
            }
            ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
            EXPECT_EQ(Grid().Columns, side);
            EXPECT_EQ(Zxing(*report.Picture), text);
        }
    }
}

TEST_F(AztecTest, Refusals) {
    const struct {
        std::string Text, Form;
        int Layers;
        std::string Share, Message;
    } cases[] = {
        {"", "", 0, "", "error: no input data"},
        {"A", "", 0, "4", "error: Aztec's ec-level is a share of 5 to 95 (percent)"},
        {"A", "round", 0, "", "error: Aztec's symbol-size is compact or full"},
        {"A", "compact", 5, "", "error: a compact Aztec symbol has 1 to 4 layers"},
        {std::string(200, 'A'), "compact", 0, "", "error: input too long for a compact Aztec symbol of 4 layers at 23%"},
        {std::string(60, 'a'), "", 1, "", "error: input too long for a full-range Aztec symbol of 1 layer at 23%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const EncodeReport report = Draw(c.Text, c.Form, c.Layers, c.Share);
        EXPECT_FALSE(report.TextEncoded());
        EXPECT_EQ(report.Message, c.Message);
        // A refusal must not leave a part of a symbol behind.
        EXPECT_TRUE(Grid().Empty());
    }
}

// GF(16) with x^4 + x + 1, the test's own.
int Gf16Multiply(int a, int b) {
    int product = 0;
    // Doubling a value with its top bit set overflows into bit 4, which 0x13 clears again, so a
    // stays within four bits: 8 times 2 is 16 ^ 0x13 = 3.
    for (; b != 0; b >>= 1, a = (a << 1) ^ ((a & 8) != 0 ? 0x13 : 0)) {
        if ((b & 1) != 0) product ^= a;
    }
    return product & 15;
}

// No reader here knows runes (ZXing-cpp 1.4 predates them): the rune's ring
// is checked instead to hold its value in a Reed-Solomon codeword over
// GF(16), every other bit inverted, in the compact core.
TEST_F(AztecTest, ARuneRingHoldsItsValueInACodeword) {
    for (const int value : {0, 1, 25, 128, 255}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(Draw(std::to_string(value), "", 0, "", "aztec-rune").TextEncoded());
        ASSERT_EQ(Grid().Columns, 11);
        // The ring at distance 5: top left to right, right top to bottom,
        // bottom right to left, left bottom to top, seven modules a side.
        std::vector<bool> bits;
        // Dark takes column, then row. The two modules at either end of each side are left out, as
        // they belong to the orientation marks. The lower and left sides run backwards so that the
        // 28 bits come clockwise.
        for (int i = 0; i < 7; ++i) bits.push_back(Grid().Dark(2 + i, 0));
        for (int i = 0; i < 7; ++i) bits.push_back(Grid().Dark(10, 2 + i));
        for (int i = 0; i < 7; ++i) bits.push_back(Grid().Dark(8 - i, 10));
        for (int i = 0; i < 7; ++i) bits.push_back(Grid().Dark(0, 8 - i));
        // Has to come before the bits are grouped into words, as both the value and the check
        // words are stored inverted this way.
        for (std::size_t i = 0; i < bits.size(); i += 2) bits[i] = !bits[i];
        std::vector<int> words;
        // Seven words of four bits, highest bit first: two for the value, five for checking. The
        // value 25 gives 1 and 9.
        for (std::size_t i = 0; i < 28; i += 4) words.push_back(bits[i] << 3 | bits[i + 1] << 2 | bits[i + 2] << 1 | bits[i + 3]);
        EXPECT_EQ(words[0] << 4 | words[1], value);
        // A codeword of the generator with roots a^1 to a^5 vanishes there.
        int root = 1;
        for (int k = 1; k <= 5; ++k) {
            root = Gf16Multiply(root, 2);
            int sum = 0;
            // Horner's rule with the first word as the highest coefficient; root runs through 2,
            // 4, 8, 3 and 6.
            for (const int word : words) sum = Gf16Multiply(sum, root) ^ word;
            EXPECT_EQ(sum, 0) << "syndrome " << k;
        }
    }
    EXPECT_EQ(Draw("256", "", 0, "", "aztec-rune").Message, "error: an Aztec rune is a number from 0 to 255");
    EXPECT_EQ(Draw("x", "", 0, "", "aztec-rune").Message, "error: an Aztec rune is a number from 0 to 255");
}

// Every sequence of single latches, shifts, characters and binary shifts
// that encodes the text, the test's own reading of the standard's tables:
// the fewest bits of any.
int FewestBitsByExhaustiveSearch(const std::string& text) {
    enum M { U, L, X, P, D };  // X is mixed
    const int width[] = {5, 5, 5, 5, 4};
    // Whether a mode has a code for the single character. Byte 0 is in none of them, so only a
    // binary shift can carry it.
    const auto in = [](int mode, unsigned char c) {
        switch (mode) {
            case U: return c == ' ' || (c >= 'A' && c <= 'Z');
            case L: return c == ' ' || (c >= 'a' && c <= 'z');
            case X: return c == ' ' || (c >= 1 && c <= 13) || (c >= 27 && c <= 31) ||
                           std::string("@\\^_`|~\x7f").find(static_cast<char>(c)) != std::string::npos;
            case P: return c == '\r' || (c != 0 && std::string("!\"#$%&'()*+,-./:;<=>?[]{}").find(static_cast<char>(c)) != std::string::npos);
            default: return c == ' ' || c == ',' || c == '.' || (c >= '0' && c <= '9');
        }
    };
    // Two characters that punctuation mode writes as one 5-bit code.
    const auto pair = [](unsigned char a, unsigned char b) {
        return (a == '\r' && b == '\n') || (b == ' ' && (a == '.' || a == ',' || a == ':'));
    };
    // The single latch codes: to a mode, with the width of the mode read in.
    const std::vector<std::pair<int, int>> latches[] = {
        {{L, 5}, {X, 5}, {D, 5}}, {{X, 5}, {D, 5}}, {{U, 5}, {L, 5}, {P, 5}}, {{U, 5}}, {{U, 4}}};
    int best = 1 << 30;
    const auto n = static_cast<int>(text.size());
    std::function<void(int, int, int, int)> go = [&](int i, int mode, int bits, int latchesInRow) {
        // Bits only ever grow, so a path that has reached the best total cannot beat it. This cut
        // keeps the search finite in practice, and the texts given to it must still be short.
        if (bits >= best) return;
        if (i == n) {
            best = bits;
            return;
        }
        const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if (in(mode, c)) go(i + 1, mode, bits + width[mode], 0);
        if (i + 1 < n && pair(c, static_cast<unsigned char>(text[static_cast<std::size_t>(i + 1)]))) {
            // Outside punctuation mode the pair costs a shift of the current mode's width plus the
            // 5-bit code, 9 bits from digits, and the mode stays as it was.
            go(i + 2, mode, bits + (mode == P ? 5 : width[mode] + 5), 0);
        }
        if (mode != P && in(P, c)) go(i + 1, mode, bits + width[mode] + 5, 0);
        if ((mode == L || mode == D) && in(U, c)) go(i + 1, mode, bits + width[mode] + 5, 0);
        if (mode == U || mode == L || mode == X) {
            // Tries every run length, as a longer run can save a latch: for 0x80 and "a", one run
            // of two costs 5 + 5 + 16 = 26 bits, while a run of one, a latch and the letter cost
            // 28. Punctuation and digit modes have no binary shift and must latch away first.
            for (int k = 1; k <= n - i; ++k) go(i + k, mode, bits + 5 + (k <= 31 ? 5 : 16) + 8 * k, 0);
        }
        // Three latches reach any mode from any other; the longest way is digits, upper, mixed,
        // punctuation. Without the limit, latching back and forth would recurse until the bit
        // total stopped it.
        if (latchesInRow < 3) {
            for (const auto& [to, w] : latches[mode]) go(i, to, bits + w, latchesInRow + 1);
        }
    };
    go(0, U, 0, 0);
    return best;
}

TEST(AztecModes, TheFewestBitsOfAnyLatchesAndShifts) {
    const std::string texts[] = {"Ab", "aBc", "A1b2", "a.b, c", "12:34", "x@y", "A\r\nB", "ab12AB", "\x80" "a", "1.5, 2",
                                 "a!b", "AB cd", "9a9", "~a~"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Compares lengths only, since different sequences can tie for the fewest bits. "Ab" costs
        // 5 for the capital, 5 for the latch and 5 for the letter, 15 in all.
        EXPECT_EQ(static_cast<int>(aztec::HighLevelBits(text, false).size()), FewestBitsByExhaustiveSearch(text));
    }
}

}  // namespace
}  // namespace kestrova
