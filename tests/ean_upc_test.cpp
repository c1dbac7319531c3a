/*
 * Checks the EAN, UPC and ISBN encoders at three depths: the parity and pattern tables, the
 * modules and captions that EncodeSymbol writes into the workspace, and the rendered pictures as
 * ZXing-cpp and zbar read them. Expected rows are put together from digit patterns typed in here,
 * not from the encoder's own tables. Most tests prepare a fresh workspace for a case, while
 * EncodeAgain keeps the old rows and message on purpose. Rendering encodes as well, so the caption
 * with its check digit can be read from the workspace afterwards.
 */
#include <gtest/gtest.h>
#include <zbar.h>

#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/support/decode.h"
#include "tests/support/linear_symbol.h"
#include "render/renderer.h"
#include "service/label.h"
#include "symbologies/ean_upc.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {
namespace {

// The digits as the retail symbol standard prints them, seven modules each:
// left-hand odd parity, left-hand even parity, right-hand.
const std::string L[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                           "0110001", "0101111", "0111011", "0110111", "0001011"};
// Each pattern is the right-hand one of the same digit read backwards: R[0] is 1110010 and G[0] is
// 0100111.
const std::string G[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                           "0111001", "0000101", "0010001", "0001001", "0010111"};
// Each pattern is the left-hand odd one with dark and light exchanged: L[0] is 0001101 and R[0] is
// 1110010.
const std::string R[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                           "1001110", "1010000", "1000100", "1001000", "1110100"};
// With these guards an EAN-13 or UPC-A has 3 + 42 + 5 + 42 + 3 = 95 modules, an EAN-8 3 + 28 + 5 +
// 28 + 3 = 67, and a UPC-E, which has no centre, 3 + 42 + 6 = 51.
const std::string Guard = "101", Centre = "01010", UpcEEnd = "010101";
// A separator stands between add-on digits but not after the last, so two digits take 4 + 7 + 2 +
// 7 = 20 modules and five take 4 + 35 + 8 = 47. Gap is the light space between main symbol and
// add-on.
const std::string AddOnStart = "1011", AddOnSeparator = "01", Gap(9, '0');

using Format = ZXing::BarcodeFormat;

// Adds two ways of encoding to the shared linear fixture: over what an earlier encoding left
// behind, and through the renderer to a picture.
struct EanFixture : testing::LinearFixture {
    // Without a reset: the rows and the message of the earlier encoding stay.
    int EncodeAgain(int symbology, const std::string& text) {
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text.c_str());
        return EncodeSymbol(ws, ws.CodedText);
    }
    // RenderSymbol does the encoding too, so after this call ws.CodedText holds the caption that
    // belongs to the picture. The tests finish with one picture before they render the next.
    const Bitmap& Render(int symbology, const std::string& text) {
        Prepare(symbology, text);
        int result = -1;
        const Bitmap* picture = RenderSymbol(ws, slots, &result);
        EXPECT_EQ(result, ResultOk) << ws.ErrorText;
        return *picture;
    }
};

// zbar reads the 2- and 5-digit add-ons standing alone, which ZXing-cpp does
// not. Every symbol found, as its type name, ':' and its data.
std::vector<std::string> ZbarSymbols(const Bitmap& picture) {
    // One byte a pixel, row after row without padding, which is the layout zbar expects for the
    // format set below. The cast comes before the multiplication so that the product is formed in
    // size_t, not int.
    std::vector<unsigned char> grey(static_cast<std::size_t>(picture.Width()) * picture.Height());
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            // The red channel alone serves as the grey value, which is enough for black bars on
            // white.
            grey[static_cast<std::size_t>(y) * picture.Width() + x] = RedOf(picture.Pixel(x, y));
        }
    }
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    // The add-on types are switched on explicitly, because the tests look for EAN-2 and EAN-5 as
    // symbols of their own.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_EAN2, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_EAN5, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_t* image = zbar::zbar_image_create();
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, static_cast<unsigned>(picture.Width()), static_cast<unsigned>(picture.Height()));
    // The null handler means that zbar does not free the pixels. They stay with grey, which
    // therefore has to outlive the image, and does.
    zbar::zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
    zbar::zbar_scan_image(scanner, image);
    std::vector<std::string> found;
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image); symbol != nullptr;
         symbol = zbar::zbar_symbol_next(symbol)) {
        // Name and data are copied into a std::string here because the symbols go away with the
        // image that is destroyed below. An add-on 12 comes out as EAN-2:12.
        found.push_back(std::string(zbar::zbar_get_symbol_name(zbar::zbar_symbol_get_type(symbol))) + ":" +
                        zbar::zbar_symbol_get_data(symbol));
    }
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    return found;
}

// The digit tables hold the widths of four runs, starting with a light one, not single modules:
// 3211 is 000 11 0 1, the same as L[0], and 1123 is 0 1 00 111, the same as G[0]. In the parity
// strings A stands for odd and B for even.
TEST(EanTables, HoldTheStandardsEntries) {
    EXPECT_STREQ(EanSetAPatterns[0], "3211");
    EXPECT_STREQ(EanSetAPatterns[1], "2221");
    EXPECT_STREQ(EanSetBPatterns[0], "1123");
    EXPECT_STREQ(EanSetBPatterns[1], "1222");
    // Five letters for six left-hand digits: the second digit of the number always takes set A and
    // is not listed. First digit 1 thus gives A and then ABABB.
    EXPECT_STREQ(Ean13Parity[0], "AAAAA");
    EXPECT_STREQ(Ean13Parity[1], "ABABB");
    // The first index is the number system, the second the check digit; neither is drawn as a
    // digit of its own, so the parities are what carries them.
    EXPECT_STREQ(UpcEParity[0][0], "BBBAAA");
    EXPECT_STREQ(UpcEParity[0][1], "BBABAA");
    EXPECT_STREQ(UpcEParity[1][0], "AAABBB");
    EXPECT_STREQ(UpcEParity[1][1], "AABABB");
    // The index is the add-on's value modulo 4, so 34 uses this entry: an even 3 and an odd 4.
    EXPECT_STREQ(AddOn2Parity[2], "BA");
    // Here the index is the checksum of the five digits, whose last digit decides which two of
    // them are even.
    EXPECT_STREQ(AddOn5Parity[0], "BBAAA");
    EXPECT_STREQ(AddOn5Parity[1], "BABAA");
    // Number system 1 is number system 0 letter by letter the other way.
    for (int check = 0; check < 10; ++check) {
        // Swapping the letters turns BBBAAA, check digit 0 in system 0, into AAABBB, the entry for
        // system 1.
        std::string opposite = UpcEParity[0][check];
        for (char& letter : opposite) letter = letter == 'A' ? 'B' : 'A';
        EXPECT_EQ(opposite, UpcEParity[1][check]) << check;
    }
}

// Whole rows are compared, so digits, parities, guards and gap are tested together. The check
// digits come from weights 3 and 1: 1234567 gives 3 + 2 + 9 + 4 + 15 + 6 + 21 = 60, hence R[0] at
// the end. For the add-on 52495 the checksum is 3 * (5 + 4 + 5) + 9 * (2 + 9) = 141, of which the
// 1 counts.
TEST_F(EanFixture, RowsAreTheStandardsModules) {
    struct Case {
        int symbology;
        const char* text;
        std::string row;
    };
    const std::vector<Case> cases = {
        // first digit 1: sets A A B A B B for the second to seventh digits
        {13, "123456789012", Guard + L[2] + L[3] + G[4] + L[5] + G[6] + G[7] + Centre + R[8] + R[9] + R[0] + R[1] +
                                 R[2] + R[8] + Guard},
        {13, "1234567", Guard + L[1] + L[2] + L[3] + L[4] + Centre + R[5] + R[6] + R[7] + R[0] + Guard},
        {34, "01234567890", Guard + L[0] + L[1] + L[2] + L[3] + L[4] + L[5] + Centre + R[6] + R[7] + R[8] + R[9] +
                                R[0] + R[5] + Guard},
        // check digit 5: even, odd, odd, even, even, odd
        {37, "123456", Guard + G[1] + L[2] + L[3] + G[4] + G[5] + L[6] + UpcEEnd},
        // number system 1, check digit 2: odd, odd, even, even, odd, even
        {37, "1123456", Guard + L[1] + L[2] + G[3] + G[4] + L[5] + G[6] + UpcEEnd},
        // 12 modulo 4 is 0: odd, odd; 34 modulo 4 is 2: even, odd
        {13, "12", AddOnStart + L[1] + AddOnSeparator + L[2]},
        {13, "12+34", AddOnStart + L[1] + AddOnSeparator + L[2] + Gap + AddOnStart + G[3] + AddOnSeparator + L[4]},
        // checksum 1: even, odd, even, odd, odd
        {13, "1234567+52495", Guard + L[1] + L[2] + L[3] + L[4] + Centre + R[5] + R[6] + R[7] + R[0] + Guard + Gap +
                                  AddOnStart + G[5] + AddOnSeparator + L[2] + AddOnSeparator + G[4] +
                                  AddOnSeparator + L[9] + AddOnSeparator + L[5]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Stops at the first refusal, since without a symbol there is no row worth comparing.
        ASSERT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(ws.Rows, 1);
        EXPECT_EQ(Row(), c.row);
    }
}

// Under 13 the length chooses the symbol: 12 digits make an EAN-13, 7 an EAN-8, and 2 or 5 an
// add-on alone; a '+' with nothing behind it disappears from the caption. Under 69 a ten-character
// ISBN loses its check character, gets 978 in front and a new check digit: 978030640615 sums to
// 93, so 7 follows. Nine characters are first filled up with a leading 0.
TEST_F(EanFixture, AcceptedTextsGiveTheirCaptionAndWidth) {
    struct Case {
        int symbology;
        const char* text;
        const char* codedText;
        // In modules, gap included but no quiet zone: 95 + 9 + 20 = 124 with a two-digit add-on,
        // 95 + 9 + 47 = 151 with five digits.
        int width;
    };
    const std::vector<Case> cases = {
        {13, "123456789012", "1234567890128", 95},
        {13, "1234567", "12345670", 67},
        {13, "123456789012+12", "1234567890128+12", 124},
        {13, "123456789012+52495", "1234567890128+52495", 151},
        {13, "12", "12", 20},
        {13, "52495", "52495", 47},
        {13, "12+34", "12+34", 49},
        {13, "1234567+", "12345670", 67},
        {34, "01234567890", "012345678905", 95},
        {34, "01234567890+12", "012345678905+12", 124},
        {37, "123456", "01234565", 51},
        {37, "0123456", "01234565", 51},
        {37, "1123456", "11234562", 51},
        {37, "123453", "01234531", 51},
        {37, "123456+12345", "01234565+12345", 107},
        {69, "0306406152", "9780306406157", 95},
        {69, "9780306406157", "9780306406157", 95},
        {69, "080442957X", "9780804429573", 95},
        {69, "080442957x", "9780804429573", 95},
        {69, "9783161484100", "9783161484100", 95},
        {69, "9790306406156", "9790306406156", 95},
        {69, "306406152", "9780306406157", 95},
        {69, "0306406152+12345", "9780306406157+12345", 151},
        {69, "9780306406157+12345", "9780306406157+12345", 151},  // 19 characters
        // symbologies that the dispatcher rewrites to these
        {10, "123456789012", "1234567890128", 95},
        {17, "01234567890", "012345678905", 95},
        {38, "123456", "01234565", 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " " + c.text);
        EXPECT_EQ(Encode(c.symbology, c.text), ResultOk) << ws.ErrorText;
        EXPECT_STREQ(ws.CodedText, c.codedText);
        EXPECT_EQ(ws.Width, c.width);
        EXPECT_EQ(ws.Rows, 1);
        // Main symbols and lone add-ons both begin with a dark module, so the row has to start
        // with 1.
        EXPECT_EQ(ws.EncodedData[0][0], '1');
        EXPECT_STREQ(ws.ErrorText, "");
    }
}

TEST_F(EanFixture, IsbnTenAndThirteenDrawTheSameSymbol) {
    ASSERT_EQ(Encode(69, "0306406152"), ResultOk);
    // Kept as a string of its own, because the next Encode replaces the row.
    std::string fromTen = Row();
    ASSERT_EQ(Encode(69, "9780306406157"), ResultOk);
    EXPECT_EQ(Row(), fromTen);
}

// Length is tested in two steps: under 13, twenty characters are too long, while nineteen pass
// that limit and fail as an invalid length. The fifth value, where there is one, is the main
// symbol's caption with its check digit; in those cases the main part is good and the add-on is at
// fault. ISBN check: 030640615 weighted 10 down to 2 gives 130, and 2 more reach 132, a multiple
// of 11, so 0306406152 is right and 0306406153 is refused.
TEST_F(EanFixture, RefusalsWriteNoRow) {
    const char* tooLong = "error: input too long";
    const char* badData = "error: invalid characters in data";
    const char* invalidLength = "error: invalid length input";
    const char* wrongLength = "error: input wrong length";
    const char* badIsbnCharacters = "error: invalid characters in input";
    const char* isbnCheck = "error: incorrect ISBN check";
    const std::vector<testing::RefusalCase> cases = {
        {13, "12345678901234567890", ResultBadLength, tooLong},
        {13, "1234567890123456789", ResultBadLength, invalidLength},
        {13, "1234567890128", ResultBadLength, invalidLength},
        {13, "123456789012+123", ResultBadLength, invalidLength, "1234567890128"},
        {13, "+12", ResultBadLength, invalidLength},
        {13, "", ResultBadLength, invalidLength},
        {13, "123", ResultBadLength, invalidLength},
        {13, "12A", ResultBadCharacters, badData},
        {13, "1234567 ", ResultBadCharacters, badData},
        {13, "12+34+56", ResultBadCharacters, badData},
        {13, "1234567++", ResultBadCharacters, badData},
        {34, "012345678905", ResultBadLength, wrongLength},
        {34, "0123456789", ResultBadLength, wrongLength},
        {34, "01234567890+1", ResultBadLength, invalidLength, "012345678905"},
        {37, "12345", ResultBadLength, wrongLength},
        {37, "01234565", ResultBadLength, wrongLength},
        {37, "2123456", ResultBadCharacters, "error: invalid number system"},
        {37, "9123456+12", ResultBadCharacters, "error: invalid number system"},
        // the add-on's refusal replaces the UPC-E warning
        {37, "120453+1", ResultBadLength, invalidLength, "01204534"},
        {69, "03064061520000000000", ResultBadLength, tooLong},
        {69, "O306406152", ResultBadCharacters, badIsbnCharacters},
        {69, "0306406152-", ResultBadCharacters, badIsbnCharacters},
        {69, "03064061522", ResultBadLength, wrongLength},
        {69, "030640615200", ResultBadLength, wrongLength},
        {69, "99", ResultBadLength, wrongLength},
        {69, "", ResultBadLength, wrongLength},
        {69, "9770306406157", ResultBadCharacters, "error: invalid ISBN"},
        {69, "9780306406158", ResultBadCheckDigit, isbnCheck},
        {69, "0306406153", ResultBadCheckDigit, isbnCheck},
        {69, "030640615", ResultBadCheckDigit, "error: incorrect SBN check"},
        // 'X' is a check value only: elsewhere it has no digit to draw
        {69, "97803064061X7", ResultBadCharacters, badIsbnCharacters},
        {69, "978030640615X", ResultBadCharacters, badIsbnCharacters},
        {69, "X306406152", ResultBadCharacters, badIsbnCharacters},
        {69, "x30640615", ResultBadCharacters, badIsbnCharacters},
        {69, "0306406152+123", ResultBadLength, invalidLength, "9780306406157"},
        {69, "0306406152+1a", ResultBadCharacters, badData, "9780306406157"},
        {69, "0306406152+ 1234", ResultBadCharacters, badData, "9780306406157"},
        {69, "0306406152+12+34", ResultBadCharacters, badData},
    };
    for (const testing::RefusalCase& c : cases) ExpectRefused(c);
}

// This is a warning, not a refusal: the symbol is still drawn at its full 51 modules. The doubtful
// texts expand to a number that another text stands for already: 120453 and 120450 both become
// 12000 00045. With seven digits the first is the number system, and the rule counts from the
// second.
TEST_F(EanFixture, UpcEDataWithoutAShapeOfItsOwnWarns) {
    struct Case {
        const char* text;
        bool warns;
    };
    // By the last digit: 0 to 2 never; 3 when the third is 0 to 2; 4 when the
    // fourth is 0; 5 to 9 when the fifth is 0.
    const std::vector<Case> cases = {
        {"000000", false}, {"120453", true},  {"122453", true},  {"123453", false}, {"123044", true},
        {"123144", false}, {"123405", true},  {"123415", false}, {"123409", true},  {"1120453", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Encode(37, c.text), c.warns ? ResultDataWarning : ResultOk);
        EXPECT_STREQ(ws.ErrorText, c.warns ? "warning: invalid UPC-E data" : "");
        EXPECT_EQ(ws.Width, 51);
    }
}

// The result depends on the message found in the workspace at the end, not just on this encoding.
// A leftover warning therefore turns two good encodings into ResultDataWarning, and since nothing
// is reset their rows add up to 2. A leftover error text does not have this effect.
TEST_F(EanFixture, AWarningLeftByAnEarlierEncodingStillCounts) {
    CopyText(ws.ErrorText, "warning: Codabar 18 not supported, using Codabar");
    EXPECT_EQ(EncodeAgain(13, "123456789012"), ResultDataWarning);
    EXPECT_EQ(EncodeAgain(69, "0306406152"), ResultDataWarning);
    EXPECT_EQ(ws.Rows, 2);
    CopyText(ws.ErrorText, "error: input too long");
    EXPECT_EQ(EncodeAgain(34, "01234567890"), ResultOk);
}

TEST_F(EanFixture, EveryMainSymbolScans) {
    struct Case {
        int symbology;
        std::string text;
        Format format;
        // Empty for the generated cases below, where the encoder's own caption is what the decoder
        // must return.
        std::string decoded;
    };
    std::vector<Case> cases = {
        {13, "123456789012", Format::EAN13, "1234567890128"},
        {13, "1234567", Format::EAN8, "12345670"},
        {13, "9638507", Format::EAN8, "96385074"},
        {34, "01234567890", Format::UPCA, "012345678905"},
        {34, "72527273070", Format::UPCA, "725272730706"},
        {37, "123456", Format::UPCE, "01234565"},
        {37, "1123456", Format::UPCE, "11234562"},
        {37, "123453", Format::UPCE, "01234531"},
        {69, "0306406152", Format::EAN13, "9780306406157"},
        {69, "080442957X", Format::EAN13, "9780804429573"},
        {69, "9783161484100", Format::EAN13, "9783161484100"},
        {69, "9790306406156", Format::EAN13, "9790306406156"},
        {69, "306406152", Format::EAN13, "9780306406157"},
    };
    // Every first digit of an EAN-13 and, for both number systems, every UPC-E
    // check digit and every shape of the expansion. The decoder checks the
    // check digit, so the caption it must match is the one we wrote.
    for (char first = '0'; first <= '9'; ++first) {
        // The first digit is not drawn but chooses the parities of the left half, so ten values
        // run through the whole EAN-13 parity table.
        cases.push_back({13, first + std::string("12345678901"), Format::EAN13, ""});
    }
    for (char system : {'0', '1'}) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            // The changing digit has weight 1 in the check sum while the rest stays the same, so
            // ten values yield ten different check digits. The inner brackets build a string
            // first; adding system and digit directly would add two character codes.
            cases.push_back({37, system + (digit + std::string("23456")), Format::UPCE, ""});
            // The last digit picks the way of expansion. 47385 is chosen so that none of the ten
            // draws the UPC-E warning, which Render would report as a failure: its third digit is
            // above 2, and its fourth and fifth are not 0.
            cases.push_back({37, system + ("47385" + std::string(1, digit)), Format::UPCE, ""});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " " + c.text);
        const Bitmap& picture = Render(c.symbology, c.text);
        std::string expected = c.decoded.empty() ? ws.CodedText : c.decoded;
        // A real check for the cases with a typed reading; for the generated ones both sides are
        // the caption, and the decoder below does the testing.
        EXPECT_EQ(ws.CodedText, expected);
        EXPECT_EQ(testing::DecodeBytes(picture, c.format), expected);
    }
}

// The decoder's reading is compared with the caption, so the main symbol and its add-on both have
// to survive rendering.
TEST_F(EanFixture, AddOnsScanBehindTheirMainSymbol) {
    struct Case {
        int symbology;
        std::string text;
        Format format;
    };
    std::vector<Case> cases = {
        {13, "123456789012+12", Format::EAN13},
        {13, "123456789012+52495", Format::EAN13},
        {13, "1234567+12", Format::EAN8},
        {34, "01234567890+12345", Format::UPCA},
        {37, "123456+99", Format::UPCE},
        {37, "1123456+54321", Format::UPCE},
        {69, "0306406152+90000", Format::EAN13},
    };
    // Every 2-digit parity and every 5-digit checksum.
    for (const char* addOn : {"00", "01", "02", "03"}) {
        // 00 to 03 leave the remainders 0 to 3 modulo 4, one for each two-digit parity.
        cases.push_back({13, std::string("400638133393+") + addOn, Format::EAN13});
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
        // The checksum of 1234 and a digit d is 3 * (1 + 3 + d) + 9 * (2 + 4) = 66 + 3d. Its last
        // digit differs for the ten values of d, so each parity entry is used once.
        cases.push_back({13, std::string("400638133393+1234") + digit, Format::EAN13});
    }
    ZXing::DecodeHints hints;
    // With Require a main symbol without a readable add-on does not count as found, so a lost
    // add-on cannot pass unnoticed.
    hints.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Require);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.symbology) + " " + c.text);
        const Bitmap& picture = Render(c.symbology, c.text);
        std::string caption = ws.CodedText;
        std::string main = caption.substr(0, caption.find('+'));
        std::string addOn = caption.substr(caption.find('+') + 1);
        // The caption joins the two parts with '+', ZXing-cpp with a space, so the expected text
        // is put together again.
        EXPECT_EQ(testing::DecodeBytes(picture, c.format, hints), main + " " + addOn);
    }
}

// The one-element vector also rules out a second symbol found in the same picture. The type prefix
// follows from the length of the text, two digits or five.
TEST_F(EanFixture, AddOnsStandingAloneScan) {
    for (const char* text : {"12", "00", "01", "02", "03", "52495", "12345", "90000", "00000", "99999"}) {
        SCOPED_TRACE(text);
        const Bitmap& picture = Render(13, text);
        std::string type = std::string(text).size() == 2 ? "EAN-2:" : "EAN-5:";
        EXPECT_EQ(ZbarSymbols(picture), std::vector<std::string>{type + text});
    }
}

// The retail layout of the caption: the digits in their groups between the
// guards, the outside digits beyond them, the long bars running down beside
// the digits, an add-on's digits above it; the symbol reads with both
// decoders, the add-on too.
TEST_F(EanFixture, TheRetailCaptionPutsEachDigitGroupWhereTheStandardDoes) {
    struct Group {
        // Counted as module edges, so a digit group from 3 to 45 covers the six digits between the
        // guards. Negative numbers lie left of the first bar, in the quiet zone, where the first
        // digit of an EAN-13 stands.
        int First, Last;  // modules from the main symbol's first; the text lies within
        std::string Text;
    };
    struct Case {
        int Symbology;
        std::string Text;
        Format Decoded;
        std::string Reading;
        std::vector<Group> Groups;
        std::vector<int> LongModules;   // dark modules whose bars run down
        std::vector<int> ShortModules;  // dark modules whose bars do not
        // What zbar must report for the add-on, in the form that ZbarSymbols returns; empty where
        // the symbol has none.
        std::string ZbarAddOn;
    };
    // The long modules follow from the guards: in an EAN-13 the centre starts at 45 and is dark at
    // 46 and 48, and the end guard at 92 and 94. An add-on starts at 95 + 9 = 104. In a UPC-A the
    // outermost digits are printed outside the symbol, so their bars run down as well: 6 belongs
    // to the first digit, 88 to the last.
    const Case cases[] = {
        {13, "400638133393", Format::EAN13, "4006381333931",
         {{-9, 0, "4"}, {3, 45, "006381"}, {50, 92, "333931"}}, {0, 2, 46, 48, 92, 94}, {3 + 3, 50 + 1}, ""},
        {13, "400638133393+12", Format::EAN13, "4006381333931",
         {{-9, 0, "4"}, {3, 45, "006381"}, {50, 92, "333931"}, {104, 124, "12"}}, {0, 2}, {}, "EAN-2:12"},
        {13, "400638133393+52495", Format::EAN13, "4006381333931", {{104, 151, "52495"}}, {}, {}, "EAN-5:52495"},
        {13, "4006381", Format::EAN8, "40063812", {{3, 31, "4006"}, {36, 64, "3812"}}, {0, 2, 32, 34, 64, 66}, {}, ""},
        {34, "01234567890", Format::UPCA, "012345678905",
         {{-9, 0, "0"}, {10, 45, "12345"}, {50, 85, "67890"}, {95, 104, "5"}}, {0, 2, 6, 88}, {11, 51}, ""},
        {37, "0123456", Format::UPCE, "01234565", {{-9, 0, "0"}, {3, 45, "123456"}, {51, 60, "5"}}, {0, 2, 46, 50}, {},
         ""},
        {69, "316148410X", Format::EAN13, "9783161484100", {{-9, 0, "9"}, {3, 45, "783161"}, {50, 92, "484100"}}, {0, 2},
         {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        Prepare(c.Symbology, c.Text);
        ws.CharSize = 28;
        ws.TextAlign = 9;
        ws.BorderWidth = 20;
        ws.Height = 60;
        // Has to be set before RenderSymbol. The caption then comes as one shape for each digit
        // group in Digits, and the single Caption stays empty.
        slots.RetailCaption = true;
        int result = -1;
        const Bitmap* picture = RenderSymbol(ws, slots, &result, 2);
        ASSERT_NE(picture, nullptr) << ws.ErrorText;
        const Drawing& drawing = slots.Shapes;
        ASSERT_FALSE(drawing.Caption.has_value());
        // Module m's left edge at scale 2: the border and the quiet zone, then four pixels a module.
        const auto x = [&](int module) { return 4 * ws.BorderWidth + 4 * ws.WhiteSpaceWidth + 4 * module; };
        for (const Group& group : c.Groups) {
            const auto digits = std::find_if(drawing.Digits.begin(), drawing.Digits.end(),
                                             [&](const CaptionShape& shape) { return shape.Text == group.Text; });
            // The iterator is dereferenced in the next lines, so a missing group has to end the
            // test here.
            ASSERT_NE(digits, drawing.Digits.end()) << group.Text;
            EXPECT_GE(digits->Placement.left, x(group.First)) << group.Text;
            EXPECT_LE(digits->Placement.left + digits->Placement.width, x(group.Last)) << group.Text;
        }
        // The case with 52495 lists just the add-on's group, but the drawing also holds the three
        // groups of the main EAN-13, so 1 + 3 are expected.
        EXPECT_EQ(drawing.Digits.size(), c.Groups.size() + (c.Text.ends_with("+52495") ? 3 : 0));
        // Bars of Height modules between the border bands, all at scale 2.
        const int barsBottom = 2 * (2 * ws.BorderWidth + 2 * ws.Height);
        for (const int module : c.LongModules) EXPECT_NE(picture->Pixel(x(module) + 1, barsBottom + 2), White) << module;
        for (const int module : c.ShortModules) EXPECT_EQ(picture->Pixel(x(module) + 1, barsBottom + 2), White) << module;
        EXPECT_EQ(testing::DecodeBytes(*picture, c.Decoded), c.Reading);
        const std::vector<std::string> zbar = ZbarSymbols(*picture);
        EXPECT_FALSE(zbar.empty());
        // zbar may list the main symbol next to the add-on, so the add-on is searched for in the
        // list instead of comparing the list as a whole.
        if (!c.ZbarAddOn.empty()) {
            EXPECT_NE(std::find(zbar.begin(), zbar.end(), c.ZbarAddOn), zbar.end()) << ::testing::PrintToString(zbar);
        }
    }
}

}  // namespace
}  // namespace kestrova
