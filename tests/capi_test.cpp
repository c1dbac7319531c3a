// The C interface as a host sees it through libkestrova.so: numbers and texts
// are stored as the service stores them, kestrova_write_file gives what
// Encode2File gives for the same settings, rendering to memory gives the
// file's bytes, and labels on different threads share nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/decode.h"
#include "kestrova.h"
#include "tests/support/label_files.h"
#include "tests/support/picture_files.h"
#include "tests/support/png_pixels.h"
#include "tests/support/save_cases.h"
#include "service/encode_service.h"
#include "core/text_conversion.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

using Label = std::unique_ptr<kestrova_label, decltype(&kestrova_free)>;
using Bytes = std::unique_ptr<unsigned char, decltype(&kestrova_free_bytes)>;

// Gives each test a label that kestrova_free releases when the Label leaves scope, also when a
// failed ASSERT returns early. A null from kestrova_new becomes an exception here, so callers can
// pass label.get() on without a check of their own.
Label NewLabel() {
    Label label(kestrova_new(), kestrova_free);
    if (label == nullptr) throw std::bad_alloc();
    return label;
}

// The input has to be well-formed UTF-8: value() throws when the conversion gives nothing, so a
// wrong literal in a test case ends that test instead of being compared as an empty text.
std::u16string U16(const std::string& utf8) { return Utf16FromUtf8(utf8).value(); }

using TextGetter = int (*)(const kestrova_label*, char*, std::size_t);

// Reads a text through one of the C getters, with a buffer of the size the header promises is
// enough. The return turns the char array into a string up to its first NUL, so the getter has to
// terminate what it writes.
std::string Text(const kestrova_label* label, TextGetter get) {
    char buffer[KESTROVA_TEXT_SIZE];
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so cannot
    // stand in a function that returns one.
    EXPECT_EQ(get(label, buffer, sizeof buffer), KESTROVA_OK);
    return buffer;
}

int Result(const kestrova_label* label) {
    int result = -1;
    EXPECT_EQ(kestrova_get_result(label, &result), KESTROVA_OK);
    return result;
}

// The return value and the bytes are kept apart because they vary independently: a refused text
// gives Made 0 with bytes, symbology 57 gives Made 0 without, and a negative Made is an error
// code.
struct Rendered {
    int Made = -1;
    std::optional<std::string> Bytes;  // null: no bytes were given
};

// Calls kestrova_render and copies its buffer into a string, so tests can compare, decode and drop
// the result without thinking of who frees it.
Rendered Render(kestrova_label* label, int format) {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    Rendered out;
    out.Made = kestrova_render(label, format, &data, &size);
    // Ownership is taken before the copy below, so the buffer is released even if building the
    // string throws. For a null pointer unique_ptr does not call the deleter.
    const kestrova::Bytes owned(data, kestrova_free_bytes);
    // The size is passed because image data holds NUL bytes, at which a plain C string would end.
    if (data != nullptr) out.Bytes = std::string(reinterpret_cast<const char*>(data), size);
    return out;
}

// Ties the C setter and getter of one 16-bit property to the service getter that gives the
// expected value. Name appears in the failure messages, where a loop over the table would
// otherwise not tell which property failed.
struct ShortProperty {
    const char* Name;
    int (*Set)(kestrova_label*, std::int16_t);
    int (*Get)(const kestrova_label*, std::int16_t*);
    std::int16_t (EncodeService::*ServiceGet)() const;
};

// A 16-bit property added here is taken up by the null checks, the number round trip and
// ExpectSameProperties at once. Text alignment and the two colours have other types, so the tests
// handle them by hand.
const ShortProperty ShortProperties[] = {
    {"symbology", kestrova_set_symbology, kestrova_get_symbology, &EncodeService::get_Symbology},
    {"white_space_width", kestrova_set_white_space_width, kestrova_get_white_space_width,
     &EncodeService::get_WhiteSpaceWidth},
    {"border_width", kestrova_set_border_width, kestrova_get_border_width, &EncodeService::get_BorderWidth},
    {"output_options", kestrova_set_output_options, kestrova_get_output_options, &EncodeService::get_OutputOptions},
    {"rotate_angle", kestrova_set_rotate_angle, kestrova_get_rotate_angle, &EncodeService::get_RotateAngle},
    {"char_size", kestrova_set_char_size, kestrova_get_char_size, &EncodeService::get_CharSize},
};

// As ShortProperty, for texts. ServicePut is here as well because the expected text is what the
// service gives back after the same put, not simply the text that was given.
struct TextProperty {
    const char* Name;
    int (*Set)(kestrova_label*, const char*);
    TextGetter Get;
    void (*ServicePut)(EncodeService&, std::u16string_view);
    std::u16string (EncodeService::*ServiceGet)() const;
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer
// ServicePut.
const TextProperty TextProperties[] = {
    {"char_set", kestrova_set_char_set, kestrova_get_char_set,
     [](EncodeService& s, std::u16string_view v) { s.put_CharSet(v); }, &EncodeService::get_CharSet},
    {"coded_text", kestrova_set_coded_text, kestrova_get_coded_text,
     [](EncodeService& s, std::u16string_view v) { s.put_CodedText(v); }, &EncodeService::get_CodedText},
    {"prefix", kestrova_set_prefix, kestrova_get_prefix,
     [](EncodeService& s, std::u16string_view v) { s.put_Prefix(v); }, &EncodeService::get_Prefix},
    {"surfix", kestrova_set_surfix, kestrova_get_surfix,
     [](EncodeService& s, std::u16string_view v) { s.put_Surfix(v); }, &EncodeService::get_Surfix},
};

// What a host sets before it asks for a label; the rest keeps its reset value.
struct Settings {
    // 20 is the number that the name code128 sets, so a Settings with nothing filled in asks for a
    // Code 128 symbol of "ABC". The cases use designated initialisers, which must name the members
    // in the order declared here; moving a member can stop them compiling.
    std::int16_t Symbology = 20;
    const char* Text = "ABC";
    std::int16_t WhiteSpaceWidth = 20;
    std::int16_t BorderWidth = 0;
    std::int16_t OutputOptions = 0;
    std::int16_t RotateAngle = 0;
    std::int16_t CharSize = 0;
    std::int32_t TextAlign = 0;
    const char* Prefix = "";
};

// Must set the same values as the overload for the C label below, or the comparisons between the
// two sides lose their meaning. The reset comes first, so a service used for several cases carries
// nothing over; Surfix and the colours stay at their reset values.
void Apply(const Settings& s, EncodeService& service) {
    service.InitWorkspace();
    service.put_Symbology(s.Symbology);
    service.put_CodedText(U16(s.Text));
    service.put_WhiteSpaceWidth(s.WhiteSpaceWidth);
    service.put_BorderWidth(s.BorderWidth);
    service.put_OutputOptions(s.OutputOptions);
    service.put_RotateAngle(s.RotateAngle);
    service.put_CharSize(s.CharSize);
    service.put_TextAlign(s.TextAlign);
    service.put_CharSet(u"arial");
    service.put_Prefix(U16(s.Prefix));
}

// A failed ASSERT leaves only this function: the calling test is marked as failed but runs on with
// the label partly set. The symbology goes in before the text because it decides which texts the C
// interface takes.
void Apply(const Settings& s, kestrova_label* label) {
    ASSERT_EQ(kestrova_init_workspace(label), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_symbology(label, s.Symbology), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_coded_text(label, s.Text), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_white_space_width(label, s.WhiteSpaceWidth), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_border_width(label, s.BorderWidth), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_output_options(label, s.OutputOptions), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_rotate_angle(label, s.RotateAngle), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_char_size(label, s.CharSize), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_text_align(label, s.TextAlign), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_char_set(label, "arial"), KESTROVA_OK);
    ASSERT_EQ(kestrova_set_prefix(label, s.Prefix), KESTROVA_OK);
}

// Every property reads back from the label as it does from the service.
void ExpectSameProperties(const kestrova_label* label, const EncodeService& service) {
    for (const ShortProperty& property : ShortProperties) {
        std::int16_t value = 0;
        EXPECT_EQ(property.Get(label, &value), KESTROVA_OK);
        // The parentheses around service.*property.ServiceGet are required, since a call binds
        // more tightly than the .* operator.
        EXPECT_EQ(value, (service.*property.ServiceGet)()) << property.Name;
    }
    for (const TextProperty& property : TextProperties) {
        // The C interface speaks UTF-8 and the service UTF-16, so the service's text is converted
        // before the two are compared.
        EXPECT_EQ(Text(label, property.Get), Utf8FromUtf16((service.*property.ServiceGet)())) << property.Name;
    }
    std::int32_t align = 0;
    Colour fore = 0, back = 0;
    EXPECT_EQ(kestrova_get_text_align(label, &align), KESTROVA_OK);
    EXPECT_EQ(kestrova_get_fore_color(label, &fore), KESTROVA_OK);
    EXPECT_EQ(kestrova_get_back_color(label, &back), KESTROVA_OK);
    EXPECT_EQ(align, service.get_TextAlign());
    EXPECT_EQ(fore, service.get_ForeColor());
    EXPECT_EQ(back, service.get_BackColor());
}

// InitWorkspace is called on the service but not on the label, so this shows that kestrova_new
// alone already gives the reset state.
TEST(CInterface, ANewLabelIsInTheResetState) {
    const Label label = NewLabel();
    EncodeService service;
    service.InitWorkspace();
    ExpectSameProperties(label.get(), service);
    EXPECT_EQ(Result(label.get()), KESTROVA_RESULT_OK);
    EXPECT_EQ(Text(label.get(), kestrova_get_message), "");
}

TEST(CInterface, ANullLabelOrPointerIsAnErrorCode) {
    const Label owned = NewLabel();
    kestrova_label* label = owned.get();
    char buffer[KESTROVA_TEXT_SIZE];
    std::int16_t number = 0;
    std::int32_t align = 0;
    Colour colour = 0;
    int result = 0;
    // Points at real storage, and size starts at 1, so that the null and 0 expected at the end can
    // only have been written by the refused render calls. The pointer refers to the stack buffer
    // and must not be freed.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer);
    std::size_t size = 1;

    for (const ShortProperty& property : ShortProperties) {
        SCOPED_TRACE(property.Name);
        EXPECT_EQ(property.Set(nullptr, 1), KESTROVA_ERROR_NULL);
        EXPECT_EQ(property.Get(nullptr, &number), KESTROVA_ERROR_NULL);
        EXPECT_EQ(property.Get(label, nullptr), KESTROVA_ERROR_NULL);
    }
    for (const TextProperty& property : TextProperties) {
        SCOPED_TRACE(property.Name);
        EXPECT_EQ(property.Set(nullptr, "A"), KESTROVA_ERROR_NULL);
        EXPECT_EQ(property.Set(label, nullptr), KESTROVA_ERROR_NULL);
        EXPECT_EQ(property.Get(nullptr, buffer, sizeof buffer), KESTROVA_ERROR_NULL);
        EXPECT_EQ(property.Get(label, nullptr, sizeof buffer), KESTROVA_ERROR_NULL);
    }
    // The functions that fit neither table, each with one null argument at a time while the others
    // are good. std::function lets calls with different signatures share one array; a failure is
    // reported by its index, counted from 0.
    const std::function<int()> calls[] = {
        [&] { return kestrova_set_text_align(nullptr, 1); },
        [&] { return kestrova_get_text_align(nullptr, &align); },
        [&] { return kestrova_get_text_align(label, nullptr); },
        [&] { return kestrova_set_fore_color(nullptr, 1); },
        [&] { return kestrova_get_fore_color(nullptr, &colour); },
        [&] { return kestrova_get_fore_color(label, nullptr); },
        [&] { return kestrova_set_back_color(nullptr, 1); },
        [&] { return kestrova_get_back_color(nullptr, &colour); },
        [&] { return kestrova_get_back_color(label, nullptr); },
        [&] { return kestrova_init_workspace(nullptr); },
        [&] { return kestrova_free_workspace(nullptr); },
        [&] { return kestrova_write_file(nullptr, "label.png"); },
        [&] { return kestrova_write_file(label, nullptr); },
        [&] { return kestrova_render(nullptr, KESTROVA_FORMAT_PNG, &bytes, &size); },
        [&] { return kestrova_render(label, KESTROVA_FORMAT_PNG, nullptr, &size); },
        [&] { return kestrova_render(label, KESTROVA_FORMAT_PNG, &bytes, nullptr); },
        [&] { return kestrova_get_result(nullptr, &result); },
        [&] { return kestrova_get_result(label, nullptr); },
        [&] { return kestrova_get_message(nullptr, buffer, sizeof buffer); },
        [&] { return kestrova_get_message(label, nullptr, sizeof buffer); },
        [&] { return kestrova_get_output_error(nullptr, buffer, sizeof buffer); },
        [&] { return kestrova_get_output_error(label, nullptr, sizeof buffer); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), KESTROVA_ERROR_NULL) << "call " << i;
    // What a refused render leaves in the pointers it was given.
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    // Freeing null has no status to compare; the check is that both calls return.
    kestrova_free(nullptr);
    kestrova_free_bytes(nullptr);
    EXPECT_STREQ(kestrova_status_text(KESTROVA_ERROR_NULL), "a null label or pointer");
}

TEST(CInterface, NumbersAreStoredAsTheServiceStoresThem) {
    const Label label = NewLabel();
    EncodeService service;
    service.InitWorkspace();
    for (const ShortProperty& property : ShortProperties) {
        // Both ends of the 16-bit range and a negative number: the setters take values that mean
        // nothing to a property, without clamping or refusing them. Whether a number is usable
        // shows only when a label is encoded.
        for (std::int16_t value : {std::int16_t{-1}, std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{1234}}) {
            EXPECT_EQ(property.Set(label.get(), value), KESTROVA_OK);
            std::int16_t read = 0;
            EXPECT_EQ(property.Get(label.get(), &read), KESTROVA_OK);
            EXPECT_EQ(read, value) << property.Name;
        }
    }
    // Values that need all 32 bits. If the alignment were cut to 16 bits on the way, 0x12345678
    // would come back as 0x5678 and INT_MIN as 0.
    for (std::int32_t value : {0x12345678, -2, INT_MIN}) {
        EXPECT_EQ(kestrova_set_text_align(label.get(), value), KESTROVA_OK);
        std::int32_t read = 0;
        EXPECT_EQ(kestrova_get_text_align(label.get(), &read), KESTROVA_OK);
        EXPECT_EQ(read, value);
    }
    // The second value has its top bit set, above the 24 bits that the XOR touches, and that bit
    // has to survive. The back colour is the fore colour with those 24 bits inverted, 0x00C08040
    // giving 0x003F7FBF, so mixing up the two properties would show.
    for (Colour value : {0x00C08040u, 0x80000005u}) {
        EXPECT_EQ(kestrova_set_fore_color(label.get(), value), KESTROVA_OK);
        EXPECT_EQ(kestrova_set_back_color(label.get(), value ^ 0xFFFFFFu), KESTROVA_OK);
        Colour fore = 0, back = 0;
        EXPECT_EQ(kestrova_get_fore_color(label.get(), &fore), KESTROVA_OK);
        EXPECT_EQ(kestrova_get_back_color(label.get(), &back), KESTROVA_OK);
        EXPECT_EQ(fore, value);
        EXPECT_EQ(back, value ^ 0xFFFFFFu);
    }
}

TEST(CInterface, TextsAreStoredInTheCodePageAsTheServiceStoresThem) {
    // The euro sign and U+0178 are in Windows-1252 but not in Latin-1, so a conversion through the
    // wrong code page would fail here. The empty text checks that a property can be cleared again.
    const std::string fitting[] = {"ABC", "caf\u00E9 \u20AC5 \u0178", ""};
    const Label label = NewLabel();
    EncodeService service;
    service.InitWorkspace();
    for (const TextProperty& property : TextProperties) {
        for (const std::string& given : fitting) {
            SCOPED_TRACE(std::string(property.Name) + " '" + given + "'");
            EXPECT_EQ(property.Set(label.get(), given.c_str()), KESTROVA_OK);
            // The service gets the same text as UTF-16, and its own getter supplies the expected
            // value, so the test does not repeat the storage rules.
            property.ServicePut(service, U16(given));
            EXPECT_EQ(Text(label.get(), property.Get), Utf8FromUtf16((service.*property.ServiceGet)()));
        }
        // A text that is not UTF-8 leaves the property as it was.
        EXPECT_EQ(property.Set(label.get(), "AB"), KESTROVA_OK);
        // 0xC3 opens a two-byte sequence whose second byte is absent, so the text ends in the
        // middle of a character.
        EXPECT_EQ(property.Set(label.get(), "A\xC3"), KESTROVA_ERROR_UTF8);
        EXPECT_EQ(property.Set(label.get(), "\xED\xA0\x80"), KESTROVA_ERROR_UTF8);  // a surrogate
        EXPECT_EQ(Text(label.get(), property.Get), "AB");
    }
}

TEST(CInterface, ATextThatWouldBeStoredChangedIsRefusedAndThePropertyKept) {
    // The limit counts characters, not UTF-8 bytes: 99 times U+00E9 is 198 bytes and still fits,
    // and one more character makes the 100 that the message reports.
    std::string longest, overlong;
    for (int i = 0; i < 99; ++i) longest += "\u00E9";  // two bytes each in UTF-8, one in the code page
    overlong = longest + "\u00E9";
    // Positions in the reasons count characters from 1: in the first text Z, o, U+00EB and the
    // space come before U+65E5, which is therefore character 5 although it starts at the sixth
    // byte. U+1F600 counts as one character despite its two UTF-16 units. Only the first character
    // that does not fit is named.
    const struct {
        std::string Given;
        int Status;
        std::string Reason;
    } cases[] = {
        {"Zo\u00EB \u65E5\u672C \u21165", KESTROVA_ERROR_TEXT,
         "the text does not fit: character 5, U+65E5, is outside Windows-1252"},
        {"\U0001F600", KESTROVA_ERROR_TEXT, "the text does not fit: character 1, U+1F600, is outside Windows-1252"},
        {overlong, KESTROVA_ERROR_TEXT, "the text does not fit: 100 characters, at most 99"},
        {longest, KESTROVA_OK, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given.substr(0, 20));
        // A fresh label for each case, so the empty reason expected of the accepted text cannot be
        // disturbed by an earlier refusal.
        const Label label = NewLabel();
        // A known earlier value, so a refusal that cleared the property or stored part of the new
        // text would be seen.
        ASSERT_EQ(kestrova_set_coded_text(label.get(), "KEPT"), KESTROVA_OK);
        EXPECT_EQ(kestrova_set_coded_text(label.get(), c.Given.c_str()), c.Status);
        EXPECT_EQ(Text(label.get(), kestrova_get_coded_text), c.Status == KESTROVA_OK ? c.Given : "KEPT");
        EXPECT_EQ(Text(label.get(), kestrova_get_output_error), c.Reason);
    }
    // Prefix and Surfix hold 31 characters, CharSet 127.
    const Label label = NewLabel();
    // Each limit is probed from both sides where it matters: 32 characters are refused and 31
    // taken.
    EXPECT_EQ(kestrova_set_prefix(label.get(), std::string(32, 'P').c_str()), KESTROVA_ERROR_TEXT);
    EXPECT_EQ(kestrova_set_prefix(label.get(), std::string(31, 'P').c_str()), KESTROVA_OK);
    EXPECT_EQ(kestrova_set_char_set(label.get(), std::string(128, 'F').c_str()), KESTROVA_ERROR_TEXT);
    // A symbology chosen by name encodes any text; CodedText is then its caption.
    ASSERT_EQ(kestrova_set_symbology_name(label.get(), "qrcode"), KESTROVA_OK);
    // These characters were refused above for a numbered symbology, so the name set just before is
    // what makes the difference.
    EXPECT_EQ(kestrova_set_coded_text(label.get(), "Zo\u00EB \u65E5\u672C"), KESTROVA_OK);
}

TEST(CInterface, ARefusedTextLeavesAnExistingFileAlone) {
    const testing::SaveFolder folder;
    const std::string path = (folder.Path() / "good.png").string();
    const Label label = NewLabel();
    kestrova_set_symbology(label.get(), 20);
    // The first write has to succeed, since the rest of the test compares against the bytes it
    // left on disk.
    ASSERT_EQ(kestrova_set_coded_text(label.get(), "GOOD"), KESTROVA_OK);
    ASSERT_EQ(kestrova_write_file(label.get(), path.c_str()), 1);
    const std::string good = ReadFile(path);
    kestrova_init_workspace(label.get());
    kestrova_set_symbology(label.get(), 13);  // EAN-13 takes digits only
    // The setter accepts letters here because it checks only whether the text can be stored. The
    // symbology's own rule is applied during encoding, so the refusal appears as the 0 from
    // kestrova_write_file.
    ASSERT_EQ(kestrova_set_coded_text(label.get(), "12AB"), KESTROVA_OK);
    EXPECT_EQ(kestrova_write_file(label.get(), path.c_str()), 0);
    EXPECT_NE(Result(label.get()), KESTROVA_RESULT_OK);
    EXPECT_EQ(ReadFile(path), good);
    // Comparing the whole listing, and not just the one file, also shows that the refused write
    // left no extra file behind.
    EXPECT_EQ(testing::Entries(folder.Path()), std::vector<std::string>{"good.png"});
}

TEST(CInterface, TheLongestTextFitsTextSizeAndASmallerBufferIsRefused) {
    const Label label = NewLabel();
    std::string euros;
    // 127 characters is the most CharSet holds, and three bytes each make 381, or 382 with the
    // terminator. KESTROVA_TEXT_SIZE has to cover that; the Text helper reads with exactly this
    // size.
    for (int i = 0; i < 127; ++i) euros += "\u20AC";  // three bytes each in UTF-8
    ASSERT_EQ(kestrova_set_char_set(label.get(), euros.c_str()), KESTROVA_OK);
    EXPECT_EQ(Text(label.get(), kestrova_get_char_set), euros);

    // Starts with visible content, so the empty string expected after the refusal proves that the
    // getter cleared the buffer and did not leave old or shortened text in it.
    char small[4] = "xyz";
    EXPECT_EQ(kestrova_get_char_set(label.get(), small, sizeof small), KESTROVA_ERROR_SIZE);
    EXPECT_STREQ(small, "");
    ASSERT_EQ(kestrova_set_prefix(label.get(), "No."), KESTROVA_OK);
    // "No." and its terminator fill the four bytes exactly, which pins the size check at its edge:
    // a getter that asked for one spare byte would fail here.
    EXPECT_EQ(kestrova_get_prefix(label.get(), small, sizeof small), KESTROVA_OK);
    EXPECT_STREQ(small, "No.");
    // With size 0 there is no room even for the terminator, so the getter has to answer with the
    // size error.
    EXPECT_EQ(kestrova_get_prefix(label.get(), small, 0), KESTROVA_ERROR_SIZE);
}

TEST(CInterface, PropertiesThatTheEncodingRewritesReadBackAsFromTheService) {
    // Encoding may change the label's own properties, so the expected values are not written down;
    // the test asks only that both sides end up with the same ones.
    const Settings cases[] = {
        {.Symbology = -1, .Text = "12345", .WhiteSpaceWidth = 5, .BorderWidth = 1, .OutputOptions = 1},
        {.Symbology = 5, .Text = "12345", .WhiteSpaceWidth = 5, .BorderWidth = 1, .OutputOptions = 1},
        {.Symbology = 23, .Text = "12345", .WhiteSpaceWidth = 5, .BorderWidth = 1, .OutputOptions = 1},
        {.Symbology = 72, .Text = "12345", .WhiteSpaceWidth = 5, .BorderWidth = 1, .OutputOptions = 1},
        {.Symbology = 3, .Text = "123456789012"},  // the check digit is added to the text
    };
    const Label label = NewLabel();
    EncodeService service;
    for (const Settings& c : cases) {
        SCOPED_TRACE(c.Symbology);
        // One service and one label serve all the cases, and the reset at the start of Apply
        // removes what the encoding of the previous case rewrote.
        Apply(c, service);
        Apply(c, label.get());
        // The extension .jpg selects no format, so the text is encoded but no file is written, and
        // the test needs no folder. That is also why the matching C call is expected to give 0.
        service.Encode2File(u"label.jpg");
        EXPECT_EQ(kestrova_write_file(label.get(), "label.jpg"), 0);
        ExpectSameProperties(label.get(), service);
    }
}

// One host request: settings, then one or more writes to a name in the folder.
struct WriteCase {
    // Also used as the suffix of the generated test, so it has to be unique in the table and made
    // of letters, digits or underscores.
    const char* Name;  // the test's name
    Settings Given;
    // Relative to the test's folder, and joined to the service's folder and the label's folder in
    // turn.
    std::string Target;
    int Writes;       // without kestrova_init_workspace between
    // Reports on the encoding alone. A file that could not be written leaves it at
    // KESTROVA_RESULT_OK and shows in OutputError instead.
    int LastResult;   // kestrova_get_result after the last write
    std::string OutputError;
    // The service writes the refused text's empty symbol, as the Part says;
    // the C interface, as the command, writes nothing.
    bool ServiceOnly = false;
};

// The upper-case .BMP checks that the extension is matched without regard to case. In
// "sub.dir/label" the last dot of the path is in the folder name, so what follows it is
// "dir/label", which selects no format, unlike plain "label", which becomes a PNG.
const WriteCase WriteCases[] = {
    {"Code128", {}, "label.png", 1, KESTROVA_RESULT_OK, ""},
    {"AsBmp", {}, "label.BMP", 1, KESTROVA_RESULT_OK, ""},
    {"AsGifTurned", {.RotateAngle = 30}, "label.gif", 1, KESTROVA_RESULT_OK, ""},
    {"NoExtension", {}, "label", 1, KESTROVA_RESULT_OK, ""},
    {"AnExtensionOfNoFormat", {}, "label.jpg", 1, KESTROVA_RESULT_OK,
     "the extension selects no format: .bmp, .gif, .png, or none for PNG"},
    {"ADotInAFolderNameOnly", {}, "sub.dir/label", 1, KESTROVA_RESULT_OK,
     "the extension selects no format: .bmp, .gif, .png, or none for PNG"},
    {"AMissingFolder", {}, "missing/label.png", 1, KESTROVA_RESULT_OK, "No such file or directory"},
    {"ARefusedTextWritesNoFile", {.Symbology = 27}, "label.png", 1, KESTROVA_RESULT_UNSUPPORTED,
     "the text was refused (see the message): no file was written", true},
    {"ANumberOutOfRange", {.Symbology = 0}, "label.png", 1, KESTROVA_RESULT_OK, ""},
    {"ACodeThatReachesNoEncoder", {.Symbology = 55}, "label.png", 1, KESTROVA_RESULT_OK, "no picture was drawn"},
    {"Symbology57NoPicture", {.Symbology = 57}, "label.png", 1, KESTROVA_RESULT_OK, "no picture was drawn"},
    {"ACaption", {.BorderWidth = 12, .CharSize = 20, .TextAlign = 9, .Prefix = "No. "}, "label.png", 1,
     KESTROVA_RESULT_OK, ""},
    {"RowsAddedBelow", {}, "label.png", 3, KESTROVA_RESULT_OK, ""},
    {"ANinthRowThatDoesNotFit", {}, "label.png", 9, KESTROVA_RESULT_OK, ""},
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// WriteCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Name; }

class CInterfaceWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CInterfaceWrite, GivesEncode2FilesResultAndWritesTheSameFile) {
    const WriteCase& c = GetParam();
    // Separate folders keep the two outputs from overwriting each other and allow the listings to
    // be compared as a whole.
    const testing::SaveFolder byService, byLabel;
    // The extension rule looks at the last '.' of the whole path.
    ASSERT_EQ(byLabel.Path().string().find('.'), std::string::npos);
    ASSERT_EQ(byService.Path().string().find('.'), std::string::npos);
    // Made on both sides for every case, so that the target in sub.dir fails for its extension and
    // not for a missing folder. It follows that each listing contains at least "sub.dir".
    for (const testing::SaveFolder* folder : {&byService, &byLabel}) fs::create_directory(folder->Path() / "sub.dir");

    EncodeService service;
    Apply(c.Given, service);
    const Label label = NewLabel();
    Apply(c.Given, label.get());
    for (int write = 1; write <= c.Writes; ++write) {
        SCOPED_TRACE("write " + std::to_string(write));
        const std::int32_t pResult = service.Encode2File(U16((byService.Path() / c.Target).string()));
        // The results are compared after each write, not only the last, so a row that one side
        // takes and the other refuses is reported with its write number.
        EXPECT_EQ(kestrova_write_file(label.get(), (byLabel.Path() / c.Target).c_str()), pResult);
    }
    EXPECT_EQ(Result(label.get()), c.LastResult);
    EXPECT_EQ(Text(label.get(), kestrova_get_output_error), c.OutputError);
    // The service keeps its message in the code page, so it goes through UTF-16 to UTF-8 before it
    // is compared with what the C getter gives.
    EXPECT_EQ(Text(label.get(), kestrova_get_message), Utf8FromUtf16(FromAnsi(service.WorkspaceCopy().ErrorText)));

    const std::vector<std::string> files = testing::Entries(byLabel.Path());
    // Both sides returned the same number, yet only the service left a file. The listings have to
    // differ here, and there are no files to compare further.
    if (c.ServiceOnly) {
        EXPECT_EQ(files, std::vector<std::string>{"sub.dir"});
        EXPECT_NE(testing::Entries(byService.Path()), files);
        return;
    }
    EXPECT_EQ(files, testing::Entries(byService.Path()));
    for (const std::string& file : files) {
        // The listing holds the folder sub.dir too, which cannot be read as a file.
        if (!fs::is_regular_file(byLabel.Path() / file)) continue;
        const std::string ours = ReadFile(byLabel.Path() / file), service = ReadFile(byService.Path() / file);
        // This test is case-sensitive, which suits the table's one GIF target, label.gif. A target
        // ending in .GIF would fall through to the byte comparison below, which the two GIF forms
        // are not expected to pass.
        if (file.ends_with(".gif")) {
            // A palette image here, Encode2File's mosaic of tiles there: the
            // same pixels.
            const std::optional<Bitmap> a = testing::ReadGif(ours), b = testing::ReadGif(service);
            ASSERT_TRUE(a && b) << file;
            // The sizes are asserted before the rows are read: std::equal takes the first
            // picture's width as the length for both, so a narrower second picture would be read
            // past its end.
            ASSERT_EQ(a->Width(), b->Width());
            ASSERT_EQ(a->Height(), b->Height());
            for (int y = 0; y < a->Height(); ++y) {
                EXPECT_TRUE(std::equal(a->Row(y), a->Row(y) + a->Width(), b->Row(y))) << file << " row " << y;
            }
            continue;
        }
        EXPECT_EQ(ours, service) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, CInterfaceWrite, ::testing::ValuesIn(WriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.Name); });

class CInterfaceSave : public ::testing::TestWithParam<testing::SaveCase> {};

// Runs the shared save cases against the C interface: Prepare sets the folder up, the write
// happens under the case's restriction, and Check looks at what is left in the folder.
TEST_P(CInterfaceSave, WriteFileSaysWhetherTheFileWasWrittenAndWhyNot) {
    const testing::SaveCase& c = GetParam();
    const testing::SaveFolder folder;
    c.Prepare(folder.Path());
    const std::string path = (folder.Path() / c.Target).string();
    // The return value and the reason travel back together as one string, the number, a space and
    // the output error. The label is created inside the callback, so all of its work runs under
    // the restriction.
    const std::optional<std::string> outcome = testing::InChild(c.Restrict, [&path] {
        const Label label = NewLabel();
        kestrova_set_symbology(label.get(), 20);
        kestrova_set_coded_text(label.get(), "ABC");
        const int written = kestrova_write_file(label.get(), path.c_str());
        return std::to_string(written) + " " + Text(label.get(), kestrova_get_output_error);
    });
    // No outcome means that the restriction could not be applied on this machine, which says
    // nothing about the library, so the case is skipped and not failed.
    if (!outcome) GTEST_SKIP() << testing::CannotRestrict(c.Restrict);
    // A successful write has an empty output error, which leaves the trailing space in "1 ".
    EXPECT_EQ(*outcome, c.Reason ? "0 " + *c.Reason : "1 ");
    c.Check(folder.Path());
}

INSTANTIATE_TEST_SUITE_P(Targets, CInterfaceSave, ::testing::ValuesIn(testing::SaveCases), testing::SaveCaseName);

TEST(CInterface, RenderingGivesTheBytesOfTheFile) {
    const Settings settings{.BorderWidth = 12, .CharSize = 20, .TextAlign = 9};
    const struct {
        int Format;
        const char* Name;
    } formats[] = {{KESTROVA_FORMAT_BMP, "label.bmp"}, {KESTROVA_FORMAT_GIF, "label.gif"}, {KESTROVA_FORMAT_PNG, "label.png"}};
    const testing::SaveFolder folder;
    const Label label = NewLabel();
    for (const auto& format : formats) {
        SCOPED_TRACE(format.Name);
        Apply(settings, label.get());
        ASSERT_EQ(kestrova_write_file(label.get(), (folder.Path() / format.Name).c_str()), 1);
        // The settings are applied again because encoding can rewrite properties; the write and
        // the render have to start from the same state for their bytes to match.
        Apply(settings, label.get());
        const Rendered rendered = Render(label.get(), format.Format);
        EXPECT_EQ(rendered.Made, 1);
        ASSERT_TRUE(rendered.Bytes);
        const std::string file = ReadFile(folder.Path() / format.Name);
        EXPECT_EQ(*rendered.Bytes, file);
        // The bytes of all three formats are compared above. The PNG is also decoded, because
        // equal bytes alone would not show that the picture holds a readable symbol.
        if (format.Format != KESTROVA_FORMAT_PNG) continue;

        const Bitmap fromMemory = testing::DecodedPng(*rendered.Bytes), fromFile = testing::DecodedPng(file);
        ASSERT_FALSE(fromMemory.Empty());
        EXPECT_TRUE(testing::SamePixels(fromMemory, fromFile));
        EXPECT_EQ(testing::DecodeBytes(fromMemory, ZXing::BarcodeFormat::Code128), "ABC");
    }
}

TEST(CInterface, ASymbologyByNameAndItsOptions) {
    const Label label = NewLabel();
    // The name is accepted with capitals and a hyphen here and as "qrcode" further down, so
    // neither is significant.
    EXPECT_EQ(kestrova_set_symbology_name(label.get(), "QR-Code"), KESTROVA_OK);
    // Four characters and 150 digits make 154, more than the 99 a numbered symbology takes, and
    // U+00EB adds a character outside ASCII. Decoding the picture below shows that nothing was cut
    // off.
    const std::string text = "Zo\xC3\xAB " + std::string(150, '7');
    EXPECT_EQ(kestrova_set_coded_text(label.get(), text.c_str()), KESTROVA_OK) << "the whole text is kept";
    EXPECT_EQ(kestrova_set_option(label.get(), "ec-level", "Q"), KESTROVA_OK);
    EXPECT_EQ(kestrova_set_option(label.get(), "mask", "3"), KESTROVA_OK);
    const Rendered qr = Render(label.get(), KESTROVA_FORMAT_PNG);
    ASSERT_EQ(qr.Made, 1);
    EXPECT_EQ(testing::DecodeBytes(testing::DecodedPng(*qr.Bytes), ZXing::BarcodeFormat::QRCode), text);

    // An option's value is checked when it is set, not when the label is drawn, and the output
    // error names the option, the refused value and the permitted range.
    EXPECT_EQ(kestrova_set_option(label.get(), "mask", "8"), KESTROVA_ERROR_OPTION);
    EXPECT_EQ(Text(label.get(), kestrova_get_output_error), "mask: '8' is not a whole number from 0 to 7");
    EXPECT_EQ(kestrova_set_option(label.get(), "colour", "red"), KESTROVA_ERROR_OPTION);
    EXPECT_EQ(Text(label.get(), kestrova_get_output_error), "unknown option 'colour'");
    EXPECT_EQ(kestrova_set_symbology_name(label.get(), "qr-kode"), KESTROVA_ERROR_NAME);
    EXPECT_EQ(kestrova_set_option(nullptr, "mask", "1"), KESTROVA_ERROR_NULL);

    // A name with a number sets the number; a number goes back to the numbers.
    EXPECT_EQ(kestrova_set_symbology_name(label.get(), "code128"), KESTROVA_OK);
    int16_t symbology = 0;
    kestrova_get_symbology(label.get(), &symbology);
    EXPECT_EQ(symbology, 20);
    kestrova_set_symbology_name(label.get(), "qrcode");
    // The number has to take over from the name set just before. If qrcode stayed in force, the
    // reader below, which looks for a Code 128 symbol, would not find one.
    kestrova_set_symbology(label.get(), 20);
    kestrova_set_coded_text(label.get(), "ABC");
    const Rendered code128 = Render(label.get(), KESTROVA_FORMAT_PNG);
    EXPECT_EQ(testing::DecodeBytes(testing::DecodedPng(*code128.Bytes), ZXing::BarcodeFormat::Code128), "ABC");
}

// Bytes as they are: every byte 0-255 in a matrix symbol, read back exactly;
// a numbered symbology takes them as code-page bytes, 99 at most, no NUL.
TEST(CInterface, ATextGivenAsBytes) {
    const Label label = NewLabel();
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    ASSERT_EQ(kestrova_set_symbology_name(label.get(), "datamatrix"), KESTROVA_OK);
    // The first byte is 0, so the length has to be passed: read as a C string this text would be
    // empty.
    ASSERT_EQ(kestrova_set_text_bytes(label.get(), reinterpret_cast<const unsigned char*>(all.data()), all.size()),
              KESTROVA_OK);
    const Rendered matrix = Render(label.get(), KESTROVA_FORMAT_PNG);
    ASSERT_EQ(matrix.Made, 1);
    EXPECT_EQ(testing::DecodeBytes(testing::DecodedPng(*matrix.Bytes), ZXing::BarcodeFormat::DataMatrix), all);

    kestrova_set_symbology(label.get(), 20);
    const std::string latin = "K\xC4SE";
    EXPECT_EQ(kestrova_set_text_bytes(label.get(), reinterpret_cast<const unsigned char*>(latin.data()), latin.size()),
              KESTROVA_OK);
    // Byte 0xC4 is U+00C4 in Windows-1252, and the getter answers in UTF-8, where that character
    // is the two bytes C3 84.
    EXPECT_EQ(Text(label.get(), kestrova_get_coded_text), "K\xC3\x84SE");
    // The explicit length keeps the NUL and the B; built from the literal alone, the string would
    // end after the A.
    const std::string withNul("A\0B", 3);
    EXPECT_EQ(kestrova_set_text_bytes(label.get(), reinterpret_cast<const unsigned char*>(withNul.data()), 3),
              KESTROVA_ERROR_TEXT);
    EXPECT_EQ(Text(label.get(), kestrova_get_output_error), "a NUL cannot stand in the text of a numbered symbology");
    EXPECT_EQ(kestrova_set_text_bytes(label.get(), nullptr, 1), KESTROVA_ERROR_NULL);
}

TEST(CInterface, RenderingAsSvgGivesThePicturesShapes) {
    const Label label = NewLabel();
    Apply({.BorderWidth = 12, .CharSize = 20, .TextAlign = 9}, label.get());
    const Rendered raster = Render(label.get(), KESTROVA_FORMAT_PNG);
    // Applied afresh, as both pictures have to come from the same starting state for their sizes
    // to be comparable.
    Apply({.BorderWidth = 12, .CharSize = 20, .TextAlign = 9}, label.get());
    const Rendered vector = Render(label.get(), KESTROVA_FORMAT_SVG);
    EXPECT_EQ(vector.Made, 1);
    ASSERT_TRUE(raster.Bytes && vector.Bytes);
    EXPECT_TRUE(vector.Bytes->starts_with("<?xml")) << vector.Bytes->substr(0, 40);
    // The SVG is drawn to a bitmap so that it can be held against the PNG. Sizes and the decoded
    // text are compared, not single pixels.
    const std::optional<Bitmap> drawn = testing::RenderSvg(*vector.Bytes);
    ASSERT_TRUE(drawn);
    const Bitmap png = testing::DecodedPng(*raster.Bytes);
    EXPECT_EQ(drawn->Width(), png.Width());
    EXPECT_EQ(drawn->Height(), png.Height());
    EXPECT_EQ(testing::DecodeBytes(*drawn, ZXing::BarcodeFormat::Code128), "ABC");
}

TEST(CInterface, RenderingGivesOneOrZeroAsWritingDoes) {
    const Label label = NewLabel();

    Apply({.Symbology = 27}, label.get());
    Rendered refused = Render(label.get(), KESTROVA_FORMAT_PNG);
    EXPECT_EQ(refused.Made, 0);
    // Here rendering parts from writing: kestrova_write_file makes no file for this same refused
    // text, while kestrova_render returns 0 and still hands over the bytes. A host must look at
    // the return value, not only at the pointer.
    EXPECT_TRUE(refused.Bytes) << "a refused text still draws its empty symbol";
    EXPECT_EQ(Result(label.get()), KESTROVA_RESULT_UNSUPPORTED);
    EXPECT_EQ(Text(label.get(), kestrova_get_message), "error: UPCD1 not supported");
    EXPECT_EQ(Text(label.get(), kestrova_get_output_error), "");

    Apply({.Symbology = 57}, label.get());
    const Rendered none = Render(label.get(), KESTROVA_FORMAT_PNG);
    EXPECT_EQ(none.Made, 0);
    EXPECT_FALSE(none.Bytes);
    EXPECT_EQ(Text(label.get(), kestrova_get_output_error), "no picture was drawn");

    // The text and the symbology are good in this case; it is the chosen format that cannot hold
    // the picture. The reason therefore stands in the output error.
    Apply({.WhiteSpaceWidth = 17000}, label.get());
    const Rendered tooWide = Render(label.get(), KESTROVA_FORMAT_GIF);
    EXPECT_EQ(tooWide.Made, 0);
    EXPECT_FALSE(tooWide.Bytes);
    EXPECT_EQ(Text(label.get(), kestrova_get_output_error), "picture too wide for GIF");

    // Symbology 27 leaves a message whenever it is encoded, so the empty message shows that an
    // unknown format is turned down before any encoding starts.
    for (int format : {0, 7, -1}) {
        Apply({.Symbology = 27}, label.get());
        EXPECT_EQ(Render(label.get(), format).Made, KESTROVA_ERROR_FORMAT);
        EXPECT_EQ(Text(label.get(), kestrova_get_message), "") << "nothing was encoded";
    }
}

TEST(CInterface, InitWorkspaceClearsTheResultAndTheMessageAndFreeWorkspaceKeepsTheSettings) {
    const Label label = NewLabel();
    Apply({.Symbology = 27}, label.get());
    // The .jpg name encodes the text without writing a file, which is enough to leave a result and
    // a message behind for the steps below.
    EXPECT_EQ(kestrova_write_file(label.get(), "label.jpg"), 0);
    // Releasing the workspace has to leave both the symbology and the last result readable;
    // kestrova_init_workspace further down is the call that clears the result.
    EXPECT_EQ(kestrova_free_workspace(label.get()), KESTROVA_OK);
    std::int16_t symbology = 0;
    EXPECT_EQ(kestrova_get_symbology(label.get(), &symbology), KESTROVA_OK);
    EXPECT_EQ(symbology, 27);
    EXPECT_EQ(Result(label.get()), KESTROVA_RESULT_UNSUPPORTED);

    EXPECT_EQ(kestrova_init_workspace(label.get()), KESTROVA_OK);
    EXPECT_EQ(Result(label.get()), KESTROVA_RESULT_OK);
    EXPECT_EQ(Text(label.get(), kestrova_get_message), "");
    EXPECT_EQ(Text(label.get(), kestrova_get_output_error), "");
}

// Different families, captions and rotations, so that every label's engine
// state and the threads' font caches are all in use at once.
const Settings ThreadLabels[] = {
    {.Symbology = 20, .Text = "KESTROVA-128", .BorderWidth = 12, .CharSize = 20, .TextAlign = 9},
    {.Symbology = 8, .Text = "CODE39", .RotateAngle = 90},
    {.Symbology = 23, .Text = "Code 16K rows", .CharSize = 12},
    {.Symbology = 25, .Text = "code93", .RotateAngle = 30, .CharSize = 22, .Prefix = "No. "},
};

// Gives the reference bytes for one entry, made on a label of its own with no other thread
// running. An empty string stands for no bytes, and the caller checks for it before starting the
// threads.
std::string RenderedAlone(const Settings& settings) {
    const Label label = NewLabel();
    Apply(settings, label.get());
    return Render(label.get(), KESTROVA_FORMAT_PNG).Bytes.value_or("");
}

TEST(CInterfaceThreads, TwoLabelsOnTwoThreadsGetTheBytesEachGetsAlone) {
    std::vector<std::string> alone;
    for (const Settings& settings : ThreadLabels) alone.push_back(RenderedAlone(settings));
    for (const std::string& bytes : alone) ASSERT_FALSE(bytes.empty());

    constexpr int Rounds = 8;
    const testing::SaveFolder folder;
    // The threads share alone and folder, which they only read. Each has its own label and its own
    // mismatch counter, so no lock is needed, and a difference in the bytes points to state shared
    // inside the library.
    const auto work = [&](std::size_t first, int& mismatches) {
        const Label label = NewLabel();
        for (int round = 0; round < Rounds; ++round) {
            // Thread 0 takes the entries 0, 1, 2, 3, 0 and so on, thread 1 takes 1, 2, 3, 0, 1, so
            // in the same round they work on different entries. Eight rounds take each thread
            // through all four entries twice.
            const std::size_t which = (first + static_cast<std::size_t>(round)) % std::size(ThreadLabels);
            Apply(ThreadLabels[which], label.get());
            const Rendered rendered = Render(label.get(), KESTROVA_FORMAT_PNG);
            // Comparing the optional with a string also counts a render without bytes as a
            // mismatch, as an empty optional equals no string.
            if (rendered.Made != 1 || rendered.Bytes != alone[which]) ++mismatches;
            Apply(ThreadLabels[which], label.get());
            // The name carries the thread's starting index, giving thread0.png and thread1.png, so
            // the threads do not overwrite each other's file. Within a thread each round replaces
            // the file of the round before.
            const fs::path file = folder.Path() / ("thread" + std::to_string(first) + ".png");
            if (kestrova_write_file(label.get(), file.c_str()) != 1 || ReadFile(file) != alone[which]) ++mismatches;
        }
    };
    int mismatchesA = 0, mismatchesB = 0;
    // std::thread copies its arguments; std::ref is what makes the counter outside the thread the
    // one that is increased.
    std::thread a(work, 0, std::ref(mismatchesA));
    std::thread b(work, 1, std::ref(mismatchesB));
    // Both joins have to come before the counters are read, as they are plain ints that the
    // threads write.
    a.join();
    b.join();
    EXPECT_EQ(mismatchesA, 0);
    EXPECT_EQ(mismatchesB, 0);
}

TEST(CInterfaceThreads, OneLabelOnEightThreadsAnswersBusyAndNeverBreaks) {
    const Label label = NewLabel();
    const testing::SaveFolder folder;
    // All eight threads add to these, so unlike the counters in the test above they have to be
    // atomic.
    std::atomic<int> done{0}, busy{0}, wrong{0};
    const auto work = [&](int thread) {
        // Each thread writes to its own file, which leaves the label as the one thing they contend
        // for.
        const std::string file = (folder.Path() / ("label" + std::to_string(thread) + ".png")).string();
        for (int round = 0; round < 200; ++round) {
            // The elements of a braced list are evaluated from left to right, so the calls run in
            // the order written. Calls of other threads can still come between them.
            const int calls[] = {
                kestrova_init_workspace(label.get()),
                kestrova_set_symbology(label.get(), 20),
                kestrova_set_coded_text(label.get(), "ABC"),
                kestrova_write_file(label.get(), file.c_str()),
                kestrova_free_workspace(label.get()),
            };
            for (int status : calls) {
                // Busy is an expected answer here and is sorted out before the sign is looked at;
                // any other negative status counts as wrong. A 0 from kestrova_write_file counts
                // as done, since another thread may have reset the label just before.
                if (status == KESTROVA_ERROR_BUSY) {
                    ++busy;
                } else if (status < 0) {
                    ++wrong;
                } else {
                    ++done;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    // Each thread gets a copy of the closure, but the copy still refers to the locals of this
    // test, so all the threads have to be joined before the test returns.
    for (int t = 0; t < 8; ++t) threads.emplace_back(work, t);
    for (std::thread& t : threads) t.join();
    // The 8 threads make 200 rounds of 5 calls, 8000 in all. How many of them meet a busy label
    // depends on scheduling, so that number is printed at the end and not asserted.
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(done, 0);
    // Alone again, the label works as ever.
    kestrova_init_workspace(label.get());
    kestrova_set_symbology(label.get(), 20);
    kestrova_set_coded_text(label.get(), "ABC");
    // A result of 1 shows that the label was not left marked as in use and that its state survived
    // the contention.
    EXPECT_EQ(kestrova_write_file(label.get(), (folder.Path() / "alone.png").c_str()), 1);
    // The std::string on the right makes this a comparison of the characters; two plain char
    // pointers would be compared by address.
    EXPECT_EQ(kestrova_status_text(KESTROVA_ERROR_BUSY), std::string("the label is in use by another call"));
    std::cout << "calls done " << done << ", refused as busy " << busy << "\n";
}

}  // namespace
}  // namespace kestrova
