// PDF417 and compact PDF417: every level, column counts, each compaction and
// the switches between them, bytes 0-255, the capacity edge and Macro PDF417
// segments, read back by ZXing-cpp; the codeword patterns against the table's
// own rules; the fewest codewords against a search of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/label.h"
#include "symbologies/matrix/pdf417.h"
#include "tests/support/decode.h"
#include "tests/support/java_zxing.h"

namespace kestrova {
namespace {

// One label serves a whole test. Draw sets it up afresh and then fills in its arguments, so an
// option that Draw has no parameter for must be set by the test itself between InitLabel and
// EncodeLabel.
class Pdf417Test : public ::testing::Test {
protected:
    // An empty level and zero columns or rows leave the choice to the encoder. A name that is not
    // found is reported, but drawing still goes on.
    EncodeReport Draw(const std::string& text, const std::string& level = "", int columns = 0, int rows = 0,
                      const char* name = "pdf417") {
        InitLabel(*label_);
        EXPECT_TRUE(ChooseSymbology(*label_, name));
        label_->Text = text;
        label_->Options.EcLevel = level;
        label_->Options.Columns = columns;
        label_->Options.Rows = rows;
        return EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2);
    }
    // These refer to the label's live state, so they describe the latest Draw and not an earlier
    // report.
    const ModuleGrid& Grid() const { return label_->Grid; }
    const Workspace& Ws() const { return label_->Workspace; }
    SymbolOptions& Options() { return label_->Options; }

    std::unique_ptr<LabelState> label_ = std::make_unique<LabelState>();
};

// For tests that need more than the bytes: the text after its ECI, the level or the segment
// fields. The view borrows the bitmap's pixels, and as no row stride is given the rows must lie
// end to end at four bytes a pixel.
ZXing::Result Read(const Bitmap& picture) {
    ZXing::ImageView view(reinterpret_cast<const std::uint8_t*>(picture.Row(0)), picture.Width(), picture.Height(),
                          ZXing::ImageFormat::RGBX);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::PDF417);
    hints.setTryHarder(true);
    return ZXing::ReadBarcode(view, hints);
}

// A symbol that is not read gives no value, which compares unequal to any string, so the caller's
// EXPECT_EQ fails without a check of its own.
std::optional<std::string> Zxing(const Bitmap& picture) {
    return testing::DecodeBytes(picture, ZXing::BarcodeFormat::PDF417);
}

// A search of the fewest codewords written apart from the encoder's: one
// character at a time, byte compaction as a count of bytes since the last
// group of six and numeric compaction as a count of digits in its group.
class CodewordSearch {
public:
    explicit CodewordSearch(const std::string& text) : text_(text) {}

    // Text compaction packs two values into a codeword, hence the count in halves. A symbol starts
    // in the alpha submode with nothing pending, and Cost pays for the padding of an odd end, so
    // the division is exact.
    int Fewest() { return (Cost(0, State{Text, 0, 0}) + 1) / 2; }

private:
    enum Mode { Text, Bytes, Digits };
    struct State {
        Mode In;
        // The submode and the parity share one number: lower with an odd count of values is 1 * 2
        // + 1 = 3.
        int Sub;  // text: submode (0 alpha, 1 lower, 2 mixed, 3 punct) * 2 + values odd; bytes: run mod 6; digits: in
                  // group
        int Pending;  // text only: 0
        // The ordering is what lets a State be part of the key of memo_.
        auto operator<=>(const State&) const = default;
    };

    // Callers look at the sign alone: 0 or more means that the submode has the character, -1 that
    // it needs a latch, a shift or another compaction. A space belongs to every submode but punct.
    static int Value(int submode, unsigned char c) {
        static const std::string mixed = "0123456789&\r\t,:#-.$/+%*=^";
        static const std::string punct = ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'";
        if (c == ' ' && submode != 3) return 26;
        switch (submode) {
            case 0:
                return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
            case 1:
                return c >= 'a' && c <= 'z' ? c - 'a' : -1;
            case 2:
                return mixed.find(static_cast<char>(c)) != std::string::npos ? 0 : -1;
            default:
                return punct.find(static_cast<char>(c)) != std::string::npos ? 0 : -1;
        }
    }

    // Costs in halves of a codeword.
    int Cost(std::size_t at, State state) {
        // An odd count of text values leaves half a codeword open, which padding fills at the cost
        // of one more half. The other two compactions end on whole codewords.
        if (at == text_.size()) return state.In == Text ? state.Sub % 2 : 0;
        const auto key = std::make_pair(at, state);
        // Many paths reach the same place in the same state. Without the memo the search would
        // grow exponentially with the length of the text.
        if (const auto found = memo_.find(key); found != memo_.end()) return found->second;
        const auto c = static_cast<unsigned char>(text_[at]);
        // Half of the maximum leaves room for adding a cost without overflow.
        int best = std::numeric_limits<int>::max() / 2;
        const auto offer = [&](int cost, State next, std::size_t to) { best = std::min(best, cost + Cost(to, next)); };
        // Into byte or numeric compaction from wherever we are (the text padded).
        const int pad = state.In == Text ? state.Sub % 2 : 0;
        // A latch and the first byte are a codeword each, so 2 + 2 halves. The run starts at 1
        // because that byte is already paid.
        if (state.In != Bytes) offer(pad + 2 + 2, State{Bytes, 1, 0}, at + 1);
        if (c >= '0' && c <= '9' && state.In != Digits) offer(pad + 2 + 2, State{Digits, 1, 0}, at + 1);
        // Six bytes make five codewords, so the sixth of a group is free: 2 + 2 + 2 + 2 + 2 + 0 is
        // 10 halves. A group left unfinished costs a codeword for each byte.
        if (state.In == Bytes) offer(state.Sub == 5 ? 0 : 2, State{Bytes, (state.Sub + 1) % 6, 0}, at + 1);
        if (state.In == Digits && c >= '0' && c <= '9') {
            const int n = state.Sub + 1;
            // A group of n digits takes n / 3 + 1 codewords, so a new one is due at the first
            // digit and at each multiple of three: 13 digits take 5 and a full group of 44 takes
            // 15. The 45th digit opens a new group.
            offer(n > 44 ? 2 : (n % 3 == 0 ? 2 : 0), State{Digits, n > 44 ? 1 : n, 0}, at + 1);
        }
        if (state.In != Text) {
            // The latch back to text takes no character and lands in alpha. The search still ends,
            // because every step out of a text state moves on by one character.
            offer(2, State{Text, 0, 0}, at);
        } else {
            const int submode = state.Sub / 2, odd = state.Sub % 2;
            // Latches as a table of value counts.
            static const int latch[4][4] = {{0, 1, 1, 2}, {2, 0, 1, 2}, {1, 1, 0, 1}, {1, 2, 2, 0}};
            for (int to = 0; to < 4; ++to) {
                if (Value(to, c) < 0) continue;
                // The latches plus one value for the character itself: a lower-case letter from
                // alpha takes 1 + 1 = 2 values, and punctuation from alpha 2 + 1 = 3, since the
                // way there leads through mixed.
                const int values = latch[submode][to] + 1;
                offer(values, State{Text, to * 2 + (odd + values) % 2, 0}, at + 1);
            }
            // A shift holds for one character, so the submode stays, and its two values leave the
            // parity as it was. Punct can be shifted to from each of the other submodes, alpha
            // from lower alone.
            if ((submode != 3 && Value(3, c) >= 0) || (submode == 1 && Value(0, c) >= 0)) {
                offer(2, state, at + 1);
            }
            // A single byte inside text: the byte shift and the byte are two codewords, after
            // padding if a half is open. The submode survives, except that the padding value is
            // itself a latch to alpha when it stands in punct.
            offer(odd + 4, State{Text, (submode == 3 && odd ? 0 : submode) * 2, 0}, at + 1);
        }
        memo_[key] = best;
        return best;
    }

    std::string text_;
    std::map<std::pair<std::size_t, State>, int> memo_;
};

TEST(Pdf417Tables, EveryPatternKeepsTheClusterRuleAndIsItsOwn) {
    for (const int cluster : {0, 3, 6}) {
        std::vector<int> seen;
        for (int value = 0; value < 929; ++value) {
            // A pattern is 17 modules in the low 17 bits, the leftmost module highest. Comparing
            // the shifted value with 1 also shows that no bit above them is set.
            const int bits = pdf417::CodewordPattern(cluster, value);
            // Bar first, space last, four bars and four spaces.
            ASSERT_EQ(bits >> 16, 1) << cluster << " " << value;
            ASSERT_EQ(bits & 1, 0) << cluster << " " << value;
            std::vector<int> widths;
            for (int b = 16, run = 0; b >= 0; --b) {
                ++run;
                // A run ends where the next bit differs or where the bits end. As the first run is
                // a bar, the even entries of widths are bars and the odd ones spaces.
                if (b == 0 || ((bits >> b) & 1) != ((bits >> (b - 1)) & 1)) {
                    widths.push_back(run);
                    run = 0;
                }
            }
            ASSERT_EQ(widths.size(), 8u);
            // The rule uses the bars alone: widths of 5, 1, 1 and 2 give 5 - 1 + 1 - 2 = 3, a
            // pattern of cluster 3. The added 9 keeps a negative sum out of the remainder.
            EXPECT_EQ((widths[0] - widths[2] + widths[4] - widths[6] + 9) % 9, cluster);
            seen.push_back(bits);
        }
        // Sorting brings equal patterns side by side, which is where adjacent_find looks for them.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    }
}

TEST(Pdf417Tables, CheckCodewordsOfTheStandardsExample) {
    // Level 0's generator is x^2 - 12x + 27: the check codewords make the
    // polynomial vanish at 3 and 9.
    for (int level = 0; level <= 8; ++level) {
        const std::vector<int> data = {5, 453, 178, 121, 239};
        std::vector<int> all = data;
        const std::vector<int> check = pdf417::CheckCodewords(data, level);
        // The count doubles with each level, from 2 at level 0 to 512 at level 8.
        ASSERT_EQ(check.size(), static_cast<std::size_t>(2 << level));
        all.insert(all.end(), check.begin(), check.end());
        int root = 1;
        for (int i = 1; i <= (2 << level); ++i) {
            root = root * 3 % 929;
            long long value = 0;
            // Horner's rule modulo 929, with the first data codeword as the highest power and the
            // check codewords last. A wrong check codeword or a wrong order leaves a remainder at
            // some root.
            for (const int c : all) value = (value * root + c) % 929;
            EXPECT_EQ(value, 0) << "level " << level << " root 3^" << i;
        }
    }
}

// The grid as a picture of two pixels a module and a quiet zone of two.
Bitmap Picture(const ModuleGrid& grid) {
    const int unit = 2, quiet = 2;
    Bitmap picture((grid.Columns + 2 * quiet) * unit, (grid.Rows * grid.RowHeight + 2 * quiet) * unit,
                   MakeColour(255, 255, 255));
    for (int y = 0; y < grid.Rows * grid.RowHeight * unit; ++y) {
        for (int x = 0; x < grid.Columns * unit; ++x) {
            // Pixels go back to modules first and to grid rows second: with a RowHeight of 3,
            // pixel row 7 is module row 3 and so grid row 1.
            if (grid.Dark(x / unit, y / unit / grid.RowHeight)) picture.SetPixel(x + quiet * unit, y + quiet * unit, 0);
        }
    }
    return picture;
}

// Every codeword value below 900 of every cluster read by a decoder: byte
// compaction symbols at level 0, whose groups of five carry any value after
// their first, each value three times in its cluster's rows, so that one
// wrong pattern is past what the check codewords correct.
TEST(Pdf417Tables, EveryDataValueOfEveryClusterIsRead) {
    // Two of the 900 places are the check codewords of level 0, which leaves 898 slots for the
    // length descriptor, the latch, the groups and the padding.
    constexpr int columns = 30, rows = 30, level = 0, slots = columns * rows - 2;
    std::array<int, 3> next = {0, 0, 0};  // the next value to place, by cluster
    int symbols = 0;
    while (*std::min_element(next.begin(), next.end()) < 900) {
        // Bounds the loop, which would not end if some cluster stopped making progress.
        ASSERT_LT(++symbols, 40);
        // Which slots are free (a group's second to fifth codeword) in
        // each cluster, and so how many values fit three times.
        const auto free = [](int i) { return i >= 2 && (i - 2) % 5 != 0 && i < 2 + (slots - 2) / 5 * 5; };
        std::array<int, 3> room = {0, 0, 0};
        for (int i = 0; i < slots; ++i) {
            // The row number modulo 3 picks the cluster: 0, 1 and 2 here stand for clusters 0, 3
            // and 6.
            if (free(i)) ++room[i / columns % 3];
        }
        std::array<int, 3> placed = {0, 0, 0};
        std::vector<int> codewords(static_cast<std::size_t>(slots), 0);
        codewords[0] = slots;
        codewords[1] = 924;
        for (int i = 2; i < slots; ++i) {
            const int cluster = i / columns % 3;
            if (i >= 2 + (slots - 2) / 5 * 5) {
                codewords[i] = 900;
            } else if (!free(i)) {
                // The first codeword must stay below 429: 429 * 900^4 is just under 2^48, so such
                // a group fits its six bytes, while a first codeword of 429 can pass them.
                codewords[i] = (i / 5) % 429;
            } else if (placed[cluster] < room[cluster] / 3 * 3) {
                // Placements 0 to 2 take the value at next, 3 to 5 the one after it. A cluster
                // that is done before the others repeats 899, so that no value from 900 up gets
                // into a group.
                codewords[i] = std::min(899, next[cluster] + placed[cluster] / 3);
                ++placed[cluster];
            }
        }
        // Placed in threes along the cluster's rows: value, value, value.
        std::array<int, 3> seen = {0, 0, 0};
        for (int i = 2; i < slots; ++i) {
            const int cluster = i / columns % 3;
            if (free(i) && seen[cluster] < placed[cluster]) {
                codewords[i] = std::min(899, next[cluster] + seen[cluster]++ / 3);
            }
        }
        std::string bytes;
        // The bytes that the decoder should give: each group of five is a number in base 900,
        // written out as six bytes from the highest down.
        for (int i = 2; i + 5 <= 2 + (slots - 2) / 5 * 5; i += 5) {
            std::uint64_t value = 0;
            for (int j = 0; j < 5; ++j) value = value * 900 + static_cast<std::uint64_t>(codewords[i + j]);
            for (int j = 5; j >= 0; --j) bytes += static_cast<char>(value >> (8 * j) & 0xFF);
        }
        const std::vector<int> check = pdf417::CheckCodewords(codewords, level);
        codewords.insert(codewords.end(), check.begin(), check.end());
        ModuleGrid grid;
        pdf417::DrawSymbol(codewords, columns, rows, level, false, 3, grid);
        EXPECT_EQ(Zxing(Picture(grid)), bytes)
            << "symbol " << symbols << " from values " << next[0] << ", " << next[1] << ", " << next[2];
        // Each cluster moves on by the values it placed, a third of its slots, so the three need
        // not keep step with each other.
        for (int cluster = 0; cluster < 3; ++cluster) next[cluster] += placed[cluster] / 3;
    }
}

// The values 900 to 928, which data never takes, read by a decoder in every
// cluster: a small byte-compaction symbol at level 0 whose two free data
// codewords are solved for (the check codewords are linear modulo 929) so
// that both check codewords, in the last row, take the value. Two wrong
// patterns are past the one error that two check codewords correct.
TEST(Pdf417Tables, EveryValueAboveTheDataIsReadAsACheckCodeword) {
    const auto power = [](long long base, int exponent) {
        long long result = 1;
        for (; exponent > 0; --exponent) result = result * base % 929;
        return result;
    };
    // Three to five rows make the last row the third, fourth or fifth, so the check codewords fall
    // in each of the three clusters in turn.
    for (int rows = 3; rows <= 5; ++rows) {
        const int columns = 3, slots = columns * rows - 2;
        for (int value = 900; value <= 928; ++value) {
            SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(value));
            bool drawn = false;
            // Each attempt changes the fixed codewords of the group, and with them the solution,
            // until both unknowns come out below 900.
            for (int attempt = 0; attempt < 50 && !drawn; ++attempt) {
                // The length descriptor, a byte latch, one group of five, padding.
                std::vector<int> data(static_cast<std::size_t>(slots), 900);
                data[0] = slots;
                data[1] = 924;
                data[2] = (attempt * 37 + value) % 429;
                data[3] = (attempt * 101 + 7) % 900;
                data[4] = (attempt * 53 + 11) % 900;
                data[5] = data[6] = 0;
                // The check codewords with both unknowns at 0. Setting one unknown to 1 and
                // subtracting this base gives what one unit of it adds to each check codeword.
                const std::vector<int> base = pdf417::CheckCodewords(data, 0);
                std::array<std::vector<int>, 2> unit;
                for (int k = 0; k < 2; ++k) {
                    std::vector<int> moved = data;
                    moved[static_cast<std::size_t>(5 + k)] = 1;
                    unit[static_cast<std::size_t>(k)] = pdf417::CheckCodewords(moved, 0);
                    for (int e = 0; e < 2; ++e) unit[k][e] = (unit[k][e] - base[e] + 929) % 929;
                }
                // Cramer's rule for two equations modulo 929: x0 * unit[0][e] + x1 * unit[1][e]
                // must equal what check codeword e still lacks. A determinant of 0 has no inverse
                // to divide by.
                const long long det = ((long long)unit[0][0] * unit[1][1] - (long long)unit[1][0] * unit[0][1]) % 929;
                if (det == 0) continue;
                // 929 is prime, so the power 927 is the inverse: one more factor makes the power
                // 928, which is 1. The added 929 lifts a negative remainder into range first.
                const long long inverse = power((det + 929) % 929, 927);
                const long long want0 = (value - base[0] + 929) % 929, want1 = (value - base[1] + 929) % 929;
                const long long x0 = ((want0 * unit[1][1] - want1 * unit[1][0]) % 929 + 929) % 929 * inverse % 929;
                const long long x1 = ((want1 * unit[0][0] - want0 * unit[0][1]) % 929 + 929) % 929 * inverse % 929;
                // A codeword inside a byte group is a digit in base 900, so a solution of 900 or
                // more cannot stand there.
                if (x0 >= 900 || x1 >= 900) continue;
                data[5] = static_cast<int>(x0);
                data[6] = static_cast<int>(x1);
                std::vector<int> codewords = data;
                const std::vector<int> check = pdf417::CheckCodewords(data, 0);
                ASSERT_EQ(check, std::vector<int>({value, value}));
                codewords.insert(codewords.end(), check.begin(), check.end());
                std::uint64_t group = 0;
                for (int j = 2; j < 7; ++j) group = group * 900 + static_cast<std::uint64_t>(codewords[static_cast<std::size_t>(j)]);
                std::string bytes;
                for (int j = 5; j >= 0; --j) bytes += static_cast<char>(group >> (8 * j) & 0xFF);
                ModuleGrid grid;
                pdf417::DrawSymbol(codewords, columns, rows, 0, false, 3, grid);
                EXPECT_EQ(Zxing(Picture(grid)), bytes);
                drawn = true;
            }
            // Fails when no attempt gave a usable solution, so that a value cannot go untested in
            // silence.
            EXPECT_TRUE(drawn);
        }
    }
}

TEST(Pdf417Compaction, TheFewestCodewordsAgainstAnIndependentSearch) {
    const std::string texts[] = {
        "HELLO WORLD",
        "Hello, World!",
        "1234567890123",
        "ABC123456789012345DEF",
        "a@b.c;d<e>f",
        "MiXeD CaSe 42 #1 $5.00",
        std::string("bin\x01\x02\xFF\xFE text"),
        "\xC3\xA9t\xC3\xA9 caf\xC3\xA9",
        "SHIP TO: 1200 MAIN ST, SPRINGFIELD IL 62704-0042 / PO# 4711-0815",
        "~~~~~~~~~~",
        "12345678901234567890123456789012345678901234567890",
        "x\x80y",
        "AB\ncd\tEF\r\n99",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Lengths are compared and not the codewords, as different sequences can tie. For the 13
        // digits the fewest is 6: a latch and 5 in numeric compaction, against 14 text values or 7
        // codewords.
        EXPECT_EQ(static_cast<int>(pdf417::DataCodewords(text, false).size()), CodewordSearch(text).Fewest());
    }
}

TEST_F(Pdf417Test, EachCompactionAndTheSwitchesReadBack) {
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    // The text that starts with a zero byte is given its length, since the literal alone would end
    // at that byte and be empty.
    const std::string texts[] = {
        "KESTROVA",
        "kestrova pdf417",
        "Mixed: 12,34 & 56/78 = 9%",
        "punct;<>@[\\]_`~!\"|()?{}'",
        "0123456789012345678901234567890123456789012345678901234567890123456789",
        "ABC 1234567890123 def 9876543210987 GHI",
        "aBcDeFgHiJ",
        std::string("\x00\x01\x02\x03\x04\x05\x06", 7),
        std::string("text then \x7F\x80\x81 bytes then text"),
        allBytes,
        "one byte \x1B between",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Options().Eci = false;
        const EncodeReport report = Draw(text);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(Zxing(*report.Picture), text);
    }
}

TEST_F(Pdf417Test, JavaZxingReadsEachFormAsWell) {
    struct Case {
        std::string Text, Level;
        int Columns;
        const char* Name;
    };
    const Case cases[] = {
        {"KESTROVA PDF417", "", 0, "pdf417"},
        {"lower and UPPER, mixed 12/34 & punct ;<>@[]_!", "4", 0, "pdf417"},
        {"0123456789012345678901234567890123456789012345678901234567", "0", 0, "pdf417"},
        {"ABC 1234567890123 def 9876543210987 GHI", "8", 0, "pdf417"},
        {"compact symbol, three columns", "", 3, "pdf417-compact"},
        {std::string(600, 'z'), "5", 20, "pdf417"},
    };
    std::vector<Bitmap> pictures;
    for (const Case& c : cases) {
        const EncodeReport report = Draw(c.Text, c.Level, c.Columns, 0, c.Name);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        pictures.push_back(*report.Picture);
    }
    // The whole batch goes to the reader in one call, and results are matched to cases by
    // position. That is why a label that fails above ends the test: a gap would shift the rest.
    const auto read = testing::JavaZxingRead(pictures, "PDF_417");
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(read[i], cases[i].Text) << cases[i].Name;
}

TEST_F(Pdf417Test, Utf8CarriesItsEci) {
    // The literal is split after \x9F because the e that follows is a hex digit and would be taken
    // into the escape.
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e, \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC";
    const EncodeReport report = Draw(text);
    ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
    const ZXing::Result result = Read(*report.Picture);
    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(result.text(), text);
}

TEST_F(Pdf417Test, EveryLevelReadsBack) {
    for (int level = 0; level <= 8; ++level) {
        SCOPED_TRACE(level);
        const EncodeReport report = Draw("PDF417 AT LEVEL " + std::to_string(level), std::to_string(level));
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        const ZXing::Result result = Read(*report.Picture);
        ASSERT_TRUE(result.isValid());
        EXPECT_EQ(result.text(), "PDF417 AT LEVEL " + std::to_string(level));
        // The level as the decoder reports it, since the text would also read back from a symbol
        // drawn at another level.
        EXPECT_EQ(result.ecLevel(), std::to_string(level));
    }
}

TEST_F(Pdf417Test, EveryColumnCountWithItsRowsReadsBack) {
    for (int columns = 1; columns <= pdf417::MaxColumns; ++columns) {
        SCOPED_TRACE(columns);
        const std::string text = "Columns " + std::to_string(columns) + ": the quick brown fox 0123456789";
        const EncodeReport report = Draw(text, "2", columns);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        // 17 modules for each data column, plus 69 for the start pattern (17), two row indicators
        // (17 each) and the stop pattern (18): one column is 86 wide.
        EXPECT_EQ(Grid().Columns, 17 * columns + 69);
        EXPECT_EQ(Zxing(*report.Picture), text);
    }
    // 4 columns of 20 rows are 80 places, far more than the text needs, so this also reads a
    // symbol that is mostly padding.
    const EncodeReport forced = Draw("ROWS AND COLUMNS", "1", 4, 20);
    ASSERT_TRUE(forced.TextEncoded()) << Ws().ErrorText;
    EXPECT_EQ(Grid().Rows, 20);
    EXPECT_EQ(Zxing(*forced.Picture), "ROWS AND COLUMNS");
}

TEST_F(Pdf417Test, CompactSymbolsDropTheRightIndicatorAndReadBack) {
    for (const int columns : {1, 3, 8}) {
        const std::string text = "COMPACT PDF417 " + std::to_string(columns);
        const EncodeReport report = Draw(text, "", columns, 0, "pdf417-compact");
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        // The right indicator goes and the stop pattern shrinks to one module: 17 + 17 + 1 = 35.
        EXPECT_EQ(Grid().Columns, 17 * columns + 35);
        EXPECT_EQ(Zxing(*report.Picture), text);
    }
}

TEST_F(Pdf417Test, TheCapacityEdgeAndTheRefusals) {
    // At level 0 a symbol holds 925 data codewords: 1,108 bytes or 2,710 digits.
    const std::string digits(2710, '7');
    // 2,710 digits are 61 groups of 44 at 15 codewords and a rest of 26 at 9, which is 924, and
    // the latch makes 925. One digit more lifts the rest to 10 codewords and the total past the
    // limit.
    const EncodeReport full = Draw(digits, "0");
    ASSERT_TRUE(full.TextEncoded()) << Ws().ErrorText;
    EXPECT_EQ(Zxing(*full.Picture), digits);
    const EncodeReport over = Draw(digits + "7", "0");
    EXPECT_FALSE(over.TextEncoded());
    EXPECT_EQ(std::string(Ws().ErrorText),
              "error: input too long for PDF417 at level 0, which holds 1108 bytes or 2710 digits");
    // A refusal leaves no grid, although this label held a full symbol one draw earlier.
    EXPECT_TRUE(Grid().Empty());

    const struct {
        std::string Level;
        int Columns, Rows;
        const char* Message;
    } refusals[] = {
        {"9", 0, 0, "error: PDF417's ec-level is 0 to 8"},
        {"", 2, 3, "error: 3 rows of 2 columns hold 6 codewords; this text at level 2 needs 29"},
        {"", 1, 0, "error: at 1 column this text at level 3 needs more than 90 rows"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.Message);
        // 40 letters are 20 codewords, and with the length descriptor and the 8 check codewords of
        // level 2 they make the 29 of the message. 300 letters need 150 + 1 + 16 = 167 places,
        // more than 90 rows of one column.
        const EncodeReport report = Draw(std::string(r.Columns == 1 ? 300 : 40, 'A'), r.Level, r.Columns, r.Rows);
        EXPECT_FALSE(report.TextEncoded());
        EXPECT_EQ(std::string(Ws().ErrorText), r.Message);
    }
}

TEST_F(Pdf417Test, MacroSegmentsCarryTheirIndexCountAndFileId) {
    for (int segment = 1; segment <= 3; ++segment) {
        SCOPED_TRACE(segment);
        // Set up by hand, as Draw has no parameters for the Macro fields and its InitLabel comes
        // before anything it sets.
        InitLabel(*label_);
        ASSERT_TRUE(ChooseSymbology(*label_, "pdf417"));
        label_->Text = "PART " + std::to_string(segment);
        label_->Options.MacroSegment = segment;
        label_->Options.MacroCount = 3;
        label_->Options.MacroFileId = "017053";
        const EncodeReport report = EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        const ZXing::Result result = Read(*report.Picture);
        ASSERT_TRUE(result.isValid());
        EXPECT_EQ(result.text(), "PART " + std::to_string(segment));
        // Segments are numbered from 1 in the options and from 0 by the decoder.
        EXPECT_EQ(result.sequenceIndex(), segment - 1);
        EXPECT_EQ(result.sequenceSize(), 3);
        EXPECT_EQ(result.sequenceId(), "017053");
    }
}

}  // namespace
}  // namespace kestrova
