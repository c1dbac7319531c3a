// QR Code: every version and level read back by two decoders we did not
// write, the standard's tables and worked example, the masks and the
// segmentation against an independent search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/zbar_decode.h"
#include "tests/support/decode.h"
#include "tests/support/picture_files.h"
#include "render/svg_writer.h"
#include "service/label.h"
#include "symbologies/matrix/qr_code.h"

namespace kestrova {
namespace {

using qr::Level;

// Indexed directly by a Level, so it relies on the enumerators being 0 to 3 in the order L, M, Q,
// H. The same letters serve as the ec-level option and as the trace text.
constexpr char LevelName[] = {'L', 'M', 'Q', 'H'};

// Each test has one label that all its Draw calls share. Ws() and Grid() refer into that label, so
// they show the state after the latest Draw, and a test must check one symbol's grid before it
// draws the next.
class QrCodeTest : public ::testing::Test {
protected:
    QrCodeTest() { InitLabel(*label_); }

    // Encodes text as a QR Code with the options and draws it at scale.
    EncodeReport Draw(const std::string& text, const SymbolOptions& options = {}, int scale = 1) {
        // Starting afresh here lets a test call Draw in a loop: the options, text and grid of the
        // previous symbol do not carry over into this one.
        InitLabel(*label_);
        EXPECT_TRUE(ChooseSymbology(*label_, "qrcode"));
        label_->Text = text;
        label_->Options = options;
        return EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, scale);
    }
    Workspace& Ws() { return label_->Workspace; }
    const ModuleGrid& Grid() const { return label_->Grid; }

    std::unique_ptr<LabelState> label_ = std::make_unique<LabelState>();
};

// What ZXing-cpp reads: the text as UTF-8, whatever modes and ECI carried it.
std::optional<std::string> ZxingText(const Bitmap& picture) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    // The view borrows the picture's pixels. No row stride is given, so the rows must lie one
    // after another, four bytes to a pixel, starting at Row(0).
    ZXing::ImageView view(reinterpret_cast<const std::uint8_t*>(picture.Row(0)), picture.Width(), picture.Height(),
                          ZXing::ImageFormat::RGBX);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    // A symbol that is not found or fails its checks gives nullopt, which equals no expected
    // string, not even an empty one.
    if (!result.isValid()) return std::nullopt;
    return result.text();
}

// Exactly one symbol must be found. None, or several, gives the empty string, which cannot match
// since the tests expect the "QR-Code:" prefix.
std::string ZbarText(const Bitmap& picture) {
    const std::vector<std::string> found = testing::ZbarDecode(picture, {zbar::ZBAR_QRCODE});
    return found.size() == 1 ? found[0] : "";
}

// The standard's character capacities: versions 1 and 40, every level,
// numeric, alphanumeric, byte and Kanji.
struct Capacities {
    int Version;
    Level QrLevel;
    // Counted in characters of the mode, so one Kanji is one although it takes three bytes in the
    // tests' UTF-8 texts.
    int Numeric, Alphanumeric, Bytes, Kanji;
};
constexpr Capacities StandardCapacities[] = {
    {1, qr::LevelL, 41, 25, 17, 10},         {1, qr::LevelM, 34, 20, 14, 8},          {1, qr::LevelQ, 27, 16, 11, 7},
    {1, qr::LevelH, 17, 10, 7, 4},           {40, qr::LevelL, 7089, 4296, 2953, 1817}, {40, qr::LevelM, 5596, 3391, 2331, 1435},
    {40, qr::LevelQ, 3993, 2420, 1663, 1024}, {40, qr::LevelH, 3057, 1852, 1273, 784},
};

// Characters of one mode that fit the data codewords of a version, after
// the mode indicator and the count: the test's own reading of the mode rules.
int Fits(int version, Level level, qr::Mode mode) {
    // Width of the character count in bits: a row for each mode, in the order Numeric,
    // Alphanumeric, Byte, Kanji, and a column for each size class. The rows are indexed by the
    // enumerator, so they must keep its order.
    static const int countBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
    // The count field widens after versions 9 and 26, so a version just past such a step loses a
    // few more bits to its header.
    const int sizeClass = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    // For 1-L in numeric mode: 19 codewords are 152 bits, less 4 for the mode and 10 for the count
    // leaves 138.
    const int bits = qr::DataCodewords(version, level) * 8 - 4 - countBits[mode][sizeClass];
    switch (mode) {
        // Three digits take 10 bits, a remaining pair 7 and a single digit 4. The 138 bits of 1-L
        // give 13 triples, or 39 digits, and the 8 bits left over hold two more: 41, as in the
        // table.
        case qr::Numeric: return bits / 10 * 3 + (bits % 10 >= 7 ? 2 : bits % 10 >= 4 ? 1 : 0);
        // A pair takes 11 bits and a last single character 6. At 1-H, 59 bits give five pairs and
        // leave 4 bits, too few for another character: 10.
        case qr::Alphanumeric: return bits / 11 * 2 + (bits % 11 >= 6 ? 1 : 0);
        case qr::Byte: return bits / 8;
        default: return bits / 13;
    }
}

TEST(QrCodeTables, CapacitiesAreTheStandards) {
    for (const Capacities& c : StandardCapacities) {
        SCOPED_TRACE(std::to_string(c.Version) + LevelName[c.QrLevel]);
        EXPECT_EQ(Fits(c.Version, c.QrLevel, qr::Numeric), c.Numeric);
        EXPECT_EQ(Fits(c.Version, c.QrLevel, qr::Alphanumeric), c.Alphanumeric);
        EXPECT_EQ(Fits(c.Version, c.QrLevel, qr::Byte), c.Bytes);
        EXPECT_EQ(Fits(c.Version, c.QrLevel, qr::Kanji), c.Kanji);
    }
    // The table above covers only versions 1 and 40, so these check the codeword counts at
    // versions in between.
    EXPECT_EQ(qr::DataCodewords(5, qr::LevelQ), 62);
    EXPECT_EQ(qr::DataCodewords(10, qr::LevelM), 216);
    EXPECT_EQ(qr::TotalCodewords(7), 196);
    EXPECT_EQ(qr::TotalCodewords(40), 3706);
}

TEST(QrCodeTables, AlignmentCentresAndBchWordsAreTheStandards) {
    // The gaps are not all equal: the first one takes up the difference. Version 36 spans 6 to 154
    // as 18 and then five times 26, version 32 as 28 and then four times 26. Version 1 has no
    // alignment patterns, hence the empty list.
    const std::vector<std::pair<int, std::vector<int>>> centres = {
        {1, {}},
        {2, {6, 18}},
        {7, {6, 22, 38}},
        {14, {6, 26, 46, 66}},
        {32, {6, 34, 60, 86, 112, 138}},
        {36, {6, 24, 50, 76, 102, 128, 154}},
        {40, {6, 30, 58, 86, 114, 142, 170}},
    };
    for (const auto& [version, expected] : centres) EXPECT_EQ(qr::AlignmentCentres(version), expected) << version;
    EXPECT_EQ(qr::FormatBits(qr::LevelL, 0), 0b111011111000100);
    // Level M with mask 0 has all data bits zero, so its check bits are zero too and this word is
    // the fixed XOR pattern alone. The other words differ from it by their level, mask and check
    // bits.
    EXPECT_EQ(qr::FormatBits(qr::LevelM, 0), 0b101010000010010);
    EXPECT_EQ(qr::FormatBits(qr::LevelQ, 0), 0b011010101011111);
    EXPECT_EQ(qr::FormatBits(qr::LevelH, 0), 0b001011010001001);
    EXPECT_EQ(qr::FormatBits(qr::LevelM, 5), 0b100000011001110);
    // The top six bits are the version itself, 000111 for 7, and the lower twelve are its check
    // bits. Version 7 is the first that carries this word.
    EXPECT_EQ(qr::VersionBits(7), 0b000111110010010100);
    EXPECT_EQ(qr::VersionBits(8), 0b001000010110111100);
    EXPECT_EQ(qr::VersionBits(40), 0b101000110001101001);
}

// The standard's worked example: "01234567" at 1-M.
TEST_F(QrCodeTest, TheWorkedExampleHasTheStandardsCodewordsAndPatterns) {
    const std::optional<qr::Segmentation> segments = qr::CutSegments("01234567", 1, true);
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->Segments.size(), 1u);
    EXPECT_EQ(segments->Segments[0].SegmentMode, qr::Numeric);
    // Mode 0001, count 0000001000, then 012 as 0000001100, 345 as 0101011001 and 67 as 1000011
    // make 41 bits. The four-bit terminator and three zero bits fill six bytes, 10 20 0C 56 61 80,
    // and EC and 11 alternate up to the 16 codewords of 1-M.
    const std::vector<std::uint8_t> data = qr::DataCodewordsOf("01234567", *segments, 1, qr::LevelM);
    const std::vector<std::uint8_t> expectedData = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                                    0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    EXPECT_EQ(data, expectedData);
    const std::vector<std::uint8_t> all = qr::InterleavedCodewords(data, 1, qr::LevelM);
    // 1-M is a single block, so interleaving leaves the 16 data codewords in front and the ten
    // check codewords follow. With several blocks this split would still hold, but at another
    // offset and with the data reordered.
    const std::vector<std::uint8_t> check(all.begin() + 16, all.end());
    const std::vector<std::uint8_t> expectedCheck = {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
    EXPECT_EQ(check, expectedCheck);

    const EncodeReport report = Draw("01234567");
    ASSERT_TRUE(report.TextEncoded());
    const ModuleGrid& grid = Grid();
    ASSERT_EQ(grid.Columns, 21);
    ASSERT_EQ(grid.Rows, 21);
    // The finders, the timing patterns and the dark module.
    const std::vector<std::string> finder = {"1111111", "1000001", "1011101", "1011101", "1011101", "1000001", "1111111"};
    // The left and top corners of the three finders; 14 is the side of 21 less the finder's 7.
    // Seven modules of a row are compared as text, which needs the grid to hold them as the
    // characters 0 and 1.
    for (const auto& [left, top] : std::vector<std::pair<int, int>>{{0, 0}, {14, 0}, {0, 14}}) {
        for (int y = 0; y < 7; ++y) EXPECT_EQ(std::string(grid.Row(top + y) + left, 7), finder[static_cast<std::size_t>(y)]);
    }
    // Row 6 and column 6 between the finders alternate, dark at even positions. Only 8 to 12 are
    // tested, as the finders and their light separators take up the rest.
    for (int i = 8; i <= 12; ++i) {
        EXPECT_EQ(grid.Dark(i, 6), i % 2 == 0);
        EXPECT_EQ(grid.Dark(6, i), i % 2 == 0);
    }
    // The dark module's row is 4 times the version plus 9, which is 13 here. It belongs to neither
    // copy of the format information.
    EXPECT_TRUE(grid.Dark(8, 13));
    // Both copies of the format information name 1-M and one mask.
    int first = 0, second = 0;
    // The first copy bends round the top left finder, lowest bit first: down column 8, then left
    // along row 8. It steps over row 6 and column 6, which belong to the timing patterns, so bits
    // 6 to 8 are placed one by one and bit 9 resumes at column 5.
    for (int i = 0; i <= 5; ++i) first |= grid.Dark(8, i) << i;
    first |= grid.Dark(8, 7) << 6 | grid.Dark(8, 8) << 7 | grid.Dark(7, 8) << 8;
    for (int i = 9; i < 15; ++i) first |= grid.Dark(14 - i, 8) << i;
    // The second copy is split: bits 0 to 7 run left along row 8 from column 20 to 13, and bits 8
    // to 14 run down column 8 from row 14 to 20, just below the dark module.
    for (int i = 0; i < 8; ++i) second |= grid.Dark(20 - i, 8) << i;
    for (int i = 8; i < 15; ++i) second |= grid.Dark(8, 6 + i) << i;
    EXPECT_EQ(first, second);
    // The encoder chooses the mask, so any of the eight is accepted. It stays -1 if the bits read
    // match no format word of level M.
    int mask = -1;
    for (int m = 0; m < 8; ++m) {
        if (qr::FormatBits(qr::LevelM, m) == first) mask = m;
    }
    EXPECT_NE(mask, -1);
    EXPECT_EQ(ZxingText(*report.Picture), "01234567");
    EXPECT_EQ(ZbarText(*report.Picture), "QR-Code:01234567");
}

// A text of count characters that only the given mode takes densely.
std::string TextOf(qr::Mode mode, int count) {
    static const std::vector<std::string> kanji = {"漢", "字", "日", "本", "語"};
    std::string text;
    for (int i = 0; i < count; ++i) {
        switch (mode) {
            case qr::Numeric: text += static_cast<char>('0' + i % 10); break;
            // Only one character in twelve is a digit, so switching to numeric mode for it never
            // pays and the run stays alphanumeric. The byte texts are lower-case for a like
            // reason: alphanumeric mode has no lower-case letters.
            case qr::Alphanumeric: text += "0AZ $%*+-./:"[i % 12]; break;
            case qr::Byte: text += static_cast<char>('a' + i % 26); break;
            case qr::Kanji: text += kanji[static_cast<std::size_t>(i) % kanji.size()]; break;
        }
    }
    return text;
}

// Every version at every level holds the largest text of a mode that fits
// it, reads back as that text with both decoders, and refuses one more.
TEST_F(QrCodeTest, EveryVersionAndLevelHoldsItsLargestTextAndRefusesOneMore) {
    for (int version = qr::MinVersion; version <= qr::MaxVersion; ++version) {
        for (const Level level : {qr::LevelL, qr::LevelM, qr::LevelQ, qr::LevelH}) {
            // Over its four levels each version meets all four modes, and each level meets a
            // different mode from one version to the next. 1-L is tested as alphanumeric, 1-M as
            // byte, 1-Q as Kanji and 1-H as numeric.
            const auto mode = static_cast<qr::Mode>((version + level) % 4);
            SCOPED_TRACE(std::to_string(version) + LevelName[level] + " mode " + std::to_string(mode));
            SymbolOptions options;
            options.EcLevel = std::string(1, LevelName[level]);
            // Fixing the version matters for the refusal below: if it were left open, one
            // character more could simply move to the next larger version.
            options.Version = version;
            const int capacity = Fits(version, level, mode);
            const std::string text = TextOf(mode, capacity);
            const EncodeReport report = Draw(text, options, 2);
            ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
            EXPECT_EQ(Grid().Columns, qr::Side(version));
            EXPECT_EQ(ZxingText(*report.Picture), text);
            EXPECT_EQ(ZbarText(*report.Picture), "QR-Code:" + text);

            // For 1-L this is 26 alphanumeric characters where 25 fit. It must come after the
            // checks above, since this Draw resets the label they read.
            EXPECT_EQ(Draw(TextOf(mode, capacity + 1), options).Result, ResultBadLength);
            EXPECT_TRUE(std::string(Ws().ErrorText).starts_with("error: input too long: QR Code ")) << Ws().ErrorText;
            EXPECT_TRUE(Grid().Empty());
        }
    }
}

TEST_F(QrCodeTest, TheSmallestVersionThatHoldsTheTextIsChosen) {
    // Most cases sit on an edge: 41 digits fill 1-L and 42 need version 2. The step from 230 to
    // 231 bytes also crosses from version 9 to 10, where the byte count grows from 8 to 16 bits,
    // so the encoder has to reckon its header anew for the larger version.
    const struct {
        std::string Text;
        char QrLevel;
        int Version;
    } cases[] = {
        {TextOf(qr::Numeric, 41), 'L', 1},  {TextOf(qr::Numeric, 42), 'L', 2},   {TextOf(qr::Byte, 14), 'M', 1},
        {TextOf(qr::Byte, 15), 'M', 2},     {TextOf(qr::Alphanumeric, 10), 'H', 1}, {TextOf(qr::Kanji, 8), 'M', 1},
        {TextOf(qr::Byte, 2331), 'M', 40},  {TextOf(qr::Byte, 230), 'L', 9},      {TextOf(qr::Byte, 231), 'L', 10},
    };
    for (const auto& c : cases) {
        // The size is in bytes, so the eight Kanji show up as 24M in a failure.
        SCOPED_TRACE(std::to_string(c.Text.size()) + c.QrLevel);
        SymbolOptions options;
        options.EcLevel = std::string(1, c.QrLevel);
        ASSERT_TRUE(Draw(c.Text, options).TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(Grid().Columns, qr::Side(c.Version));
    }
}

TEST_F(QrCodeTest, RefusesWhatNoSymbolCanHold) {
    SymbolOptions high;
    high.EcLevel = "H";
    SymbolOptions small;
    // No level is set with it, yet the message expected below speaks of 2-M: an unset ec-level
    // means M. Its limit is 26 bytes, so the 27 given are just one too many. The case without a
    // version is held to the limits of version 40 instead.
    small.Version = 2;
    SymbolOptions odd;
    odd.EcLevel = "X";
    const SymbolOptions none;
    // Values that the options table refuses, set directly by a caller.
    SymbolOptions pastLast;
    pastLast.Version = 41;
    SymbolOptions noMask;
    noMask.Mask = 8;
    const struct {
        std::string Text;
        SymbolOptions Options;
        int Result;
        std::string Message;
    } cases[] = {
        {"", none, ResultBadLength, "error: no input data"},
        {TextOf(qr::Byte, 1274), high, ResultBadLength,
         "error: input too long: QR Code 40-H holds 3057 digits, 1852 A-Z or 1273 bytes"},
        {TextOf(qr::Byte, 27), small, ResultBadLength,
         "error: input too long: QR Code 2-M holds 63 digits, 38 A-Z or 26 bytes"},
        {"ABC", odd, ResultInvalidInput, "error: QR Code's ec-level is L, M, Q or H"},
        {"ABC", pastLast, ResultInvalidInput, "error: QR Code's symbol-version is 1 to 40"},
        {"ABC", noMask, ResultInvalidInput, "error: QR Code's mask is 0 to 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const EncodeReport report = Draw(c.Text, c.Options);
        EXPECT_EQ(report.Result, c.Result);
        EXPECT_EQ(report.Message, c.Message);
        EXPECT_FALSE(report.TextEncoded());
        EXPECT_TRUE(Grid().Empty());
    }
}

TEST_F(QrCodeTest, EachMaskReadsBackAndTheChosenOneHasTheLowestPenalty) {
    for (const std::string text : {"https://www.example.com/a?b=1", "0123456789012345678901234567890123", "漢字 Mix 1"}) {
        SCOPED_TRACE(text);
        std::vector<long> penalties;
        for (int mask = 0; mask < 8; ++mask) {
            SymbolOptions options;
            options.Mask = mask;
            const EncodeReport report = Draw(text, options);
            ASSERT_TRUE(report.TextEncoded());
            EXPECT_EQ(ZxingText(*report.Picture), text) << mask;
            EXPECT_EQ(ZbarText(*report.Picture), "QR-Code:" + text) << mask;
            // Measured on the finished symbol of each forced mask, so these values and the one for
            // the chosen mask below come from grids made the same way.
            penalties.push_back(qr::Penalty(Grid()));
        }
        ASSERT_TRUE(Draw(text).TextEncoded());
        // The penalties are compared, not the mask numbers, so when two masks tie for the lowest
        // either choice passes.
        EXPECT_EQ(qr::Penalty(Grid()), *std::min_element(penalties.begin(), penalties.end()));
    }
}

// The test's own cost of a text cut into runs of one mode each, for the
// size class of version: headers, counts and data bits.
int BitsOf(const std::vector<std::pair<qr::Mode, std::string>>& runs, int version) {
    static const int countBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
    const int sizeClass = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    int bits = 0;
    for (const auto& [mode, text] : runs) {
        bits += 4 + countBits[mode][sizeClass];
        // This is a number of bytes. It equals the number of characters for the ASCII modes and is
        // what byte mode stores, but Kanji mode has to divide it by three.
        const int n = static_cast<int>(text.size());
        switch (mode) {
            case qr::Numeric: bits += 10 * (n / 3) + (n % 3 == 2 ? 7 : n % 3 == 1 ? 4 : 0); break;
            case qr::Alphanumeric: bits += 11 * (n / 2) + 6 * (n % 2); break;
            case qr::Byte: bits += 8 * n; break;
            case qr::Kanji: bits += 13 * (n / 3); break;  // three UTF-8 bytes a character here
        }
    }
    return bits;
}

// Every choice of a mode for each character, of the texts' ASCII and
// three-byte characters: the fewest bits any of them needs; with utf8, the
// three-byte characters as bytes (behind the ECI), else as Kanji.
int FewestBitsByExhaustiveSearch(const std::string& text, int version, bool utf8 = false) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        // The first byte alone decides the length, which holds only for texts of ASCII and
        // three-byte characters. Callers must keep to those.
        const std::size_t length = static_cast<unsigned char>(text[i]) >= 0x80 ? 3 : 1;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    // A three-byte character has just one mode for the whole search, so Kanji mode and UTF-8 bytes
    // are never mixed within one text. The caller runs both searches and compares them.
    const auto allows = [utf8](const std::string& c, qr::Mode mode) {
        if (c.size() == 3) return mode == (utf8 ? qr::Byte : qr::Kanji);
        const std::string letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
        switch (mode) {
            case qr::Numeric: return c[0] >= '0' && c[0] <= '9';
            case qr::Alphanumeric: return letters.find(c[0]) != std::string::npos;
            case qr::Byte: return true;
            default: return false;
        }
    };
    int best = 1 << 30;
    std::vector<qr::Mode> modes(characters.size());
    // Tries the modes for character i and calls itself for the next, which is why it is a
    // std::function. A digit has three possible modes, so ten digits already make 3 to the 10th,
    // or 59049, combinations: the texts have to stay short.
    std::function<void(std::size_t)> choose = [&](std::size_t i) {
        if (i == characters.size()) {
            std::vector<std::pair<qr::Mode, std::string>> runs;
            for (std::size_t k = 0; k < characters.size(); ++k) {
                // Characters of the same mode in a row share one run, and so pay for one header
                // only.
                if (runs.empty() || runs.back().first != modes[k]) runs.push_back({modes[k], ""});
                runs.back().second += characters[k];
            }
            best = std::min(best, BitsOf(runs, version));
            return;
        }
        for (const qr::Mode mode : {qr::Numeric, qr::Alphanumeric, qr::Byte, qr::Kanji}) {
            if (!allows(characters[i], mode)) continue;
            // Nothing needs undoing after the call: the next mode overwrites this entry, and
            // entries past i are set again before they are read.
            modes[i] = mode;
            choose(i + 1);
        }
    };
    choose(0);
    return best;
}

TEST_F(QrCodeTest, SegmentsTakeTheFewestBitsThatTheModesAllow) {
    const std::string texts[] = {
        "A1B2C3D4",  "12345ABCDE", "abc1234567", "HELLO 12a",  "1a2b3c4d5",  "0123456a",  "ABCDE12345fg",
        "a12345678b", "漢字1234",   "A漢B字CD",   "123漢字456", "$%*ab12AB",  "1234567890", "x1y",
    };
    for (const std::string& text : texts) {
        // One version from each size class, as the best cut can change when the headers get
        // longer.
        for (const int version : {1, 10, 27}) {
            SCOPED_TRACE(text + " at version " + std::to_string(version));
            const std::optional<qr::Segmentation> segments = qr::CutSegments(text, version, true);
            ASSERT_TRUE(segments);
            // Kanji without the ECI, or UTF-8 bytes behind its 12 bits:
            // whichever is shorter.
            const int kanji = FewestBitsByExhaustiveSearch(text, version);
            const int utf8 = FewestBitsByExhaustiveSearch(text, version, true) + 12;
            // Bits leaves out the ECI's own 12 bits, 4 for the mode and 8 for the number, so they
            // are added here. For "漢字1234" at version 1, Kanji takes 38 bits and the digits 28, 66
            // in all; as UTF-8 the best is 88 + 12 = 100, so there is no ECI.
            EXPECT_EQ(segments->Bits + (segments->Eci ? 12 : 0), std::min(kanji, utf8));
            // On a tie the cut without the ECI is expected. For a text of pure ASCII both searches
            // give the same cost, so the added 12 bits always rule the ECI out.
            EXPECT_EQ(segments->Eci, utf8 < kanji);
        }
        const EncodeReport report = Draw(text);
        ASSERT_TRUE(report.TextEncoded());
        EXPECT_EQ(ZxingText(*report.Picture), text);
        EXPECT_EQ(ZbarText(*report.Picture), "QR-Code:" + text);
    }
}

// Cyrillic and Greek are in JIS X 0208, but between their spaces Kanji mode
// costs more than UTF-8 behind the ECI; a byte-mode \\ or ~ beside Kanji
// would read as a yen sign or an overline to a JIS8 reader, so those texts
// go as UTF-8 too. Each reads alike in both readers.
TEST_F(QrCodeTest, KanjiModeOnlyWhereItIsShorterAndReadsAlikeEverywhere) {
    const struct {
        std::string Text;
        bool Eci;
    } cases[] = {
        {"Съешь же ещё этих мягких французских булок, да выпей чаю", true},
        {"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία", true},
        {"漢字テスト", false},
        {"C:\\漢字\\テスト", true},
        {"漢字~テスト", true},
        {"ＡＢ漢字/12", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The expected choice is stated for the size class of versions 10 to 26. Draw below finds
        // its own version, and only the text read back is checked there.
        const std::optional<qr::Segmentation> segments = qr::CutSegments(c.Text, 10, true);
        ASSERT_TRUE(segments);
        EXPECT_EQ(segments->Eci, c.Eci);
        const EncodeReport report = Draw(c.Text);
        ASSERT_TRUE(report.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(ZxingText(*report.Picture), c.Text);
        EXPECT_EQ(ZbarText(*report.Picture), "QR-Code:" + c.Text);
    }
}

TEST_F(QrCodeTest, AnyOtherTextIsItsUtf8BytesBehindTheEci) {
    for (const std::string text : {"Zoë 日本 №5", "Ünïcödé – €", "emoji 🎉 ok", "ÀÁÂ"}) {
        SCOPED_TRACE(text);
        const EncodeReport report = Draw(text);
        ASSERT_TRUE(report.TextEncoded());
        EXPECT_TRUE(qr::CutSegments(text, 1, true)->Eci);
        EXPECT_EQ(testing::DecodeBytes(*report.Picture, ZXing::BarcodeFormat::QRCode), text);
        EXPECT_EQ(ZbarText(*report.Picture), "QR-Code:" + text);
    }
    // Turned off, the same bytes go without it.
    SymbolOptions plain;
    plain.Eci = false;
    // The third argument says whether the ECI may be used at all; with false the result must not
    // ask for it, even for a character outside ASCII.
    EXPECT_FALSE(qr::CutSegments("Zoë", 1, false)->Eci);
    const EncodeReport report = Draw("Zoë", plain);
    ASSERT_TRUE(report.TextEncoded());
    // Without the ECI a reader has to guess the encoding of the bytes, so the comparison is with
    // the UTF-8 bytes themselves and the text readers are not asked.
    EXPECT_EQ(testing::DecodeBytes(*report.Picture, ZXing::BarcodeFormat::QRCode), "Zoë");
}

// The symbol drawn as linear ones are: its own quiet zone or the one asked
// for, frames, scale, turns, and SVG, each read back.
TEST_F(QrCodeTest, ItIsDrawnWithQuietZoneFrameScaleTurnAndAsSvg) {
    const std::string text = "KESTROVA QR 2026";
    const struct {
        const char* Name;
        int Quiet, Border, OutputOptions, Angle, Scale;
        // A module is two pixels wide and the quiet zone lies on both sides, so it adds 4 pixels
        // per module of its width: 42 + 16 = 58 with the symbol's own four modules, 42 + 40 = 82
        // with ten. A border of 3 adds 12, giving 70, and scale 3 makes 58 into 174.
        int Width, Height;  // before the turn; 0 to skip
    } cases[] = {
        {"its own quiet zone", -1, 0, 0, 0, 1, 2 * 21 + 4 * 4, 2 * 21 + 4 * 4},
        {"a quiet zone asked for", 10, 0, 0, 0, 1, 2 * 21 + 4 * 10, 2 * 21 + 4 * 10},
        {"a box", 4, 3, 4, 0, 1, 2 * 21 + 16 + 12, 2 * 21 + 16 + 12},
        {"bars above and below", 4, 3, 2, 0, 1, 2 * 21 + 16 + 12, 2 * 21 + 16 + 12},
        {"three times as large", -1, 0, 0, 0, 3, 3 * (2 * 21 + 16), 3 * (2 * 21 + 16)},
        {"a quarter turn", -1, 0, 0, 90, 1, 0, 0},
        {"33 degrees", -1, 0, 0, 33, 3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set up by hand because Draw resets the label itself and would wipe the border, output
        // options and angle set below.
        InitLabel(*label_);
        ChooseSymbology(*label_, "qrcode");
        label_->Text = text;
        label_->Options.QuietZone = c.Quiet;
        label_->Workspace.BorderWidth = c.Border;
        label_->Workspace.OutputOptions = c.OutputOptions;
        label_->Workspace.RotateAngle = c.Angle;
        const EncodeReport report = EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, c.Scale);
        ASSERT_TRUE(report.TextEncoded());
        ASSERT_EQ(Grid().Columns, 21);
        if (c.Width != 0) {
            EXPECT_EQ(report.Shapes->Width, c.Width);
            EXPECT_EQ(report.Shapes->Height, c.Height);
        }
        EXPECT_EQ(ZxingText(*report.Picture), text);
        // The SVG is written from the same shapes as the picture and then turned back into pixels,
        // so the turned and framed cases are read from both outputs.
        std::vector<std::uint8_t> svg;
        ASSERT_TRUE(EncodeSvg(*report.Shapes, svg));
        const std::optional<Bitmap> drawn = testing::RenderSvg(std::string(svg.begin(), svg.end()));
        ASSERT_TRUE(drawn);
        EXPECT_EQ(ZxingText(*drawn), text);
    }
}

TEST_F(QrCodeTest, TheModulesAreSquaresOfTwoPixelsInsideTheQuietZone) {
    const EncodeReport report = Draw("SQUARE");
    ASSERT_TRUE(report.TextEncoded());
    const Bitmap& picture = *report.Picture;
    const ModuleGrid& grid = Grid();
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            // Eight pixels of quiet zone come first: x from 0 to 7 gives columns -4 to -1, and 8
            // and 9 give column 0. The division comes before the subtraction because integer
            // division rounds towards zero, and (7 - 8) / 2 would put pixel 7 in column 0.
            const int column = x / 2 - 4, row = y / 2 - 4;
            const bool inside = column >= 0 && row >= 0 && column < grid.Columns && row < grid.Rows;
            // The range test comes first, so Dark is not called with a column or row outside the
            // grid; such pixels are expected to be white.
            const bool dark = inside && grid.Dark(column, row);
            ASSERT_EQ(picture.Row(y)[x], dark ? Colour{0} : White) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace kestrova
