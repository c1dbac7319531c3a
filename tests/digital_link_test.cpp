// GS1 Digital Link in QR Code and Data Matrix: URIs read back exactly by
// ZXing-cpp, zbar and dmtxread, element strings made into URIs that parse
// back to them, and the refusals of URIs that a till could not parse.
// zbar first: its C++ headers clash with macros of the headers below.
#include "tests/support/zbar_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/label.h"
#include "symbologies/gs1_digital_link.h"
#include "tests/support/decode.h"
#include "tests/support/dmtx_read.h"

namespace kestrova {
namespace {

// Tests draw through one LabelState on the heap, and Ws() shows its workspace. Draw starts that
// state afresh, so a case in a loop owes nothing to the one before it, and whatever Ws() or the
// grid should prove about a drawing must be read before the next Draw.
class DigitalLinkTest : public ::testing::Test {
protected:
    // InitLabel comes first, because the symbology, text and domain have to be set on a fresh
    // label for EncodeLabel to see them. An unknown name is reported but does not stop the
    // drawing: EXPECT may stand in a function that returns a value, a fatal ASSERT may not. An
    // empty domain stands for the default one.
    EncodeReport Draw(const std::string& text, const char* name, const std::string& domain = "") {
        InitLabel(*label_);
        EXPECT_TRUE(ChooseSymbology(*label_, name));
        label_->Text = text;
        label_->Options.DlDomain = domain;
        return EncodeLabel(*label_, std::nullopt, SaveWhen::Drawn, 2);
    }
    const Workspace& Ws() const { return label_->Workspace; }

    std::unique_ptr<LabelState> label_ = std::make_unique<LabelState>();
};

// Keys, qualifiers in their order, attributes, percent-encoding, a path
// prefix and a parameter that is no AI; the first ones the standard's own.
const struct {
    // Serves as input and as expected reading: the decoders must give these bytes back unchanged,
    // with escapes, port, fragment and upper-case scheme.
    const char* Uri;
    // The elements in brackets, path first and then query, with the percent-encoding undone:
    // 32a%2Fb in the URI is 32a/b here. A parameter that is no AI, such as linkType, and the
    // fragment #top leave no trace.
    const char* Caption;
} Uris[] = {
    {"https://id.gs1.org/01/09506000134352/10/ABC123?17=261231", "(01)09506000134352(10)ABC123(17)261231"},
    {"https://id.gs1.org/01/09506000134352", "(01)09506000134352"},
    {"https://example.com/01/09506000134352/22/2A/10/AB-123/21/12345?17=260426&3103=000195",
     "(01)09506000134352(22)2A(10)AB-123(21)12345(17)260426(3103)000195"},
    {"https://id.gs1.org/414/9520123456788/254/32a%2Fb", "(414)9520123456788(254)32a/b"},
    {"https://id.gs1.org/00/106141412345678908", "(00)106141412345678908"},
    {"https://example.com/products/shop/01/09506000134352/21/%21%22x?linkType=gs1:pip&15=261200",
     "(01)09506000134352(21)!\"x(15)261200"},
    {"http://example.com:8080/8004/0950600013430000001", "(8004)0950600013430000001"},
    {"HTTPS://example.com/01/09506000134352/235/TPX1#top", "(01)09506000134352(235)TPX1"},
    // A GTIN-13 and a GTIN-8 in the path stand for their GTIN-14.
    {"https://id.gs1.org/01/9506000134352?3103=000195", "(01)09506000134352(3103)000195"},
    {"https://id.gs1.org/01/95060002", "(01)00000095060002"},
};

// The caption is normalised but the symbol is not: for /01/95060002 the caption shows
// (01)00000095060002, while both symbologies must still carry the URI with its eight digits.
TEST_F(DigitalLinkTest, UrisReadBackExactlyWithTheElementStringsAsCaption) {
    for (const auto& c : Uris) {
        SCOPED_TRACE(c.Uri);
        const EncodeReport qr = Draw(c.Uri, "gs1-dl-qrcode");
        // ASSERT rather than EXPECT, because Picture is dereferenced just below; a refusal ends
        // the test here and shows the error text.
        ASSERT_TRUE(qr.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(std::string(Ws().CodedText), c.Caption);
        EXPECT_EQ(testing::DecodeBytes(*qr.Picture, ZXing::BarcodeFormat::QRCode), c.Uri);
        // Comparing with a one-element vector also demands that zbar finds a single symbol; the
        // helper's strings carry the type name and a colon before the data.
        EXPECT_EQ(testing::ZbarDecode(*qr.Picture, {zbar::ZBAR_QRCODE}), std::vector<std::string>{"QR-Code:" + std::string(c.Uri)});
        // This Draw starts the same label again, so the QR Code's caption had to be checked above.
        const EncodeReport dm = Draw(c.Uri, "gs1-dl-datamatrix");
        ASSERT_TRUE(dm.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(std::string(Ws().CodedText), c.Caption);
        EXPECT_EQ(testing::DmtxRead(*dm.Picture), c.Uri);
    }
}

// The primary key leads the path, its qualifiers follow in a fixed order whatever order they came
// in, and the remaining elements go into the query. So (21)1&2(10)X(22)V becomes
// /22/V/10/X/21/1%262, and the 17 of the first case moves behind 10. Beside the key 00, 02 is no
// key but goes into the query.
TEST_F(DigitalLinkTest, ElementStringsBecomeAUriThatParsesBackToThem) {
    const struct {
        const char* Text;
        const char* Domain;
        const char* Uri;
    } cases[] = {
        {"(01)09506000134352(17)261231(10)AB/1", "", "https://id.gs1.org/01/09506000134352/10/AB%2F1?17=261231"},
        {"(01)09506000134352(21)1&2(10)X(22)V", "https://example.com/shop/",
         "https://example.com/shop/01/09506000134352/22/V/10/X/21/1%262"},
        {"(3103)000195(01)09506000134352(235)T", "http://e.co", "http://e.co/01/09506000134352/235/T?3103=000195"},
        {"(414)9520123456788(254)32a/b(90)x+y", "", "https://id.gs1.org/414/9520123456788/254/32a%2Fb?90=x%2By"},
        {"(00)106141412345678908(02)09506000134352(37)12", "",
         "https://id.gs1.org/00/106141412345678908?02=09506000134352&37=12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const EncodeReport qr = Draw(c.Text, "gs1-dl-qrcode", c.Domain);
        ASSERT_TRUE(qr.TextEncoded()) << Ws().ErrorText;
        EXPECT_EQ(testing::DecodeBytes(*qr.Picture, ZXing::BarcodeFormat::QRCode), c.Uri);
        // The direct call takes the domain as it is, so the empty string that Draw accepts is
        // replaced by the default here.
        const gs1::DigitalLink made = gs1::ReadDigitalLink(c.Text, *c.Domain != '\0' ? c.Domain : gs1::DefaultDigitalLinkDomain);
        EXPECT_EQ(made.Uri, c.Uri);
        // The same elements, whatever order the path and query put them in.
        std::vector<gs1::Element> given = gs1::ReadElementStrings(c.Text).Elements;
        std::vector<gs1::Element> back = gs1::ReadDigitalLink(c.Uri).Strings.Elements;
        // Orders by AI alone. That pairs the two lists without doubt because no case repeats an
        // AI; std::sort leaves equal keys in no particular order.
        const auto byAi = [](const gs1::Element& a, const gs1::Element& b) { return a.AiDigits < b.AiDigits; };
        std::sort(given.begin(), given.end(), byAi);
        std::sort(back.begin(), back.end(), byAi);
        // The loop below indexes back by the size of given, so unequal sizes have to stop the test
        // first.
        ASSERT_EQ(back.size(), given.size());
        for (std::size_t i = 0; i < given.size(); ++i) {
            EXPECT_EQ(back[i].AiDigits, given[i].AiDigits);
            EXPECT_EQ(back[i].Value, given[i].Value);
        }
    }
}

// Whole messages are compared, so the wording and the part it names are both fixed. In the first
// case the weights 3 and 1, from the left over 0950600013435, sum to 78; 2 is missing to 80, so
// the final 3 is refused.
TEST_F(DigitalLinkTest, RefusalsNameThePartThatIsWrong) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"https://e.com/01/09506000134353", "error: (01) check digit is 2, not 3"},
        {"https://e.com/01/09506000134352/21/X/10/Y", "error: GS1 Digital Link: /10/ must come before /21/"},
        {"https://e.com/10/ABC", "error: GS1 Digital Link: /10/ must follow /01/..."},
        {"https://e.com/01/09506000134352/10/A/10/B", "error: GS1 Digital Link: /10/ is given twice"},
        {"https://e.com/01/09506000134352?17=261231&17=261231", "error: GS1 Digital Link: query 17 is given twice"},
        {"https://e.com/01/09506000134352?9999=1", "error: GS1 Digital Link: query 9999 is no GS1 application identifier"},
        {"https://e.com/01/09506000134352/99/1", "error: GS1 Digital Link: /99/ is no key qualifier of /01/"},
        {"https://e.com/01/09506000134352?17=2613", "error: query 17=2613 needs 6 digits, a date YYMMDD"},
        {"https://e.com/01/09506000134352?17=261331", "error: query 17=261331 is not a date YYMMDD"},
        {"https://e.com/01/0950600013435A", "error: (01) holds 'A' at 14: 14 digits with the check digit"},
        {"https://e.com/01/09506000134352/10/A%2", "error: GS1 Digital Link: %2 is no percent-encoding"},
        {"https://e.com/01/09506000134352/10/A%zz", "error: GS1 Digital Link: %zz is no percent-encoding"},
        {"https://e.com/shop", "error: GS1 Digital Link: no primary key in the path, such as /01/ and a GTIN"},
        {"https://e.com/x?01=09506000134352", "error: GS1 Digital Link: query 01 is a primary key, which belongs in the path"},
        {"https://e.com/01/09506000134352?10=AB", "error: GS1 Digital Link: query 10 qualifies /01/ and belongs in the path"},
        {"https://e.com/01/09506000134352/00/106141412345678908",
         "error: GS1 Digital Link: /00/ after /01/: one primary key in a path"},
        {"https://e.com/01", "error: GS1 Digital Link: /01/ has no value after it"},
        {"ftp://e.com/01/09506000134352", "error: GS1 Digital Link: a URI begins with https:// or http://"},
        {"https:///01/09506000134352", "error: GS1 Digital Link: no domain after the scheme"},
        {"https://e.com/01/09506000134352/10/A B", "error: GS1 Digital Link: a space, a control character or one past ASCII must be percent-encoded"},
        {"(10)ABC", "error: (10) needs (01), (02), (03) or (8006)"},
        {"(90)ABC", "error: GS1 Digital Link: the element strings hold no primary key, such as (01)"},
        {"(01)09506000134352(414)9520123456788", "error: GS1 Digital Link: one primary key in a URI, not (01) and (414)"},
    };
    for (const auto& c : cases) {
        // Both symbologies have to refuse a text in the same words, and the trace tells which of
        // them did not.
        for (const char* name : {"gs1-dl-qrcode", "gs1-dl-datamatrix"}) {
            SCOPED_TRACE(std::string(c.Text) + " " + name);
            const EncodeReport report = Draw(c.Text, name);
            EXPECT_FALSE(report.TextEncoded());
            EXPECT_EQ(std::string(Ws().ErrorText), c.Message);
            // Measured on the expected text, which stands for the real one once the comparison
            // above holds.
            EXPECT_LT(std::string(c.Message).size(), 100u);
            EXPECT_TRUE(label_->Grid.Empty());
        }
    }
    // A domain that cannot begin a URI.
    EXPECT_FALSE(Draw("(01)09506000134352", "gs1-dl-qrcode", "example.com").TextEncoded());
    // The element string draws well under the default domain, so this refusal is about the domain:
    // example.com has no scheme in front.
    EXPECT_EQ(std::string(Ws().ErrorText), "error: dl-domain is https:// or http://, a host and an optional path");
}

}  // namespace
}  // namespace kestrova
