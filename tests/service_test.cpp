/*
 * Drives the barcode service through its setters, encodes, and checks the outcome in three places:
 * what the getters return, what lies in the process-wide Module, and which files appear in a
 * temporary folder. The service objects share Module, so settings, drawn rows and the last picture
 * outlive one call and one test. The fixture therefore releases and resets that state before each
 * test, and a test that encodes twice without InitWorkspace sees its rows add up. Tables of cases
 * feed loops that run the same calls on each entry. The last test runs two threads against the
 * shared state.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/label_files.h"
#include "tests/support/save_cases.h"
#include "tests/support/temporary_folder.h"
#include "service/encode_service.h"
#include "service/module_state.h"
#include "core/text_conversion.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::PngSignature;
using testing::ReadFile;
using testing::RowABC;

// A PNG file closes with the IEND chunk type and its checksum, so finding these bytes at the very
// end shows that the file was not cut short.
const std::string PngEnd = std::string("IEND\xAE\x42\x60\x82", 8);

// value() throws if the conversion gives nothing, so a malformed name or path fails the test at
// once instead of testing some other text.
std::u16string U16(const std::string& utf8) { return Utf16FromUtf8(utf8).value(); }

// PNG is the default branch, so an unlisted format is also expected to look like a PNG. For GIF
// only the 89a header is accepted.
std::string Signature(int format) {
    switch (format) {
        case FormatBmp: return "BM";
        case FormatGif: return "GIF89a";
        default: return PngSignature;
    }
}

// The module state's bytes, to show that a write stayed inside its buffer.
std::vector<unsigned char> Snapshot() {
    // The bytes are copied out, so later writes to Module do not alter an earlier snapshot.
    // Pointers and padding are included, which means nothing else may touch Module between two
    // snapshots that are compared.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&Module);
    return {bytes, bytes + sizeof Module};
}

// Defined first so that it also holds when the whole suite runs in one
// process; ctest runs every test in a process of its own.
TEST(ModuleStateTest, IsAllZeroUntilTheFirstInitWorkspace) {
    // Constructing a service must not initialise Module. If it did, the reads below would already
    // give the defaults 1, 20 and 0xFFFFFF that are expected only after InitWorkspace.
    EncodeService service;
    EXPECT_EQ(service.get_Symbology(), 0);
    EXPECT_EQ(service.get_WhiteSpaceWidth(), 0);
    EXPECT_EQ(service.get_BackColor(), 0u);
    EXPECT_EQ(service.get_CodedText(), u"");
    EXPECT_EQ(Module.Workspace.CharSet, nullptr);
    EXPECT_EQ(Module.Render.Picture(), nullptr);

    EXPECT_EQ(service.InitWorkspace(), 1);
    EXPECT_EQ(service.get_Symbology(), 1);
    EXPECT_EQ(service.get_WhiteSpaceWidth(), 20);
    EXPECT_EQ(service.get_BackColor(), 0xFFFFFFu);
}

class ServiceTest : public ::testing::Test {
protected:
    // A '.' in the folder's path would turn the rest of the path into an extension for names such
    // as "out", which are expected to gain .PNG. A failed ASSERT here keeps GoogleTest from
    // running the test body.
    void SetUp() override {
        // The extension rules look at the last '.' of the whole path.
        ASSERT_EQ(dir_.string().find('.'), std::string::npos) << "the temporary folder's path must hold no '.'";
        // InitWorkspace keeps an existing picture, so FreeWorkspace has to drop the one an earlier
        // test in the same process may have left.
        service_.FreeWorkspace();
        service_.InitWorkspace();
    }

    // An empty name yields the folder followed by '/', so the service's default extension produces
    // a file called .PNG inside the folder.
    std::string Path(const std::string& name) const { return dir_.string() + "/" + name; }

    // Directory iteration has no fixed order. Sorting lets tests compare against a literal list,
    // which must itself be written in byte order.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // InitWorkspace comes first because it clears the rows of earlier encodings and sets the
    // symbology back to 1, which would undo the 20 set here. Tests that want another symbology set
    // it after this call.
    void Code128(const std::u16string& text) {
        service_.InitWorkspace();
        service_.put_Symbology(20);
        service_.put_CodedText(text);
    }

    EncodeService service_;
    // Members are initialised in declaration order, so folder_ must stay above dir_, which takes
    // its path from it.
    const testing::TemporaryFolder folder_{"kestrova-service"};
    const fs::path& dir_ = folder_.Path();
};

// Pairs a property's setter and getter with the 32-bit Workspace field behind them, so that one
// loop can compare the public 16-bit view with the stored value. The lambdas capture nothing,
// which is what lets them convert to plain function pointers.
struct ShortProperty {
    const char* Name;
    void (*Put)(EncodeService&, std::int16_t);
    std::int16_t (*Get)(const EncodeService&);
    std::int32_t Workspace::*Field;
};

const ShortProperty ShortProperties[] = {
    {"Symbology", [](EncodeService& s, std::int16_t v) { s.put_Symbology(v); },
     [](const EncodeService& s) { return s.get_Symbology(); }, &Workspace::Symbology},
    {"WhiteSpaceWidth", [](EncodeService& s, std::int16_t v) { s.put_WhiteSpaceWidth(v); },
     [](const EncodeService& s) { return s.get_WhiteSpaceWidth(); }, &Workspace::WhiteSpaceWidth},
    {"BorderWidth", [](EncodeService& s, std::int16_t v) { s.put_BorderWidth(v); },
     [](const EncodeService& s) { return s.get_BorderWidth(); }, &Workspace::BorderWidth},
    {"OutputOptions", [](EncodeService& s, std::int16_t v) { s.put_OutputOptions(v); },
     [](const EncodeService& s) { return s.get_OutputOptions(); }, &Workspace::OutputOptions},
    {"RotateAngle", [](EncodeService& s, std::int16_t v) { s.put_RotateAngle(v); },
     [](const EncodeService& s) { return s.get_RotateAngle(); }, &Workspace::RotateAngle},
    {"CharSize", [](EncodeService& s, std::int16_t v) { s.put_CharSize(v); },
     [](const EncodeService& s) { return s.get_CharSize(); }, &Workspace::CharSize},
};

TEST_F(ServiceTest, SixteenBitPropertiesAreStoredSignExtendedAndReadAsTheirLow16Bits) {
    for (const ShortProperty& property : ShortProperties) {
        SCOPED_TRACE(property.Name);
        for (std::int16_t value : {std::int16_t{-1}, std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{1234}}) {
            property.Put(service_, value);
            EXPECT_EQ(property.Get(service_), value);
            // Comparing at full width catches a missing sign extension: -1 must be stored as
            // 0xFFFFFFFF, whereas 0x0000FFFF would still read back as -1 through the getter.
            EXPECT_EQ(Module.Workspace.*property.Field, std::int32_t{value});
        }
        // The dispatcher may leave values that do not fit 16 bits.
        Module.Workspace.*property.Field = 0x18000;
        // The low half of 0x18000 is 0x8000, which is -32768 as a signed 16-bit number. The getter
        // drops the upper bits and does not clamp to 32767.
        EXPECT_EQ(property.Get(service_), -32768);
    }
}

TEST_F(ServiceTest, TextAlignAndColoursKeepAll32Bits) {
    // Each value would change if it passed through 16 bits; 0x12345678, for one, would come back
    // as 0x5678.
    for (std::int32_t value : {0x12345678, -2, INT_MIN}) {
        service_.put_TextAlign(value);
        EXPECT_EQ(service_.get_TextAlign(), value);
    }
    // 0x00BBGGRR as hosts pass it; a system colour's high bit is kept too.
    for (Colour value : {0x00C08040u, 0x80000005u}) {
        service_.put_ForeColor(value);
        // The XOR flips the low 24 bits, so 0x00C08040 is paired with 0x003F7FBF. With two
        // different colours, a setter that wrote the other colour's field would be noticed.
        service_.put_BackColor(value ^ 0xFFFFFFu);
        EXPECT_EQ(service_.get_ForeColor(), value);
        EXPECT_EQ(service_.get_BackColor(), value ^ 0xFFFFFFu);
        EXPECT_EQ(Module.Workspace.ForeColor, value);
    }
}

// ReadBack differs from Given wherever the code page cannot hold a character or the text is cut at
// a zero.
struct ConversionCase {
    std::u16string Given;
    std::string Stored;
    std::u16string ReadBack;
};

TEST_F(ServiceTest, TextsAreStoredInWindows1252AndReadBackAsUtf16) {
    // "\x80" "5" is split because a hex escape would otherwise take the 5 as another digit. The
    // explicit length 5 keeps the zero inside AB\0CD; without it the string would end at AB before
    // reaching the service.
    const ConversionCase cases[] = {
        {u"ABC", "ABC", u"ABC"},
        {u"caf\u00E9", "caf\xE9", u"caf\u00E9"},
        {u"\u20AC5", "\x80" "5", u"\u20AC5"},
        {u"\u00FF\u0178", "\xFF\x9F", u"\u00FF\u0178"},
        {u"\u0100x", "?x", u"?x"},                   // not in the code page
        {u"\U0001F600x", "?x", u"?x"},               // one character of two UTF-16 units
        {std::u16string(u"\xD800x", 2), "?x", u"?x"},  // an unpaired surrogate
        {u"\u0081", "\x81", u"\u0081"},              // a byte the code page leaves undefined
        {std::u16string(u"AB\0CD", 5), "AB", u"AB"},  // read up to the first zero
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        service_.put_CodedText(c.Given);
        EXPECT_STREQ(Module.Workspace.CodedText, c.Stored.c_str());
        EXPECT_EQ(service_.get_CodedText(), c.ReadBack);
    }
}

TEST_F(ServiceTest, ANewTextReplacesTheWholeBufferAndNullIsEmpty) {
    service_.put_CodedText(u"12345");
    service_.put_CodedText(u"99");
    EXPECT_EQ(service_.get_CodedText(), u"99");
    // The getter stops at the first zero, so it cannot show leftovers. Comparing five raw bytes
    // proves that the old "345" was cleared as well, not just terminated.
    EXPECT_EQ(std::string(Module.Workspace.CodedText, 5), std::string("99\0\0\0", 5));

    service_.put_Prefix(u"No. ");
    // "No. " is stored first, so a setter that merely ignored null would leave it behind and fail
    // the next check.
    service_.put_Prefix(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(service_.get_Prefix(), u"");
}

// Buffer points into Module itself, which allows its offset within a snapshot to be computed.
// Capacity includes the terminating zero.
struct TextProperty {
    const char* Name;
    void (*Put)(EncodeService&, std::u16string_view);
    std::u16string (*Get)(const EncodeService&);
    const char* Buffer;
    std::size_t Capacity;
};

TEST_F(ServiceTest, AnOverlongTextKeepsTheLongestPrefixThatFitsAndNothingElseChanges) {
    const TextProperty properties[] = {
        {"CharSet", [](EncodeService& s, std::u16string_view v) { s.put_CharSet(v); },
         [](const EncodeService& s) { return s.get_CharSet(); }, Module.CharSetText, CharSetCapacity},
        {"CodedText", [](EncodeService& s, std::u16string_view v) { s.put_CodedText(v); },
         [](const EncodeService& s) { return s.get_CodedText(); }, Module.Workspace.CodedText, TextCapacity},
        {"Prefix", [](EncodeService& s, std::u16string_view v) { s.put_Prefix(v); },
         [](const EncodeService& s) { return s.get_Prefix(); }, Module.PrefixText, AffixCapacity},
        {"Surfix", [](EncodeService& s, std::u16string_view v) { s.put_Surfix(v); },
         [](const EncodeService& s) { return s.get_Surfix(); }, Module.SurfixText, AffixCapacity},
    };
    for (const TextProperty& property : properties) {
        SCOPED_TRACE(property.Name);
        // Taken anew for each property, because the overlong text of the previous round is still
        // in Module and must count as unchanged.
        const std::vector<unsigned char> before = Snapshot();
        property.Put(service_, std::u16string(300, u'\u00E9'));
        EXPECT_EQ(property.Get(service_), std::u16string(property.Capacity - 1, u'\u00E9'));

        // Every byte outside the buffer is as it was.
        const std::vector<unsigned char> after = Snapshot();
        // Both pointers are taken as byte addresses within Module, so their difference is the
        // index of the buffer's first byte in the snapshots.
        const auto offset = static_cast<std::size_t>(property.Buffer - reinterpret_cast<const char*>(&Module));
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i >= offset && i < offset + property.Capacity) continue;
            // ASSERT stops at the first stray byte, which is where an overrun begins, rather than
            // reporting each one that follows.
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
        EXPECT_EQ(property.Buffer[property.Capacity - 1], '\0');
    }
}

// One table serves two tests: the names go straight to ChooseOutputFile, then through Encode2File
// with the folder in front. Format has no meaning when Path is null.
struct ChoiceCase {
    std::string Name;
    std::optional<std::string> Path;  // null: nothing is written
    int Format;
};

// Names as a host passes them, and the file each one selects.
const ChoiceCase NameCases[] = {
    {"out", "out.PNG", FormatPng},
    {".png", ".png.PNG", FormatPng},  // the only '.' is the first character
    {"", ".PNG", FormatPng},
    {"label.bmp", "label.bmp", FormatBmp},
    {"label.BMP", "label.BMP", FormatBmp},
    {"label.Bmp", "label.Bmp", FormatBmp},
    {"label.gif", "label.gif", FormatGif},
    {"label.png", "label.png", FormatPng},
    {"a.b.Gif", "a.b.Gif", FormatGif},
    {"/tmp/.png", "/tmp/.png", FormatPng},  // the first character of the whole name counts
    {"\u00E9t\u00E9 \u20AC \u0100.png", "\u00E9t\u00E9 \u20AC \u0100.png", FormatPng},
    {"label.", std::nullopt, 0},
    {"label.jpg", std::nullopt, 0},
    {"label.tiff", std::nullopt, 0},
    {"label.pngx", std::nullopt, 0},
    {"c:\\out.old\\label", std::nullopt, 0},
};

TEST(ChooseOutputFileTest, TheExtensionAfterTheLastDotSelectsTheFormat) {
    for (const ChoiceCase& c : NameCases) {
        SCOPED_TRACE("'" + c.Name + "'");
        // Only the choice is made here, so absolute names such as /tmp/.png can be tried without
        // writing outside the test's folder.
        const std::optional<OutputFile> output = ChooseOutputFile(c.Name);
        ASSERT_EQ(output.has_value(), c.Path.has_value());
        // The assertion above has made both optionals agree, so past this point c.Path holds a
        // value too.
        if (!output) continue;
        EXPECT_EQ(output->Path, *c.Path);
        EXPECT_EQ(output->Format, c.Format);
    }
}

TEST_F(ServiceTest, Encode2FileWritesTheFileThatTheNameSelects) {
    for (const ChoiceCase& c : NameCases) {
        // Inside the test's folder a leading '.' or a folder of its own is no
        // longer at the start of the name.
        if (!c.Name.empty() && (c.Name[0] == '.' || c.Name[0] == '/')) continue;
        SCOPED_TRACE("'" + c.Name + "'");
        // The reset is needed in every round. Nine of the names are written, and without it their
        // rows would pile up until the ninth no longer fitted the eight-row record and returned 0.
        Code128(u"ABC");
        const std::int32_t result = service_.Encode2File(U16(Path(c.Name)));
        if (!c.Path) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(Files().empty());
            continue;
        }
        EXPECT_EQ(result, 1);
        ASSERT_EQ(Files(), std::vector<std::string>{*c.Path});
        const std::string content = ReadFile(Path(*c.Path));
        const std::string signature = Signature(c.Format);
        EXPECT_EQ(content.substr(0, signature.size()), signature);
        // Leaves the folder empty for the next round, which expects exactly one file or none. On a
        // file system that ignores case, label.bmp would otherwise lend its old spelling to
        // label.BMP.
        fs::remove(Path(*c.Path));
    }
}

TEST_F(ServiceTest, TheSavedPictureIsTheWorkedCode128Symbol) {
    Code128(u"ABC");
    ASSERT_EQ(service_.Encode2File(U16(Path("label.png"))), 1);
    // The picture stays in Module after the save, so the symbol is decoded from the bitmap itself;
    // the file is checked only by its first and last bytes.
    const Bitmap* picture = Module.Render.Picture();
    ASSERT_NE(picture, nullptr);
    // Start, three letters and check character take 11 modules each and the stop takes 13, so 68
    // modules. At 2 pixels each that is 136, plus 80 pixels of quiet zones gives 216.
    EXPECT_EQ(picture->Width(), 216);
    EXPECT_EQ(picture->Height(), 100);
    EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128), "ABC");
    const std::string content = ReadFile(Path("label.png"));
    EXPECT_EQ(content.substr(0, PngSignature.size()), PngSignature);
    EXPECT_EQ(content.substr(content.size() - PngEnd.size()), PngEnd);
}

TEST_F(ServiceTest, ANonAsciiTextReachesTheSymbolAsItsCodePageByte) {
    Code128(u"\u00E9");
    ASSERT_EQ(service_.Encode2File(U16(Path("label.png"))), 1);
    ASSERT_NE(Module.Render.Picture(), nullptr);
    // The symbol must carry the single byte E9. Had the text been encoded as UTF-8, two bytes
    // would be decoded.
    EXPECT_EQ(testing::DecodeBytes(*Module.Render.Picture(), ZXing::BarcodeFormat::Code128), "\xE9");
}

TEST_F(ServiceTest, TheCaptionBuffersAreLinkedByEncode2File) {
    EXPECT_EQ(Module.Workspace.CharSet, nullptr);
    EXPECT_EQ(Module.Workspace.Prefix, nullptr);
    EXPECT_EQ(Module.Workspace.Surfix, nullptr);
    Code128(u"ABC");
    // No format matches .jpg, so no file is written, yet the pointers are set. Linking therefore
    // does not depend on a usable file name.
    service_.Encode2File(U16(Path("label.jpg")));
    EXPECT_EQ(Module.Workspace.CharSet, Module.CharSetText);
    EXPECT_EQ(Module.Workspace.Prefix, Module.PrefixText);
    EXPECT_EQ(Module.Workspace.Surfix, Module.SurfixText);
}

TEST_F(ServiceTest, ARefusedTextGivesZeroAndStillDrawsTheEmptySymbol) {
    service_.put_Symbology(27);
    service_.put_CodedText(u"ABC");
    // A result of 0 does not mean that no file exists: this call returns 0 and label.png is still
    // written, as the last check shows.
    EXPECT_EQ(service_.Encode2File(U16(Path("label.png"))), 0);
    EXPECT_STREQ(Module.Workspace.ErrorText, "error: UPCD1 not supported");
    // Quiet zones only: 4 x 20 pixels wide, as hosts have always received it.
    ASSERT_NE(Module.Render.Picture(), nullptr);
    EXPECT_EQ(Module.Render.Picture()->Width(), 80);
    EXPECT_EQ(Files(), std::vector<std::string>{"label.png"});
}

TEST_F(ServiceTest, Symbology57WritesNoFileAndLeavesAnExistingOneAlone) {
    Code128(u"ABC");
    // Leaves a finished picture in Module, so a service that saved whatever picture it still held
    // would be caught creating new.png or replacing existing.png below.
    ASSERT_EQ(service_.Encode2File(U16(Path("first.png"))), 1);
    std::ofstream(Path("existing.png")) << "old";

    service_.put_Symbology(57);
    EXPECT_EQ(service_.Encode2File(U16(Path("new.png"))), 0);
    EXPECT_EQ(service_.Encode2File(U16(Path("existing.png"))), 0);
    EXPECT_STREQ(Module.Workspace.ErrorText, "error: Maxicode cannot be displayed in a PNG file");
    EXPECT_EQ(Files(), (std::vector<std::string>{"existing.png", "first.png"}));
    EXPECT_EQ(ReadFile(Path("existing.png")), "old");
}

// Uses no ServiceTest fixture. Each case brings its own folder, prepares it before the encoding
// and checks it afterwards.
class ServiceSaveCase : public ::testing::TestWithParam<testing::SaveCase> {};

TEST_P(ServiceSaveCase, PResultSaysWhetherTheFileWasWritten) {
    const testing::SaveCase& c = GetParam();
    const testing::SaveFolder folder;
    c.Prepare(folder.Path());
    const std::u16string path = U16((folder.Path() / c.Target).string());
    // The encoding runs under the case's restriction, and its result comes back as text. An empty
    // optional means the restriction could not be applied, so the test is skipped rather than
    // failed.
    const std::optional<std::string> result = testing::InChild(c.Restrict, [&path] {
        EncodeService service;
        // There is no SetUp here to reset Module, so the callback does it before setting any
        // property.
        service.InitWorkspace();
        service.put_Symbology(20);
        service.put_CodedText(u"ABC");
        return std::to_string(service.Encode2File(path));
    });
    if (!result) GTEST_SKIP() << testing::CannotRestrict(c.Restrict);
    // A case with a Reason is one whose save must fail, hence "0". The folder is checked in both
    // outcomes, so a failed save must also leave the state the case describes.
    EXPECT_EQ(*result, c.Reason ? "0" : "1");
    c.Check(folder.Path());
}

INSTANTIATE_TEST_SUITE_P(Targets, ServiceSaveCase, ::testing::ValuesIn(testing::SaveCases), testing::SaveCaseName);

TEST_F(ServiceTest, ARowThatDoesNotFitTheRecordGivesZero) {
    Code128(u"ABC");
    // InitWorkspace is deliberately not called between rounds, so each encoding adds one row until
    // the record holds MaxRows of them.
    for (int encoding = 1; encoding <= MaxRows; ++encoding) {
        SCOPED_TRACE(encoding);
        EXPECT_EQ(service_.Encode2File(U16(Path("label.png"))), 1);
    }
    // The ninth row is dropped: the picture still shows the eight rows of ABC.
    for (const std::u16string text : {u"DEF", u"ABC"}) {
        SCOPED_TRACE(Utf8FromUtf16(text));
        service_.put_CodedText(text);
        EXPECT_EQ(service_.Encode2File(U16(Path("label.png"))), 0);
        // DEF would show as a different row if it had replaced one. Repeating ABC shows that the 0
        // comes from the full record and not from the change of text.
        EXPECT_EQ(service_.ModuleRows(), std::vector<std::string>(MaxRows, RowABC));
    }
}

TEST_F(ServiceTest, ACodeThatReachesNoEncoderGivesZero) {
    for (const std::int16_t symbology : {55, 56, 58, 71, 84}) {
        // Run with and without a border, since neither setting may leave a row behind when nothing
        // was encoded.
        for (const std::int16_t border : {0, 3}) {
            SCOPED_TRACE(std::to_string(symbology) + ", border " + std::to_string(border));
            service_.InitWorkspace();
            service_.put_Symbology(symbology);
            service_.put_BorderWidth(border);
            service_.put_CodedText(u"ABC");
            EXPECT_EQ(service_.Encode2File(U16(Path("label.png"))), 0);
            EXPECT_TRUE(service_.ModuleRows().empty());
        }
    }
    // A code with no encoder leaves the rows that an earlier encoding drew.
    Code128(u"ABC");
    ASSERT_EQ(service_.Encode2File(U16(Path("label.png"))), 1);
    // Only the symbology changes, with no InitWorkspace, so the row of ABC is still in the record.
    // Exactly one row afterwards means that the failed call neither cleared nor added any.
    service_.put_Symbology(58);
    EXPECT_EQ(service_.Encode2File(U16(Path("label.png"))), 0);
    EXPECT_EQ(service_.ModuleRows(), std::vector<std::string>{RowABC});
}

// The last three fields are what the getters must return after encoding. Each case starts from 5,
// 1 and 1, so other numbers there mean that the encoding replaced the setting.
struct RewriteCase {
    std::int16_t Symbology;
    std::int16_t ReadsBack;
    std::int16_t WhiteSpaceWidth, BorderWidth, OutputOptions;  // after the encoding
};

TEST_F(ServiceTest, SettingsThatTheDispatcherRewritesReadBackRewritten) {
    const RewriteCase cases[] = {
        {-1, 20, 5, 1, 1},
        {5, 2, 5, 1, 1},
        {83, 82, 5, 1, 1},
        {23, 23, 16, 2, 2},  // Code 16K's fixed frame
        {72, 72, 20, 8, 4},  // ITF-14's fixed frame
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.Symbology);
        service_.InitWorkspace();
        service_.put_Symbology(c.Symbology);
        service_.put_WhiteSpaceWidth(5);
        service_.put_BorderWidth(1);
        service_.put_OutputOptions(1);
        service_.put_CodedText(u"12345");
        // The .jpg name yields no file, but the encoding still runs and rewrites the settings. The
        // return value is left unchecked because only the settings matter here.
        service_.Encode2File(U16(Path("label.jpg")));
        EXPECT_EQ(service_.get_Symbology(), c.ReadsBack);
        EXPECT_EQ(service_.get_WhiteSpaceWidth(), c.WhiteSpaceWidth);
        EXPECT_EQ(service_.get_BorderWidth(), c.BorderWidth);
        EXPECT_EQ(service_.get_OutputOptions(), c.OutputOptions);
    }
}

TEST_F(ServiceTest, ASecondEncodingWithoutInitWorkspaceAddsItsRowBelow) {
    Code128(u"ABC");
    service_.Encode2File(U16(Path("one.png")));
    EXPECT_EQ(service_.ModuleRows(), std::vector<std::string>{RowABC});
    // Symbology and text carry over from the first call, so the same row is drawn again beneath
    // the first one.
    service_.Encode2File(U16(Path("two.png")));
    EXPECT_EQ(service_.ModuleRows(), (std::vector<std::string>{RowABC, RowABC}));
    service_.InitWorkspace();
    EXPECT_TRUE(service_.ModuleRows().empty());
}

TEST_F(ServiceTest, FreeWorkspaceReleasesThePictureAndInitWorkspaceKeepsIt) {
    Code128(u"ABC");
    service_.Encode2File(U16(Path("label.png")));
    service_.InitWorkspace();
    EXPECT_NE(Module.Render.Picture(), nullptr);
    EXPECT_EQ(service_.FreeWorkspace(), 1);
    EXPECT_EQ(Module.Render.Picture(), nullptr);
    // A second release finds no picture and must still report 1, so callers may free more than
    // once.
    EXPECT_EQ(service_.FreeWorkspace(), 1);
}

TEST_F(ServiceTest, EncodeToFileReportsBeforeItDecidesToSave) {
    std::ofstream(Path("label.png")) << "old";
    Code128(u"ABC");
    service_.put_Symbology(27);
    // SaveWhen::Encoded keeps a refused text from touching the file, unlike Encode2File, which
    // saves the empty symbol for the same symbology 27. The "old" content makes an unwanted write
    // visible.
    const EncodeReport refused = service_.EncodeToFile(OutputFile{Path("label.png"), FormatPng}, SaveWhen::Encoded);
    EXPECT_EQ(refused.Result, ResultUnsupported);
    EXPECT_EQ(refused.Message, "error: UPCD1 not supported");
    EXPECT_FALSE(refused.TextEncoded());
    EXPECT_FALSE(refused.Save.Saved);
    EXPECT_EQ(ReadFile(Path("label.png")), "old");

    Code128(u"ABC");
    service_.put_Symbology(0);
    // Symbology 0 falls back to Code 128 with a warning. A warning still counts as encoded, so the
    // save goes ahead and replaces "old".
    const EncodeReport warned = service_.EncodeToFile(OutputFile{Path("label.png"), FormatPng}, SaveWhen::Encoded);
    EXPECT_EQ(warned.Result, ResultOk);
    EXPECT_EQ(warned.Message, "warning: Symbology out of range, using Code 128");
    EXPECT_TRUE(warned.TextEncoded());
    EXPECT_TRUE(warned.Save.Saved);
    EXPECT_EQ(ReadFile(Path("label.png")).substr(0, PngSignature.size()), PngSignature);
}

// Two threads on one service: without the module lock the text copies tear
// and a FreeWorkspace releases the picture under a save.
TEST_F(ServiceTest, TwoThreadsTakeTurnsOnTheSharedState) {
    constexpr int Rounds = 150;
    // Every thread has its own service object and its own counter, leaving Module as what they
    // contend for. Only one of them resets, so its FreeWorkspace can fall in the middle of the
    // other's encoding or save.
    const auto hammer = [this](char16_t digit, const std::string& file, bool resets, int& torn) {
        EncodeService service;
        const std::u16string text(99, digit);
        for (int i = 0; i < Rounds; ++i) {
            if (resets) {
                service.InitWorkspace();
                service.FreeWorkspace();
            }
            service.put_Symbology(20);
            service.put_CodedText(text);
            const std::u16string read = service.get_CodedText();
            // Whole texts only; empty right after the other thread's InitWorkspace.
            if (!read.empty() && read != std::u16string(99, u'1') && read != std::u16string(99, u'2')) ++torn;
            // The result is ignored because it depends on timing: the other thread may have
            // changed the text, or the rows may have filled the record since the last reset.
            service.Encode2File(U16(Path(file)));
        }
    };
    int tornA = 0, tornB = 0;
    // std::thread copies its arguments, so std::ref is needed for the lambda to count in tornA
    // itself.
    std::thread a(hammer, u'1', "a.png", false, std::ref(tornA));
    std::thread b(hammer, u'2', "b.gif", true, std::ref(tornB));
    // Both joins must come before the counters and files are read, since until then the threads
    // may still be writing them.
    a.join();
    b.join();

    EXPECT_EQ(tornA, 0);
    EXPECT_EQ(tornB, 0);
    ASSERT_EQ(Files(), (std::vector<std::string>{"a.png", "b.gif"}));
    const std::string png = ReadFile(Path("a.png"));
    EXPECT_EQ(png.substr(0, PngSignature.size()), PngSignature);
    EXPECT_EQ(png.substr(png.size() - PngEnd.size()), PngEnd);
    const std::string gif = ReadFile(Path("b.gif"));
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    // A GIF ends with the trailer byte 3B, so together with the header this shows that the last
    // save ran to its end.
    EXPECT_EQ(gif.back(), '\x3B');
}

}  // namespace
}  // namespace kestrova
