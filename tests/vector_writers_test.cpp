// The vector writers against the raster painter: all draw the one drawing,
// so the SVG as rsvg-convert renders it, the PDF as poppler does and the EPS
// as Ghostscript does show the raster's pixels, and scan wherever the
// raster does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/picture_files.h"
#include "render/renderer.h"
#include "service/label.h"
#include "render/eps_writer.h"
#include "render/pdf_writer.h"
#include "render/svg_writer.h"

namespace kestrova {
namespace {

using ZXing::BarcodeFormat;

struct SvgCase {
    std::string Name;
    int Symbology;
    std::string Text;
    std::optional<BarcodeFormat> Format;  // where the decoder reads the symbology
    int BorderWidth = 0;
    int OutputOptions = 0;
    int RotateAngle = 0;
    int Scale = 1;
    int CharSize = 0;
    Colour Fore = 0x000000;
    Colour Back = 0xFFFFFF;
};

void PrintTo(const SvgCase& c, std::ostream* out) { *out << c.Name; }

const SvgCase SvgCases[] = {
    {"Code128", 20, "Kestrova 128", BarcodeFormat::Code128},
    {"Box", 20, "ABC", BarcodeFormat::Code128, 5, 4},
    {"BarsAboveAndBelow", 20, "ABC", BarcodeFormat::Code128, 3, 2},
    {"Colours", 8, "KESTROVA", BarcodeFormat::Code39, 4, 4, 0, 1, 0, 0x800000, 0xC0FFFF},
    {"Code16kSeparators", 23, "KESTROVA CODE 16K STACKED", std::nullopt},
    {"Itf14Box", 72, "1540014128876", BarcodeFormat::ITF},
    {"FourStatePostal", 85, "01234567094987654321-01234567891", std::nullopt, 2, 2},
    {"TwoTrackPharmacode", 53, "1234", std::nullopt},
    {"Scale3", 13, "400638133393", BarcodeFormat::EAN13, 2, 0, 0, 3},
    {"Caption", 20, "ABC", BarcodeFormat::Code128, 12, 0, 0, 1, 20},
    {"CaptionScale2", 34, "01234567890", BarcodeFormat::UPCA, 10, 0, 0, 2, 16},
    {"Turn90", 20, "ABC", BarcodeFormat::Code128, 0, 0, 90},
    {"Turn180Framed", 20, "ABC", BarcodeFormat::Code128, 4, 4, 180},
    {"Turn270", 3, "12345678", BarcodeFormat::ITF, 0, 0, 270},
    {"TurnMinus90Stacked", 23, "KESTROVA", std::nullopt, 0, 0, -90},
    {"Turn450Scale2", 25, "KESTROVA 93", BarcodeFormat::Code93, 0, 0, 450, 2},
    {"Turn30", 20, "ABC", BarcodeFormat::Code128, 0, 0, 30},
    {"Turn1", 8, "KESTROVA", BarcodeFormat::Code39, 0, 0, 1},
    {"TurnMinus135", 20, "ABC", std::nullopt, 12, 4, -135},
};

// Whether a pixel has a neighbour of another colour: the edge of a bar.
bool OnEdge(const Bitmap& picture, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= picture.Width() || ny >= picture.Height()) continue;
            if (picture.Pixel(nx, ny) != picture.Pixel(x, y)) return true;
        }
    }
    return false;
}

// A writer, and the renderer of others that draws its files. Poppler and
// Ghostscript fill the pixels of a slanting edge by rules of their own, so
// a picture turned by another angle than a right one is read from their
// smooth drawing at four times the resolution. Ghostscript fills every
// pixel that a shape touches, so an edge that its arithmetic puts a trace
// past a pixel's boundary takes that pixel too: its turned pictures may
// differ at edges.
struct VectorWriter {
    std::string Name;
    bool (*Encode)(const Drawing&, std::vector<std::uint8_t>&, std::uint32_t);
    std::optional<Bitmap> (*Render)(const std::string&, int);
    std::optional<Bitmap> (*RenderSmooth)(const std::string&, int);
    bool ExactTurnedEdges;
};

void PrintTo(const VectorWriter& writer, std::ostream* out) { *out << writer.Name; }

const VectorWriter Writers[] = {
    {"Svg", EncodeSvg, [](const std::string& file, int dpi) { return testing::RenderSvg(file, dpi); }, nullptr, true},
    {"Pdf", EncodePdf, [](const std::string& file, int dpi) { return testing::RenderPdf(file, dpi); },
     [](const std::string& file, int dpi) { return testing::RenderPdf(file, dpi, true); }, true},
    {"Eps", EncodeEps, [](const std::string& file, int dpi) { return testing::RenderEps(file, dpi); },
     [](const std::string& file, int dpi) { return testing::RenderEps(file, dpi, true); }, false},
};

class VectorTest : public ::testing::TestWithParam<std::tuple<VectorWriter, SvgCase>> {};

TEST_P(VectorTest, RendersToTheRastersPixelsAndScans) {
    const VectorWriter& writer = std::get<0>(GetParam());
    const SvgCase& c = std::get<1>(GetParam());
    auto ws = std::make_unique<Workspace>();
    ResetWorkspace(*ws);
    ws->Symbology = c.Symbology;
    CopyText(ws->CodedText, c.Text.c_str());
    ws->BorderWidth = c.BorderWidth;
    ws->OutputOptions = c.OutputOptions;
    ws->RotateAngle = c.RotateAngle;
    ws->CharSize = c.CharSize;
    ws->TextAlign = 9;
    ws->ForeColor = c.Fore;
    ws->BackColor = c.Back;
    RenderSlots slots;
    const Bitmap* raster = RenderSymbol(*ws, slots, nullptr, c.Scale);
    ASSERT_NE(raster, nullptr) << ws->ErrorText;
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(writer.Encode(slots.Shapes, file, 0));
    const bool rightAngle = c.RotateAngle % 90 == 0;
    if (!rightAngle && writer.RenderSmooth != nullptr) {
        const std::optional<Bitmap> smooth = writer.RenderSmooth(std::string(file.begin(), file.end()), 4 * 96);
        ASSERT_TRUE(smooth.has_value());
        EXPECT_EQ(smooth->Width(), 4 * raster->Width());
        if (c.Format) {
            EXPECT_EQ(testing::DecodeBytes(*smooth, *c.Format), testing::DecodeBytes(*raster, *c.Format));
        }
        return;
    }
    const std::optional<Bitmap> drawn = writer.Render(std::string(file.begin(), file.end()), 96);
    ASSERT_TRUE(drawn.has_value());
    ASSERT_EQ(drawn->Width(), raster->Width());
    ASSERT_EQ(drawn->Height(), raster->Height());

    // Captions aside: glyphs are the font renderers' own.
    const Drawing& drawing = slots.Shapes;
    const auto inCaption = [&](int x, int y) {
        return drawing.Caption && x >= drawing.Caption->Rect.left && x < drawing.Caption->Rect.right &&
               y >= drawing.Caption->Rect.top && y < drawing.Caption->Rect.bottom;
    };
    // A turn by a right angle repeats one edge line of the picture in its
    // two-pixel margin, where the SVG leaves white; any other angle puts the
    // nearest pixel on either side of a slanting edge.
    const auto inMargin = [&](int x, int y) {
        return x < 2 || y < 2 || x >= raster->Width() - 2 || y >= raster->Height() - 2;
    };
    int differing = 0;
    for (int y = 0; y < raster->Height(); ++y) {
        for (int x = 0; x < raster->Width(); ++x) {
            if (raster->Pixel(x, y) == drawn->Pixel(x, y) || inCaption(x, y)) continue;
            ++differing;
            if (!drawing.Turned()) {
                ADD_FAILURE() << "pixel " << x << ", " << y;
            } else if (rightAngle && writer.ExactTurnedEdges ? !inMargin(x, y)
                                                             : !(OnEdge(*raster, x, y) || OnEdge(*drawn, x, y))) {
                ADD_FAILURE() << "pixel " << x << ", " << y << " away from an edge";
            }
            if (differing > 20 && ::testing::Test::HasFailure()) return;
        }
    }
    if (c.Format) {
        const std::optional<std::string> expected = testing::DecodeBytes(*raster, *c.Format);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(testing::DecodeBytes(*drawn, *c.Format), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Drawings, VectorTest, ::testing::Combine(::testing::ValuesIn(Writers), ::testing::ValuesIn(SvgCases)),
                         [](const ::testing::TestParamInfo<std::tuple<VectorWriter, SvgCase>>& info) {
                             return std::get<0>(info.param).Name + std::get<1>(info.param).Name;
                         });

TEST(SvgWriter, StatesItsSizeInInchesAtAResolution) {
    auto ws = std::make_unique<Workspace>();
    ResetWorkspace(*ws);
    ws->Symbology = 20;
    CopyText(ws->CodedText, "ABC");
    RenderSlots slots;
    ASSERT_NE(RenderSymbol(*ws, slots), nullptr);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(EncodeSvg(slots.Shapes, bytes, 300));
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_NE(svg.find("width=\"0.71983333"), std::string::npos) << svg.substr(0, 200);
    EXPECT_NE(svg.find("in\" viewBox=\"0 0 216 100\""), std::string::npos) << svg.substr(0, 200);
    const std::optional<Bitmap> drawn = testing::RenderSvg(svg, 300);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->Width(), 216);
    EXPECT_EQ(drawn->Height(), 100);
}

TEST(SvgWriter, TheCaptionIsTextInTheFontsFace) {
    auto ws = std::make_unique<Workspace>();
    ResetWorkspace(*ws);
    ws->Symbology = 32;  // Telepen takes any 7-bit byte
    CopyText(ws->CodedText, "a<b>&\"c\"\x01");
    ws->CharSize = 20;
    ws->BorderWidth = 12;
    ws->TextAlign = 9;
    const std::string prefix = "\xE9 ";
    ws->Prefix = prefix.c_str();
    RenderSlots slots;
    ASSERT_NE(RenderSymbol(*ws, slots), nullptr);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(EncodeSvg(slots.Shapes, bytes));
    const std::string svg(bytes.begin(), bytes.end());
    const std::string family = slots.Shapes.Caption->Font->Families().front();
    EXPECT_NE(svg.find("font-family=\"'" + family + "', sans-serif\""), std::string::npos) << svg;
    // Windows-1252 text as UTF-8, markup escaped, a control character replaced.
    EXPECT_NE(svg.find(">\xC3\xA9 a&lt;b&gt;&amp;&quot;c&quot;\xEF\xBF\xBD</text>"), std::string::npos) << svg;
    EXPECT_TRUE(testing::RenderSvg(svg).has_value());
}

}  // namespace
}  // namespace kestrova
