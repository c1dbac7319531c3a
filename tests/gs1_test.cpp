// GS1 element strings: the AI table against entries of GS1's own table, the
// checks of every kind of value, the separators, and GS1-128, GS1
// DataMatrix and GS1 QR Code read back with their GS1 symbology identifiers
// and GS where FNC1 stands.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <cctype>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

// zbar's header before ZXing's, whose names it would otherwise trip over.
#include "tests/support/zbar_decode.h"
#include "tests/support/decode.h"
#include "tests/support/dmtx_read.h"
#include "core/symbology_codes.h"
#include "service/label.h"
#include "symbologies/gs1.h"

namespace kestrova {
namespace {

TEST(Gs1Table, TheAisAreGs1sOwn) {
    // In Format, N stands for digits and X for characters, with a fixed count (N6) or a longest
    // one (X..20); brackets hold a part that may be left out. A fixed length does not make
    // Predefined true: (402) has 17 digits and (422) has 3, yet both are false.
    const struct {
        const char* Ai;
        const char* Format;
        bool Predefined;
    } cases[] = {
        {"00", "N18,csum", true},         {"01", "N14,csum", true},      {"02", "N14,csum", true},
        {"10", "X..20", false},           {"11", "N6,yymmd0", true},     {"15", "N6,yymmd0", true},
        {"17", "N6,yymmd0", true},        {"20", "N2", true},            {"21", "X..20", false},
        {"22", "X..20", false},           {"240", "X..30", false},       {"253", "N13,csum [X..17]", false},
        {"30", "N..8", false},            {"3103", "N6", true},          {"3922", "N..15", false},
        {"3932", "N3,iso4217 N..15", false},      {"37", "N..8", false},         {"400", "X..30", false},
        {"402", "N17,csum", false},       {"410", "N13,csum", true},     {"414", "N13,csum", true},
        {"421", "N3,iso3166 X..9", false},        {"422", "N3,iso3166", false},          {"7003", "N10,yymmddhhmm", false},
        {"7006", "N6,yymmdd", false},     {"7040", "N1 X3", false},      {"710", "X..20", false},
        {"8003", "N1,zero N13,csum [X..16]", false}, {"8006", "N14,csum N2 N2", false}, {"8013", "X..25,csumalpha", false},
        {"8017", "N18,csum", false},      {"8200", "X..70", false},      {"90", "X..30", false},
        {"99", "X..90", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ai);
        const gs1::Ai* ai = gs1::FindAi(c.Ai);
        ASSERT_NE(ai, nullptr);
        EXPECT_EQ(ai->Format, c.Format);
        EXPECT_EQ(gs1::PredefinedLength(c.Ai), c.Predefined);
    }
    // A measure's last digit, the decimal point's place, is 0 to 5; 394n's 0 to 3.
    EXPECT_NE(gs1::FindAi("3105"), nullptr);
    EXPECT_NE(gs1::FindAi("3943"), nullptr);
    EXPECT_NE(gs1::FindAi("3929"), nullptr);
    // Besides places past the limit, such as 3106, the list has 1 and 12345, too short and too
    // long for an AI: the lookup must match the whole number, not its beginning.
    for (const char* unknown : {"05", "19", "3106", "3699", "3944", "3956", "999", "1", "12345", "8900", "4327"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(gs1::FindAi(unknown), nullptr);
    }
}

// CheckDigit takes the number with its check digit still at the end and works out what that digit
// should be from the ones before it. CheckPair takes the text without its pair.
TEST(Gs1Table, CheckDigitsAndCheckPairs) {
    // The 13 digits before the last, weighted 3, 1, 3 and so on from the left, add up to 47, and 3
    // more make 50.
    EXPECT_EQ(gs1::CheckDigit("09501101530003"), 3);
    EXPECT_EQ(gs1::CheckDigit("4006381333931"), 1);
    EXPECT_EQ(gs1::CheckDigit("095011015000000013"), 3);  // an SSCC
    // GS1's own example of a GMN.
    EXPECT_EQ(gs1::CheckPair("1987654Ad4X4bL5ttr2310c"), "2K");
}

TEST(Gs1ElementStrings, DataSeparatorsAndCaption) {
    const std::string gs(1, gs1::Separator);
    // Data runs AIs and values together without brackets, with a separator after a field that has
    // no predefined length, unless it comes last. So (10)AB-123 gets one when (01) follows and
    // none at the end.
    const struct {
        std::string Text, Data, Caption;
    } cases[] = {
        {"(01)09501101530003(17)260704(10)AB-123", "0109501101530003172607041" "0AB-123",
         "(01)09501101530003(17)260704(10)AB-123"},
        {"(10)AB-123(01)09501101530003(21)X9", "10AB-123" + gs + "0109501101530003" "21X9",
         "(10)AB-123(01)09501101530003(21)X9"},
        {"(00)095011015000000013(3103)001234(15)260700", "00095011015000000013310300123415260700",
         "(00)095011015000000013(3103)001234(15)260700"},
        {"(03)09501101530003(21)12(30)8(37)99", "0309501101530003" "2112" + gs + "308" + gs + "3799",
         "(03)09501101530003(21)12(30)8(37)99"},
        {"(8013)1987654Ad4X4bL5ttr2310c2K", "80131987654Ad4X4bL5ttr2310c2K", "(8013)1987654Ad4X4bL5ttr2310c2K"},
        {"(01)09501101530003(10)A\\(B)", "0109501101530003" "10A(B)", "(01)09501101530003(10)A(B)"},
    };
    // In the last text the backslash makes the opening bracket part of the value instead of the
    // start of an AI; neither Data nor Caption keeps the backslash.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const gs1::ElementStrings read = gs1::ReadElementStrings(c.Text);
        EXPECT_EQ(read.Error, "");
        EXPECT_EQ(read.Data, c.Data);
        EXPECT_EQ(read.Caption, c.Caption);
    }
}

// Values are checked before the rules between elements: (17)2607 also lacks the companion that
// (17) needs, yet the error is about its length.
TEST(Gs1ElementStrings, EachKindOfRefusalNamesTheAiAndWhatIsWrong) {
    // Result is ResultBadCharacters for an unknown AI, ResultBadCheckDigit for a wrong check digit
    // or pair, and ResultInvalidInput for the others here. Places in a message count from 1 within
    // the value, so the # of AB#1 is at 3. 250229 fails because 2025 has no 29 February, and
    // (7006) refuses the day 00 that (17) accepts.
    const struct {
        std::string Text, Error;
        int Result;
    } cases[] = {
        {"(999)12", "error: (999) is not a GS1 application identifier", ResultBadCharacters},
        {"(01)0950110153000", "error: (01) needs 14 digits with the check digit", ResultInvalidInput},
        {"(01)095011015300031", "error: (01) needs 14 digits with the check digit", ResultInvalidInput},
        {"(01)09501101530004", "error: (01) check digit is 3, not 4", ResultBadCheckDigit},
        {"(17)2607", "error: (17) needs 6 digits, a date YYMMDD", ResultInvalidInput},
        {"(17)261332", "error: (17) 261332 is not a date YYMMDD", ResultInvalidInput},
        {"(17)250229", "error: (17) 250229 is not a date YYMMDD", ResultInvalidInput},
        {"(7006)260700", "error: (7006) 260700 is not a date YYMMDD", ResultInvalidInput},
        {"(10)AB#1", "error: (10) holds '#' at 3: 1 to 20 characters", ResultInvalidInput},
        {"(10)" + std::string(21, 'A'), "error: (10) needs 1 to 20 characters", ResultInvalidInput},
        {"(30)12a", "error: (30) holds 'a' at 3: 1 to 8 digits", ResultInvalidInput},
        {"(8013)1987654Ad4X4bL5ttr2310c2J", "error: (8013) check character pair is 2K, not 2J", ResultBadCheckDigit},
        {"(10)", "error: (10) has no data", ResultInvalidInput},
        {"01)095", "error: GS1: a text of element strings begins with an AI in brackets, such as (01)", ResultInvalidInput},
        {"(01)09501101530003(10ABC", "error: GS1: missing ')' after (10", ResultInvalidInput},
        {"(01)09501101530003 (10)ABC", "error: GS1: a space before (10): element strings follow one another without one",
         ResultInvalidInput},
        {"(01095", "error: GS1: missing ')' after the AI", ResultInvalidInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const gs1::ElementStrings read = gs1::ReadElementStrings(c.Text);
        EXPECT_EQ(read.Error, c.Error);
        EXPECT_EQ(read.Result, c.Result);
        EXPECT_LT(read.Error.size(), 100u);
    }
    // A day of 00 is a month's for the AIs that allow it; 2024 is a leap year.
    EXPECT_EQ(gs1::ReadElementStrings("(01)09501101530003(17)260700(11)240229").Error, "");
}

// Dates and times inside values, flags, prefixes, the IBAN and coordinates:
// each with a value that passes and one that does not.
TEST(Gs1ElementStrings, ValuesAreCheckedAsWhatTheyAre) {
    // An empty Error means that the text is accepted. An error quotes the part that failed: of
    // 260101261301 in (7007) the first date passes and only 261301 is named. A leading (01) or
    // (255) is there as a companion, since an AI that needs another is refused without it even
    // when its value is good.
    const struct {
        std::string Text, Error;
    } cases[] = {
        {"(01)09501101530003(7003)2612311230", ""},
        {"(01)09501101530003(7003)2613311230", "error: (7003) 2613311230 is not a date and time YYMMDDHHMM"},
        {"(01)09501101530003(7003)2612312530", "error: (7003) 2612312530 is not a date and time YYMMDDHHMM"},
        {"(01)09501101530003(7007)260101260131", ""},
        {"(01)09501101530003(7007)260101261301", "error: (7007) 261301 is not a date YYMMDD"},
        {"(4324)2612311230", ""},
        {"(4325)2612319930", "error: (4325) 2612319930 is not a date and time YYMMDDHHMM"},
        {"(01)09501101530003(8008)26123112", ""},
        {"(01)09501101530003(8008)2612312459", "error: (8008) 26123124 is not a date and hour YYMMDDHH"},
        {"(01)09501101530003(8008)261231126", "error: (8008) 6 is not minutes MM or minutes and seconds MMSS"},
        {"(4321)1", ""},
        {"(4321)2", "error: (4321) is 0 or 1, not 2"},
        {"(8003)09501101530003", ""},
        {"(8003)19501101530000", "error: (8003) begins with 0"},
        {"(8011)12345", ""},
        {"(8011)012345", "error: (8011) does not begin with 0"},
        {"(8007)GB82WEST12345698765432", ""},
        {"(8007)GB82WEST12345698765433", "error: (8007) GB82WEST12345698765433 is no IBAN: its check fails"},
        {"(4309)17000000003500000000", ""},
        {"(4309)18000000013500000000", "error: (4309) latitude 1800000001 is past 1800000000"},
        {"(01)09501101530003(7250)20240229", ""},
        {"(01)09501101530003(7250)20230229", "error: (7250) 20230229 is not a date YYYYMMDD"},
        {"(01)09501101530003(7011)261231", ""},
        {"(01)09501101530003(7011)2612311159", ""},
        {"(01)09501101530003(7011)2612311260", "error: (7011) 1260 is not a time HHMM"},
        {"(01)09501101530003(7011)261331", "error: (7011) 261331 is not a date YYMMDD"},
        {"(01)09501101530003(7011)26123112", "error: (7011) needs 6 digits, a date YYMMDD, then up to 4 digits"},
        // Country and currency codes from their lists.
        {"(01)09501101530003(422)756", ""},
        {"(01)09501101530003(422)999", "error: (422) 999 is no ISO 3166 country code"},
        {"(01)09501101530003(423)756276040", ""},
        {"(01)09501101530003(423)7562760", "error: (423) holds up to 5 country codes of 3 digits"},
        {"(01)09501101530003(425)756001", "error: (425) 001 is no ISO 3166 country code"},
        {"(421)5281012AB", ""},
        {"(421)0001012AB", "error: (421) 000 is no ISO 3166 country code"},
        {"(7030)276ABC", ""},
        {"(4307)NL", ""},
        {"(4307)XX", "error: (4307) XX is no ISO 3166 alpha-2 country code"},
        {"(4317)nl", "error: (4317) nl is no ISO 3166 alpha-2 country code"},
        {"(01)98898765432106(3932)978123", ""},
        {"(01)98898765432106(3932)123123", "error: (3932) 123 is no ISO 4217 currency code"},
        {"(255)9501101530003(3912)756100", ""},
        {"(255)9501101530003(3912)000100", "error: (3912) 000 is no ISO 4217 currency code"},
    };
    // Lengths inside a value count as well: after the date of (7011) comes nothing or a whole
    // HHMM, so 1159 passes and a lone 12 does not, and the seven digits of 7562760 do not split
    // into country codes of three.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(gs1::ReadElementStrings(c.Text).Error, c.Error);
    }
}

// The associations of element strings in one symbol: each rule with a text
// that keeps it and one that breaks it.
TEST(Gs1ElementStrings, AssociationsAreChecked) {
    // Where an error lists several AIs, one of them is enough: (10) is accepted with (01). The
    // text with both (01) and (02) also has the (37) that (02) needs, so that it fails just for
    // the pair.
    const struct {
        std::string Text, Error;
    } cases[] = {
        {"(01)09501101530003(21)12345", ""},
        {"(21)12345", "error: (21) needs (01), (03) or (8006)"},
        {"(01)09501101530003(10)AB1", ""},
        {"(10)AB1", "error: (10) needs (01), (02), (03) or (8006)"},
        {"(17)281231", "error: (17) needs (01), (02), (03) or (8006)"},
        {"(00)095011015000000013(02)09501101530003(37)12", ""},
        {"(02)09501101530003", "error: (02) needs (37)"},
        {"(01)09501101530003(02)09501101530003(37)1", "error: (01) and (02) exclude each other"},
        {"(414)9501101530003(254)A1", ""},
        {"(254)A1", "error: (254) needs (414)"},
        {"(01)09501101530003(8200)https://e.co", ""},
        {"(8200)https://e.co", "error: (8200) needs (01)"},
        {"(422)276(426)276", "error: (422) and (426) exclude each other"},
        {"(01)09501101530003(01)09501101530010", "error: (01) is given twice with two values"},
        {"(01)09501101530003(8006)095011015300030102", "error: (01) and (8006) exclude each other"},
        {"(22)ABC", "error: (22) needs (01)"},
        {"(8019)12", "error: (8019) needs (8017) or (8018)"},
        {"(415)9501101530003(8020)INV-1", ""},
        {"(8020)INV-1", "error: (8020) needs (415)"},
        {"(8111)1000", "error: (8111) needs (255)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(gs1::ReadElementStrings(c.Text).Error, c.Error);
    }
    // The same element twice stands once.
    const gs1::ElementStrings twice = gs1::ReadElementStrings("(01)09501101530003(10)A(01)09501101530003");
    EXPECT_EQ(twice.Error, "");
    // The first place is kept and the repeat dropped, so (10) stays last.
    EXPECT_EQ(twice.Caption, "(01)09501101530003(10)A");
}

// Draws GS1 texts into one label and hands back the report, whose Picture the decoders read. Both
// Draw methods initialise the label first, so each draw sets its symbology and text anew, and
// Workspace then tells of the latest draw.
class Gs1SymbolTest : public ::testing::Test {
protected:
    Gs1SymbolTest() { InitLabel(*label_); }

    EncodeReport DrawNamed(const char* name, const std::string& text) {
        InitLabel(*label_);
        // An unknown name is an EXPECT failure, which does not stop the encoding that follows.
        EXPECT_TRUE(ChooseSymbology(*label_, name));
        label_->Text = text;
        return EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2);
    }
    EncodeReport Draw128(const std::string& text) {
        InitLabel(*label_);
        label_->Workspace.Symbology = symbology::Gs1_128;
        CopyText(label_->Workspace.CodedText, text.c_str());
        return EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2);
    }

    std::unique_ptr<LabelState> label_ = std::make_unique<LabelState>();
};

// Identifier is the AIM symbology identifier, which tells a GS1 symbol from a plain one of the
// same format. Bytes keeps the separators as they were read.
struct Read {
    std::string Identifier, Bytes;
};

std::optional<Read> Zxing(const Bitmap& picture, ZXing::BarcodeFormat format) {
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(true);
    // The view gets no row stride, so ZXing takes the rows to follow one another without gaps from
    // row 0 on, at four bytes a pixel.
    ZXing::ImageView view(reinterpret_cast<const std::uint8_t*>(picture.Row(0)), picture.Width(), picture.Height(),
                          ZXing::ImageFormat::RGBX);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    return Read{result.symbologyIdentifier(), std::string(result.bytes().begin(), result.bytes().end())};
}

const std::string Gs = std::string(1, gs1::Separator);

// Fixed and variable fields in different orders, and the longest GS1-128.
const struct {
    // The third text has only fields of predefined length and so no separator at all. In the last
    // one a separator closes (400) but not (8200), which ends the data.
    std::string Text, Data;
} Symbols[] = {
    {"(01)09501101530003(17)260704(10)AB-123", "0109501101530003172607041" "0AB-123"},
    {"(10)AB-123(21)XYZ(01)09501101530003", "10AB-123" + Gs + "21XYZ" + Gs + "0109501101530003"},
    {"(00)095011015000000013(01)09501101530003(15)260700", "00095011015000000013010950110153000315260700"},
    {"(01)09501101530003(400)PO-4711(8200)https://ex.co/x", "0109501101530003400PO-4711" + Gs + "8200https://ex.co/x"},
};

TEST_F(Gs1SymbolTest, Gs1_128ReadsBackAsElementStringsWithItsCaption) {
    for (const auto& c : Symbols) {
        SCOPED_TRACE(c.Text);
        const EncodeReport report = Draw128(c.Text);
        ASSERT_TRUE(report.TextEncoded()) << report.Message;
        EXPECT_STREQ(label_->Workspace.CodedText, c.Text.c_str());
        const std::optional<Read> read = Zxing(*report.Picture, ZXing::BarcodeFormat::Code128);
        ASSERT_TRUE(read);
        // ]C1 is Code 128 with FNC1 in the first place, the mark of GS1-128; without it the
        // identifier would be ]C0.
        EXPECT_EQ(read->Identifier, "]C1");
        EXPECT_EQ(read->Bytes, c.Data);
    }
    // The refusals are the element strings' own.
    EXPECT_EQ(Draw128("(01)09501101530004").Message, "error: (01) check digit is 3, not 4");
    // The longest that GS1 allows, 48 characters, and one more.
    const std::string longest = "(01)09501101530003(3103)001234(15)260700(10)AB1234567890";
    // Brackets do not count: 16 for (01), 10 for (3103), 8 for (15) and 14 for (10) make 48. The X
    // added below brings the value of (10) to 13 characters, still within its own 20, so it is the
    // symbol's limit that refuses the text.
    ASSERT_TRUE(Draw128(longest).TextEncoded());
    EXPECT_EQ(Zxing(*Draw128(longest).Picture, ZXing::BarcodeFormat::Code128)->Bytes.size(), 48u);
    EXPECT_EQ(Draw128(longest + "X").Message, "error: GS1-128 holds 48 characters of element strings at most");
}

// The fewest symbol characters of GS1 data, searched apart from the encoder:
// every way to spend the data character by character, in set A, B or C
// (with any set changes, shifts between A and B, FNC1 for a separator),
// from each start; start and FNC1 counted, the check character not.
int FewestGs1SymbolCharacters(const std::string& data) {
    // Holds the fewest characters still to come, by position and by the set in force there, which
    // is all that the rest depends on. Without it, up to three branches at each character would
    // make the search grow exponentially.
    std::map<std::pair<std::size_t, int>, int> memo;
    // A std::function, since the lambda calls itself. Each call moves on by one or two characters,
    // so it ends with the data.
    std::function<int(std::size_t, int)> rest = [&](std::size_t at, int set) -> int {
        if (at == data.size()) return 0;
        const auto key = std::make_pair(at, set);
        if (const auto found = memo.find(key); found != memo.end()) return found->second;
        int best = 1 << 20;
        const char c = data[at];
        const bool digits = at + 1 < data.size() && std::isdigit(static_cast<unsigned char>(c)) &&
                            std::isdigit(static_cast<unsigned char>(data[at + 1]));
        // The sets are 0 for A, 1 for B and 2 for C. Each is tried for the next step, at one extra
        // character if it is not the one in force.
        for (int to = 0; to < 3; ++to) {
            const int change = to == set ? 0 : 1;
            if (c == gs1::Separator) {
                // FNC1 is in all three sets, so a separator forces no change.
                best = std::min(best, change + 1 + rest(at + 1, to));
            } else if (to == 2) {
                // Set C spends one character on two digits and cannot take a lone one. For the
                // data 123, 12 in C and a change for the 3 cost 2 + 1 + 2 = 5, the same as 2 + 3
                // in B throughout.
                if (digits) best = std::min(best, change + 1 + rest(at + 2, to));
            } else {
                // Set A ends before 0x60, so a small letter there takes a shift and its own code,
                // and A stays in force. In B it costs 1.
                const bool inSet = to == 1 || (c >= 0x20 && c < 0x60);
                best = std::min(best, change + (inSet ? 1 : 2) + rest(at + 1, to));
            }
        }
        memo[key] = best;
        return best;
    };
    int best = 1 << 20;
    // The 2 is the start character and the FNC1 after it. The start chooses the first set at no
    // further cost, so each is tried.
    for (int start = 0; start < 3; ++start) best = std::min(best, 2 + rest(0, start));
    return best;
}

// Compares counts, not the characters themselves, since different ways of changing sets can be
// equally short.
TEST_F(Gs1SymbolTest, Gs1_128TakesTheFewestSymbolCharacters) {
    const std::string texts[] = {
        "(01)09501101530003(10)A12(17)280131",
        "(01)09501101530003(10)ABCD12(21)123456",
        "(01)09501101530003(17)260704(10)AB-123",
        "(21)12345a67(01)09501101530003",
        "(01)09501101530003(10)1A2B3C4D5E(21)9",
        "(00)095011015000000013",
        "(01)09501101530003(400)abc123(8200)https://e.co",
        "(01)09501101530003(10)12345678(11)260101(21)a1b2c3",
        "(90)ABC(91)123456789(92)x",
        "(01)09501101530003(235)XYZ12345(10)99",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const EncodeReport report = Draw128(text);
        ASSERT_TRUE(report.TextEncoded()) << report.Message;
        // The row: symbol characters of 11 modules, the check character, then the stop's 13.
        const int characters = (label_->Workspace.Width - 13) / 11 - 1;
        // For (00) the data is 20 digits: start C, FNC1 and ten pairs make 12. With the check
        // character the row is 13 * 11 + 13 = 156 modules, and (156 - 13) / 11 - 1 gives 12 again.
        // The search gets Data, in which separators count and brackets are gone.
        EXPECT_EQ(characters, FewestGs1SymbolCharacters(gs1::ReadElementStrings(text).Data));
        const std::optional<Read> read = Zxing(*report.Picture, ZXing::BarcodeFormat::Code128);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->Identifier, "]C1");
    }
}

TEST_F(Gs1SymbolTest, Gs1DataMatrixAndQrCodeReadBackWithTheirIdentifiers) {
    for (const auto& c : Symbols) {
        SCOPED_TRACE(c.Text);
        const EncodeReport matrix = DrawNamed("gs1-datamatrix", c.Text);
        ASSERT_TRUE(matrix.TextEncoded()) << matrix.Message;
        EXPECT_STREQ(label_->Workspace.CodedText, c.Text.c_str());
        // ZXing reports the leading FNC1 through the identifier and leaves it out of Bytes.
        // libdmtx gives it as a character, number 29 by the option below, so its expected text has
        // one more separator in front.
        const std::optional<Read> dm = Zxing(*matrix.Picture, ZXing::BarcodeFormat::DataMatrix);
        ASSERT_TRUE(dm);
        EXPECT_EQ(dm->Identifier, "]d2");
        EXPECT_EQ(dm->Bytes, c.Data);
        // libdmtx shows FNC1 as the character it is asked to.
        EXPECT_EQ(testing::DmtxRead(*matrix.Picture, "-G 29"), Gs + c.Data);

        const EncodeReport qr = DrawNamed("gs1-qrcode", c.Text);
        ASSERT_TRUE(qr.TextEncoded()) << qr.Message;
        const std::optional<Read> read = Zxing(*qr.Picture, ZXing::BarcodeFormat::QRCode);
        ASSERT_TRUE(read);
        // ]Q3 is a QR Code with FNC1 in the first position; a plain one reads as ]Q1.
        EXPECT_EQ(read->Identifier, "]Q3");
        EXPECT_EQ(read->Bytes, c.Data);
        EXPECT_EQ(testing::ZbarDecode(*qr.Picture, {zbar::ZBAR_QRCODE}), std::vector<std::string>{"QR-Code:" + c.Data});
    }
    // A '%' of the data, which the alphanumeric mode would double, goes as a byte.
    const EncodeReport percent = DrawNamed("gs1-qrcode", "(01)09501101530003(10)A%B(21)CD");
    // In alphanumeric mode under FNC1 a lone % means the separator, so a reader could take the one
    // in A%B for it. Here the % has to come back as data, and the separator after the value as a
    // separator.
    ASSERT_TRUE(percent.TextEncoded());
    EXPECT_EQ(Zxing(*percent.Picture, ZXing::BarcodeFormat::QRCode)->Bytes, "0109501101530003" "10A%B" + Gs + "21CD");
    EXPECT_EQ(DrawNamed("gs1-datamatrix", "(17)261332").Message, "error: (17) 261332 is not a date YYMMDD");
}

}  // namespace
}  // namespace kestrova
