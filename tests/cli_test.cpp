// The kestrova command, run as a user runs it: the built binary, its exit
// status, what it prints and what it leaves on disk.
// zbar first: its C++ headers clash with macros of the headers below.
#include "tests/support/zbar_decode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/label_files.h"
#include "tests/support/picture_files.h"
#include "tests/support/save_cases.h"
#include "tests/support/processes.h"
#include "tests/support/temporary_folder.h"
#include "render/raster.h"
#include "symbologies/symbology_table.h"

extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::PngSignature;
using testing::ReadBmp;
using testing::ReadFile;
using testing::RowABC;


// The result of one run. Status stays at -1 when the command could not be started or did not exit
// by itself, so it matches none of the exit statuses the tests expect.
struct Outcome {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Gives each test a fresh temporary folder. The command writes its labels into the subfolder out,
// while its captured output lies beside that subfolder, so Files lists only what the command
// itself left there.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With no dot in the folder's path, a dot in an output path comes only from the name a
        // test chose, which matters because the command derives the format from the extension.
        ASSERT_EQ(root_.string().find('.'), std::string::npos) << "the temporary folder's path must hold no '.'";
        fs::create_directory(root_ / "out");
    }

    // A path in the folder that holds nothing but what the command writes.
    std::string Path(const std::string& name) const { return (root_ / "out").string() + "/" + name; }

    // Returns the names directly in the output folder, subfolders included but not their contents.
    // The names are sorted because directory_iterator gives them in no fixed order, and the tests
    // compare whole lists.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_ / "out")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Starts the command with its output going to files beside the output
    // folder; the interrupts take their default action in it, whatever the
    // test runner does with them.
    pid_t Start(const std::vector<std::string>& args) const {
        // The first word is the binary's path, which the build passes in as a macro. Every run
        // uses the same two output files, so a started command must be finished before the next
        // one starts.
        std::vector<std::string> words{KESTROVA_COMMAND};
        words.insert(words.end(), args.begin(), args.end());
        return testing::StartProgram(words, {.Out = OutPath(), .Err = ErrPath()});
    }

    // Status is the exit status, or -1 when the command did not exit.
    Outcome Finish(pid_t pid, int* signal = nullptr) const {
        Outcome outcome;
        // A failed start leaves nothing to wait for: the outcome keeps its status of -1, and
        // *signal is not written, so callers must initialise it.
        if (pid < 0) return outcome;
        const testing::ChildEnd end = testing::WaitForProgram(pid);
        outcome.Status = end.Status;
        if (signal != nullptr) *signal = end.Signal;
        // The files are read only after the wait, when the command can write no more to them. The
        // text is copied into the outcome, so it outlives the next run, which reuses the files.
        outcome.Out = ReadFile(OutPath());
        outcome.Err = ReadFile(ErrPath());
        return outcome;
    }

    Outcome Run(const std::vector<std::string>& args) const { return Finish(Start(args)); }

    std::string OutPath() const { return (root_ / "stdout").string(); }
    std::string ErrPath() const { return (root_ / "stderr").string(); }

    // The order of these two members matters: members are initialised in the order of declaration,
    // and root_ is a reference into folder_.
    const testing::TemporaryFolder folder_{"kestrova-cli"};
    const fs::path& root_ = folder_.Path();
};

// Bytes and control characters: --escape reads them in the text (an ISO/IEC
// 15434 message), --text-file takes a file's bytes as they are; a matrix
// symbol carries bytes that are no UTF-8 as they are, without the ECI, and
// its caption shows them escaped.
TEST_F(CommandTest, EscapesAndTextFilesGiveBytes) {
    // The literal is split after \x1E and \x1D because a hex escape takes in every hex digit that
    // follows it: "\x1E06" would be read as one escape with four digits rather than as a byte and
    // "06".
    const std::string message = "[)>\x1E" "06\x1D" "1PKESTROVA\x1D" "S4711\x1E\x04";
    const Outcome escaped = Run({"--symbology", "datamatrix", "--escape", "--text", "[)>{RS}06{GS}1PKESTROVA{GS}S4711{RS}{EOT}",
                                 "--print-rows", Path("15434.png")});
    ASSERT_EQ(escaped.Status, 0) << escaped.Err;
    // The caption is printed with the escapes written out, while the decoded symbol below must
    // hold the control bytes themselves.
    EXPECT_NE(escaped.Out.find("caption: [)>{RS}06{GS}1PKESTROVA{GS}S4711{RS}{EOT}"), std::string::npos);
    const std::optional<Bitmap> symbol = testing::ReadPng(ReadFile(Path("15434.png")));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(testing::DecodeBytes(*symbol, ZXing::BarcodeFormat::DataMatrix), message);

    std::string all;
    // All 256 byte values in order, zero included, so the comparison fails if a reader or writer
    // stops at a zero byte, converts line ends or takes the bytes for UTF-8.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::ofstream(root_ / "all.bin", std::ios::binary) << all;
    const struct {
        const char* Symbology;
        ZXing::BarcodeFormat Format;
    } matrices[] = {{"datamatrix", ZXing::BarcodeFormat::DataMatrix},
                    {"qrcode", ZXing::BarcodeFormat::QRCode},
                    {"aztec", ZXing::BarcodeFormat::Aztec},
                    {"pdf417", ZXing::BarcodeFormat::PDF417}};
    for (const auto& m : matrices) {
        SCOPED_TRACE(m.Symbology);
        const Outcome run = Run({"--symbology", m.Symbology, "--text-file", (root_ / "all.bin").string(), "--scale", "2",
                                 Path("all.png")});
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::optional<Bitmap> picture = testing::ReadPng(ReadFile(Path("all.png")));
        ASSERT_TRUE(picture);
        EXPECT_EQ(testing::DecodeBytes(*picture, m.Format), all);
    }

    // Positions in the messages count from 1: in A\qB the backslash is the second character. All
    // three are usage errors with status 2, and only the start of the message is compared, which
    // leaves room for further lines.
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } refusals[] = {
        {{"--escape", "--text", "A\\qB"}, "kestrova: error: --text: '\\q' at 2 is no escape (\\xHH, \\t, \\r, \\n, \\\\, {GS}, {RS}, {EOT})\n"},
        {{"--escape", "--text", "A\\x4"}, "kestrova: error: --text: \\x at 2 needs two hex digits\n"},
        {{"--text-file", "missing.bin"}, "kestrova: error: --text-file: cannot open 'missing.bin': No such file or directory\n"},
    };
    for (const auto& r : refusals) {
        std::vector<std::string> args = {"--symbology", "qrcode"};
        args.insert(args.end(), r.Args.begin(), r.Args.end());
        args.push_back(Path("refused.png"));
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_TRUE(run.Err.starts_with(r.Message)) << run.Err;
        EXPECT_FALSE(fs::exists(Path("refused.png")));
    }
}

// By name, EAN and UPC take the whole number: a right check digit gives the
// symbol of the number without it, a wrong one is refused naming the right
// one; the host's numbers keep their hint.
TEST_F(CommandTest, RetailNumbersByNameTakeTheirCheckDigit) {
    // Each pair must give identical files. For 400638133393 the digits in odd places sum to 20 and
    // those in even places to 23; 20 + 3 * 23 = 89, and 1 brings that to 90, so the whole number
    // ends in 1. An add-on after the + is no part of that sum.
    const struct {
        const char* Symbology;
        std::string Whole, Data;
    } accepted[] = {
        {"ean13", "4006381333931", "400638133393"},       {"ean8", "96385074", "9638507"},
        {"upca", "012345678905", "01234567890"},         {"upce", "01234565", "0123456"},
        {"ean13", "4006381333931+12", "400638133393+12"}, {"upce", "12345670", "1234567"},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.Whole);
        ASSERT_EQ(Run({"--symbology", c.Symbology, "--text", c.Whole, Path("whole.png")}).Status, 0);
        ASSERT_EQ(Run({"--symbology", c.Symbology, "--text", c.Data, Path("data.png")}).Status, 0);
        EXPECT_EQ(ReadFile(Path("whole.png")), ReadFile(Path("data.png")));
    }
    // A wrong check digit is a refusal of the data, hence status 1 rather than 2. The last row
    // gives the symbology by number, 13, where only 12 digits are taken, so even a right check
    // digit is refused with the hint to drop it.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } refused[] = {
        {{"--symbology", "ean13", "--text", "4006381333932"}, "kestrova: error: the check digit of 4006381333932 is 1, not 2\n"},
        {{"--symbology", "ean8", "--text", "96385075"}, "kestrova: error: the check digit of 96385075 is 4, not 5\n"},
        {{"--symbology", "upca", "--text", "012345678906"}, "kestrova: error: the check digit of 012345678906 is 5, not 6\n"},
        {{"--symbology", "upce", "--text", "01234566"}, "kestrova: error: the check digit of 01234566 is 5, not 6\n"},
        {{"--symbology", "ean13", "--text", ""},
         "kestrova: error: invalid length input\nkestrova: EAN-13 takes 12 digits and EAN-8 7, and the check digit is added; "
         "an add-on of 2 or 5 digits follows a +; the text is empty\n"},
        {{"--symbology", "13", "--text", "4006381333931"},
         "kestrova: error: invalid length input\nkestrova: EAN-13 takes 12 digits and EAN-8 7, and the check digit is added; "
         "an add-on of 2 or 5 digits follows a +; drop the last digit 1: it is the check digit\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Err);
        std::vector<std::string> args = c.Args;
        args.push_back(Path("refused.png"));
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_FALSE(fs::exists(Path("refused.png")));
    }
}

// Code 128 carries the text's Windows-1252 bytes, which readers show as ISO
// 8859-1: where a character of 0x80-0x9F would read as another, a warning
// says so, and the symbol stays as it is.
TEST_F(CommandTest, ACharacterThatReadersShowOtherwiseIsAWarning) {
    // A with diaeresis has the same value, 0xC4, in Windows-1252 and ISO 8859-1, so it raises no
    // warning. The euro sign is byte 0x80 in the first and a control character in the second, so
    // it alone is named.
    const Outcome euro = Run({"--symbology", "code128", "--text", "T\u00c4ST \u20acuro", "--caption", Path("euro.png")});
    ASSERT_EQ(euro.Status, 0);
    EXPECT_EQ(euro.Err, "kestrova: warning: '\u20ac' goes into the symbol as byte 0x80, which readers show as U+0080, not "
                        "'\u20ac'\n");
    const std::optional<Bitmap> picture = testing::ReadPng(ReadFile(Path("euro.png")));
    ASSERT_TRUE(picture);
    EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128), "T\xC4ST \x80uro");
    // The counterpart: texts whose characters read the same in both sets must leave stderr empty.
    // Code 39 gets ABC because its character set has no accented letters.
    for (const char* symbology : {"code128", "code16k", "code39"}) {
        const Outcome plain = Run({"--symbology", symbology, "--text", symbology == std::string("code39") ? "ABC" : "T\u00c4ST",
                                   Path("plain.png")});
        EXPECT_EQ(plain.Status, 0);
        EXPECT_EQ(plain.Err, "") << symbology;
    }
}

// A real symbology that is not written is no typo; a mistyped one gets the
// nearest names.
TEST_F(CommandTest, AnUnwrittenSymbologyIsNamedAsSuch) {
    // A known but unsupported name and a misspelt one get different messages, and both end in
    // suggestions. Only the start is compared, so the list of suggestions can grow after its first
    // entry.
    const Outcome micro = Run({"--symbology", "microqr", "--text", "A", Path("a.png")});
    EXPECT_EQ(micro.Status, 2);
    EXPECT_TRUE(micro.Err.starts_with("kestrova: error: --symbology: Kestrova does not write Micro QR Code ('microqr') "
                                      "yet; did you mean qrcode"))
        << micro.Err;
    const Outcome typo = Run({"--symbology", "pdf417x", "--text", "A", Path("a.png")});
    EXPECT_TRUE(typo.Err.starts_with("kestrova: error: --symbology: unknown symbology 'pdf417x'; did you mean pdf417"))
        << typo.Err;
}

// A matrix symbology by name, with its options; the rows printed are the
// grid's, and the text is taken whole, well past CodedText's 99 bytes.
TEST_F(CommandTest, QrCodeIsReachedByNameWithItsOptions) {
    // The text is 225 bytes long: 20 for the address, 200 times x, 3 for the query and 2 for the
    // last character in UTF-8. It comes back from the decoder as those same bytes.
    const std::string text = "https://example.com/" + std::string(200, 'x') + "?q=\xC3\xA4";
    const Outcome run = Run({"--symbology", "qr", "--text", text, "--ec-level", "L", "--symbol-version", "12",
                             "--print-rows", Path("qr.png")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    std::vector<std::string> rows;
    // Splits the output after each line feed. A last line without one would be dropped, so the
    // count below also checks that the caption line is ended properly.
    for (std::size_t at = 0, end; (end = run.Out.find('\n', at)) != std::string::npos; at = end + 1) {
        rows.push_back(run.Out.substr(at, end - at));
    }
    // A QR Code of version v has 17 + 4v modules a side, so version 12 has 65; the one extra line
    // is the caption. The seven dark modules at the start of the first row are the top edge of a
    // finder pattern.
    ASSERT_EQ(rows.size(), 65u + 1);
    EXPECT_EQ(rows[0].size(), 65u);
    EXPECT_EQ(rows[0].substr(0, 7), "1111111");
    EXPECT_TRUE(rows.back().starts_with("caption: https://example.com/xxx"));
    const std::optional<Bitmap> picture = testing::ReadPng(ReadFile(Path("qr.png")));
    ASSERT_TRUE(picture);
    // Two pixels a module, and a quiet zone of 4 modules on both sides: 130 + 16 = 146.
    EXPECT_EQ(picture->Width(), 2 * 65 + 4 * 4);
    EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::QRCode), text);

    ASSERT_EQ(Run({"--symbology", "datamatrix", "--text", "KESTROVA 16X48", "--symbol-size", "16x48", "--scale", "2",
                   Path("dm.png")}).Status, 0);
    const std::optional<Bitmap> matrix = testing::ReadPng(ReadFile(Path("dm.png")));
    ASSERT_TRUE(matrix);
    // The size is given as rows by columns, so 48 is the width. Scale 2 doubles the usual two
    // pixels a module, and the quiet zone is 1 module on each side: (48 + 2) * 4 = 200.
    EXPECT_EQ(matrix->Width(), 2 * (2 * 48 + 4 * 1));
    EXPECT_EQ(testing::DecodeBytes(*matrix, ZXing::BarcodeFormat::DataMatrix), "KESTROVA 16X48");

    // The two statuses part here: a value that an option can never take is 2, and a text that the
    // chosen symbol cannot hold is 1. Thirty letters need byte mode, and 1-M has room for 14
    // bytes.
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    } refusals[] = {
        {{"--symbology", "qrcode", "--text", "A", "--symbol-version", "41"}, 2,
         "kestrova: error: --symbol-version: '41' is not a whole number from 1 to 40\n"},
        // A bad value is a usage error, whichever option's.
        {{"--symbology", "qrcode", "--text", "A", "--ec-level", "Z"}, 2,
         "kestrova: error: QR Code's ec-level is L, M, Q or H\n"},
        {{"--symbology", "qrcode", "--text", std::string(30, 'a'), "--symbol-version", "1"}, 1,
         "kestrova: error: input too long: QR Code 1-M holds 34 digits, 20 A-Z or 14 bytes\n"},
        {{"--symbology", "qrcode", "--text", ""}, 1, "kestrova: error: no input data\n"},
        {{"--symbology", "datamatrix", "--text", "A", "--symbol-size", "23x23"}, 2,
         "kestrova: error: Data Matrix's symbol-size is RxC, square, rectangular or any\n"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.Err);
        std::vector<std::string> args = c.Args;
        args.push_back(Path("refused.png"));
        const Outcome refused = Run(args);
        EXPECT_EQ(refused.Status, c.Status);
        // Only as much of stderr as the expected text is long is compared, so lines that follow it
        // do not matter.
        EXPECT_EQ(refused.Err.substr(0, c.Err.size()), c.Err);
        EXPECT_FALSE(fs::exists(Path("refused.png")));
    }
}

// An option that the symbology does not take is ignored with a warning that
// says which symbologies take it; the label is the one without it.
TEST_F(CommandTest, AnOptionThatDoesNotApplyIsAWarning) {
    // Each row starts with --symbology and its value, and the options after them are those to be
    // ignored. Two ignored options give two warnings, in the order shown.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } cases[] = {
        {{"--symbology", "dm", "--ec-level", "H"},
         "kestrova: warning: --ec-level applies to qrcode, gs1-qrcode, gs1-dl-qrcode, aztec, pdf417 and pdf417-compact only; ignored\n"},
        {{"--symbology", "qrcode", "--layers", "3"}, "kestrova: warning: --layers applies to aztec only; ignored\n"},
        {{"--symbology", "qrcode", "--symbol-size", "24x24"},
         "kestrova: warning: --symbol-size applies to datamatrix, gs1-datamatrix, gs1-dl-datamatrix and aztec only; ignored\n"},
        {{"--symbology", "aztec", "--symbol-version", "3", "--mask", "2"},
         "kestrova: warning: --symbol-version applies to qrcode, gs1-qrcode and gs1-dl-qrcode only; ignored\n"
         "kestrova: warning: --mask applies to qrcode, gs1-qrcode and gs1-dl-qrcode only; ignored\n"},
        {{"--symbology", "code128", "--columns", "4", "--quiet-zone", "3"},
         "kestrova: warning: --columns applies to pdf417 and pdf417-compact only; ignored\n"
         "kestrova: warning: --quiet-zone applies to matrix symbols only; ignored\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Err);
        // The first two words, the symbology and its name, make the plain command. Both lists then
        // get the same text, so any difference between the two files could come only from the
        // ignored options.
        std::vector<std::string> args = c.Args, plain(c.Args.begin(), c.Args.begin() + 2);
        for (auto* list : {&args, &plain}) list->insert(list->end(), {"--text", "KESTROVA"});
        args.push_back(Path("with.png"));
        plain.push_back(Path("without.png"));
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, c.Err);
        ASSERT_EQ(Run(plain).Status, 0);
        EXPECT_EQ(ReadFile(Path("with.png")), ReadFile(Path("without.png")));
    }
}

TEST_F(CommandTest, PrintRowsShowsTheModulesAndTheCaption) {
    const Outcome run = Run({"--symbology", "20", "--text", "ABC", "--print-rows", Path("label.png")});
    EXPECT_EQ(run.Status, 0);
    // The bars of a linear symbol are the same on every line, so one row of modules stands for the
    // whole symbol, followed by the caption. Printing the rows does not replace the file, which is
    // still written.
    EXPECT_EQ(run.Out, RowABC + "\ncaption: ABC\n");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(ReadFile(Path("label.png")).substr(0, PngSignature.size()), PngSignature);
}

TEST_F(CommandTest, TheLabelScansAndTheOptionsReachIt) {
    // The two colours are given with and without the leading #, and in lower case, to cover the
    // spellings an option accepts.
    const Outcome run = Run({"--symbology", "20", "--text", "\u00E9 Kestrova 42", "--white-space-width", "5",
                             "--fore-color", "#800000", "--back-color", "ffffc0", Path("label.bmp")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::optional<Bitmap> picture = ReadBmp(ReadFile(Path("label.bmp")));
    ASSERT_TRUE(picture.has_value());
    // The text reaches the symbol as its Windows-1252 byte.
    EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128), "\xE9 Kestrova 42");
    // Quiet zones of 5 modules, 10 pixels, around the bars; colours red first.
    EXPECT_EQ(picture->Height(), 100);
    // The four samples stand on both sides of each edge. Columns 0 to 9 are the left quiet zone,
    // so column 10 is the first bar; from the right, Width - 10 is the first light column and
    // Width - 11 the last dark one, as a Code 128 symbol begins and ends with a bar.
    EXPECT_EQ(picture->Pixel(9, 50), MakeColour(0xFF, 0xFF, 0xC0));
    EXPECT_EQ(picture->Pixel(10, 50), MakeColour(0x80, 0x00, 0x00));
    EXPECT_EQ(picture->Pixel(picture->Width() - 11, 50), MakeColour(0x80, 0x00, 0x00));
    EXPECT_EQ(picture->Pixel(picture->Width() - 10, 50), MakeColour(0xFF, 0xFF, 0xC0));
}

TEST_F(CommandTest, TheNameChoosesTheFormatAsEncode2FileDoes) {
    // A name without an extension becomes a PNG file with .PNG added. A known extension is
    // recognised in any mixture of cases and the name is kept as typed.
    const struct {
        std::string Name, File, Signature;
    } cases[] = {
        {"out", "out.PNG", PngSignature},
        {"label.Bmp", "label.Bmp", "BM"},
        {"label.gif", "label.gif", "GIF89a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", Path(c.Name)}).Status, 0);
        EXPECT_EQ(ReadFile(Path(c.File)).substr(0, c.Signature.size()), c.Signature);
        fs::remove(Path(c.File));
        // Once the expected file is removed the folder must be empty, which shows that the command
        // wrote that one file and nothing under the name as given.
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(CommandTest, AWarningIsPrintedAndTheFileWritten) {
    // Both replacements leave the same words; one of them ends in a line feed.
    for (const std::string symbology : {"0", "90"}) {
        SCOPED_TRACE(symbology);
        const Outcome run = Run({"--symbology", symbology, "--text", "ABC", Path("label.png")});
        EXPECT_EQ(run.Status, 0);
        // The whole of stderr is compared, so the message that already ends in a line feed may not
        // be printed with a second one.
        EXPECT_EQ(run.Err, "kestrova: warning: Symbology out of range, using Code 128\n");
        EXPECT_EQ(Files(), std::vector<std::string>{"label.png"});
        fs::remove(Path("label.png"));
    }
}

TEST_F(CommandTest, PrintElementStringsShowsWhatAUriCarriesAndWritesNothing) {
    // The path gives the first two elements and the query the third. %2F is decoded to a slash
    // only after the path has been split, so it stays inside the batch number, and x=y is left out
    // because its key is not an element's number.
    const Outcome uri = Run({"--print-element-strings", "--text", "https://id.gs1.org/01/09506000134352/10/AB%2F1?17=261231&x=y"});
    EXPECT_EQ(uri.Status, 0);
    EXPECT_EQ(uri.Out, "(01)09506000134352\n(10)AB/1\n(17)261231\n");
    const Outcome strings = Run({"--print-element-strings", "--text", "(01)09506000134352(17)261231"});
    EXPECT_EQ(strings.Status, 0);
    EXPECT_EQ(strings.Out, "(01)09506000134352\n(17)261231\n");
    // The date is four digits long instead of six. Nothing goes to stdout, not even the (01)
    // element, which is valid by itself.
    const Outcome wrong = Run({"--print-element-strings", "--text", "https://e.com/01/09506000134352?17=2613"});
    EXPECT_EQ(wrong.Status, 1);
    EXPECT_EQ(wrong.Out, "");
    EXPECT_EQ(wrong.Err, "kestrova: error: query 17=2613 needs 6 digits, a date YYMMDD\n");
    // Here an output file is named, so the empty folder at the end shows that the refused domain
    // stopped the command before it wrote.
    const Outcome usage = Run({"--symbology", "gs1-dl-qrcode", "--dl-domain", "example.com", "--text", "(01)09506000134352",
                               Path("x.png")});
    EXPECT_EQ(usage.Status, 2);
    EXPECT_TRUE(Files().empty());
}

TEST_F(CommandTest, ARefusedTextWritesNothingAndLeavesAnExistingFileAlone) {
    // A row without a hint expects a single line on stderr. The 65 characters of the GS1-128 row
    // are 16 for (01), 22 each for (10) and (21), and 5 for (90), counting the two digits of each
    // identifier but not the brackets.
    const struct {
        std::string Symbology, Text, Message, Hint = {};
    } cases[] = {
        {"27", "ABC", "error: UPCD1 not supported"},
        {"57", "ABC", "error: Maxicode cannot be displayed in a PNG file"},
        {"20", std::string(90, 'a'), "error: input too long",
         "Code 128 takes up to 160 characters, in at most 80 symbol characters (a pair of digits is one); this text "
         "has 90 characters"},
        {"20", "", "error: no input data"},
        {"16", "(01)09501101530003(10)ABCDEFGHIJKLMNOPQRST(21)ABCDEFGHIJKLMNOPQRST(90)XYZ",
         "error: GS1-128 holds 48 characters of element strings at most",
         "GS1-128 takes element strings such as (01)09501101530003(17)260704, 48 characters of them at most (the AIs "
         "and their data, not the brackets); this text has 65 characters of element strings"},
        {"55", "ABC", "error: symbology 55 draws no symbol"},
        {"56", "ABC", "error: symbology 56 draws no symbol"},
        {"58", "ABC", "error: symbology 58 draws no symbol"},
        {"71", "ABC", "error: symbology 71 draws no symbol"},
        {"84", "ABC", "error: symbology 84 draws no symbol"},
    };
    // The old content lets the test see a truncated or replaced file: after every refusal the file
    // must still read "old". All rows share it, so it is written once.
    std::ofstream(Path("label.png")) << "old";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const Outcome run = Run({"--symbology", c.Symbology, "--text", c.Text, "--print-rows", Path("label.png")});
        EXPECT_EQ(run.Status, 1);
        // Builds the expected stderr from one or two lines, each with the command's name in front.
        // The rows are asked for too, yet stdout must stay empty when the text is refused.
        EXPECT_EQ(run.Err, "kestrova: " + c.Message + "\n" + (c.Hint.empty() ? "" : "kestrova: " + c.Hint + "\n"));
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(Files(), std::vector<std::string>{"label.png"});
        EXPECT_EQ(ReadFile(Path("label.png")), "old");
    }
}

// After the refusal in its own words, one line: what the symbology takes,
// and what is wrong with this text.
TEST_F(CommandTest, ARefusalIsFollowedByWhatTheSymbologyTakesAndWhatIsWrong) {
    // The common start of the EAN hints. What follows it is the part that depends on the text,
    // from a superfluous check digit to the character that does not fit.
    const std::string ean = "EAN-13 takes 12 digits and EAN-8 7, and the check digit is added; an add-on of 2 or 5 digits follows a +; ";
    // Positions in the hints count characters from 1, not bytes: the accented letter in the
    // POSTNET row is the fifth character. For 5901234123458 the sum is 17 + 3 * 22 = 83, so the
    // check digit would be 7 and the advice to drop the last digit would be wrong. The row without
    // --symbology falls back to Code 11, and the hint has to say so.
    const struct {
        std::vector<std::string> Options;
        std::string Message, Hint;
    } cases[] = {
        // By number; by name the whole number is taken.
        {{"--symbology", "13", "--text", "5901234123457"}, "error: invalid length input", ean + "drop the last digit 7: it is the check digit"},
        {{"--symbology", "13", "--text", "5901234123458"}, "error: invalid length input",
         ean + "this text has 13 digits, and its last, 8, is not the check digit either (that is 7)"},
        {{"--symbology", "13", "--text", "12345670"}, "error: invalid length input", ean + "drop the last digit 0: it is the check digit"},
        {{"--symbology", "ean", "--text", "123456789012+1234"}, "error: invalid length input", ean + "the add-on after the + has 4 characters"},
        {{"--symbology", "ean", "--text", "12A"}, "error: invalid characters in data", ean + "it does not take 'A' at 3"},
        {{"--symbology", "34", "--text", "012345678905"}, "error: input wrong length",
         "UPC-A takes 11 digits, and the check digit is added; an add-on of 2 or 5 digits follows a +; drop the last digit 5: it is the check digit"},
        {{"--symbology", "itf14", "--text", "12345678901231"}, "error: input wrong length",
         "ITF-14 takes 13 digits, and the check digit is added; drop the last digit 1: it is the check digit"},
        {{"--symbology", "sscc18", "--text", "1234567890123456"}, "error: input wrong length",
         "SSCC-18 takes 17 digits, and the check digit is added; this text has 16 digits"},
        {{"--symbology", "isbn", "--text", "978-0-306-40615-7"}, "error: invalid characters in input",
         "ISBN takes 10 or 13 digits, or 9 for an SBN (the tenth of ten may be X), without hyphens or spaces; give the digits only: 9780306406157"},
        {{"--symbology", "code39", "--text", "ABC_123"}, "error: invalid characters in data",
         "Code 39 takes up to 45 of 0-9, A-Z (a-z as A-Z), space and - . $ / + %; it does not take '_' at 4"},
        {{"--text", "ABC"}, "error: invalid characters in data",
         "no symbology was given, and the default is Code 11: Code 11 takes up to 80 of 0-9 and -; it does not take 'A' at 1"},
        {{"--symbology", "postnet", "--text", "1234\u00e9"}, "error: invalid characters in data",
         "POSTNET takes up to 90 digits; it does not take '\u00e9' at 5"},
        {{"--symbology", "fim", "--text", "E"}, "error: invalid characters in data", "FIM takes one letter: A, B, C or D; it does not take 'E' at 1"},
        {{"--symbology", "pzn", "--text", "12345"}, "error: input wrong length", "PZN takes 6 digits, and the check digit is added; this text has 5 digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hint);
        std::vector<std::string> args = c.Options;
        args.push_back(Path("label.png"));
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "kestrova: " + c.Message + "\nkestrova: " + c.Hint + "\n");
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(CommandTest, UsageErrorsEndWithStatus2BeforeAnythingIsWritten) {
    // Most rows test the value just past a limit: 11 for a scale of at most 10, 100 characters for
    // a text of at most 99, 2147483648 for a signed 32-bit number. The others cover unknown names,
    // clashing options and malformed text. The second member is any piece of the message, so the
    // wording around it is free.
    const struct {
        std::vector<std::string> Args;
        std::string Names;  // a piece of the message
    } cases[] = {
        {{"--symbology", "20", "--text", "ABC", "label.jpg"}, "label.jpg': the extension"},
        {{"--symbology", "20", "--text", "ABC", "label."}, "label.': the extension"},
        {{"--symbology", "40000", "label.png"}, "--symbology"},
        {{"--rotate-angle", "-32769", "label.png"}, "--rotate-angle"},
        {{"--white-space-width", "-1", "label.png"}, "--white-space-width: '-1' is not a whole number from 0 to"},
        {{"--border-width", "-4", "label.png"}, "--border-width: '-4' is not a whole number from 0 to"},
        {{"--text-align", "16", "label.png"}, "--text-align: '16' is not a sum of the flags 1, 2, 4 and 8"},
        {{"--caption=maybe", "--text", "ABC", "label.png"}, "--caption: 'maybe' is not yes or no"},
        {{"--text-align", "-1", "label.png"}, "--text-align"},
        {{"--white-space-width", "1.5", "label.png"}, "--white-space-width"},
        {{"--text-align", "2147483648", "label.png"}, "--text-align"},
        {{"--fore-color", "12345", "label.png"}, "--fore-color"},
        {{"--back-color", "#GG0000", "label.png"}, "--back-color"},
        {{"--text", "\xC3", "label.png"}, "UTF-8"},
        {{"--text", std::string(100, '1'), "label.png"}, "--text"},
        {{"--suffix", "\u0100", "label.png"}, "--suffix"},
        {{"--bogus", "label.png"}, "--bogus"},
        {{"--symbology", "20"}, "OUTPUT_FILE"},
        {{"--symbology", "code-12", "label.png"}, "unknown symbology 'code-12'; did you mean code11, code128,"},
        {{"--symbology", "xyzzy", "label.png"}, "unknown symbology 'xyzzy' (kestrova --list-symbologies lists them all)"},
        {{"--symbology", "20", "--text", "ABC", "-"}, "standard output ('-') needs --format bmp, gif, png, svg, pdf or eps"},
        {{"--symbology", "20", "--text", "ABC", "--format", "png", "--print-rows", "-"}, "--print-rows cannot"},
        {{"--symbology", "20", "--text", "ABC", "--format", "svg", "label.png"},
         "names a PNG file, but --format is svg"},
        {{"--format", "jpg", "label.png"}, "--format: 'jpg' is not bmp, gif, png, svg, pdf or eps"},
        {{"--scale", "0", "label.png"}, "--scale: '0' is not a whole number from 1 to 10"},
        {{"--scale", "11", "label.png"}, "--scale"},
        {{"--dpi", "0", "label.png"}, "--dpi: '0' is not a whole number from 1 to 100000"},
        {{"--height", "-1", "label.png"}, "--height"},
        {{"--symbology", "20", "--text", "ABC", "label.svgz"}, "the extension must be .bmp, .gif, .png, .svg, .pdf or .eps"},
        {{"--symbology", "20", "--text", "Zo\u00EB \u65E5\u672C", "label.png"},
         "--text: the text does not fit: character 5, U+65E5, is outside Windows-1252"},
        {{"--symbology", "20", "--text", std::string(100, 'A'), "label.png"},
         "--text: the text does not fit: 100 characters, at most 99"},
        {{"--batch", "x.csv", "--jobs", "abc"}, "--jobs: 'abc' is not a whole number from 1 to 1024"},
        {{"--batch", "x.csv", "--jobs", "0"}, "--jobs: '0' is not a whole number from 1 to 1024"},
        // A control byte in a text is shown escaped, never sent to the terminal.
        {{"--symbology", "\x1B[31mred\nkestrova: forged", "label.png"}, "unknown symbology '\\x1B[31mred\\nkestrova: forged'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Names);
        std::vector<std::string> args = c.Args;
        // Rows whose last word starts with "label" name an output file, which is moved into the
        // test's folder. A last word such as "-" or an option's value has to reach the command
        // unchanged.
        if (args.back().find("label") == 0) args.back() = Path(args.back());
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 2);
        // rfind with position 0 looks only at the very start of the text, so this is a test for
        // the prefix.
        EXPECT_EQ(run.Err.rfind("kestrova: error: ", 0), 0u) << run.Err;
        EXPECT_NE(run.Err.find(c.Names), std::string::npos) << run.Err;
        EXPECT_TRUE(Files().empty());
    }
}

// {out} in a case stands for the output folder.
std::string InFolder(std::string text, const std::string& out) {
    // Replaces every {out}, searching from the start each time. This ends only because the
    // folder's path does not itself contain {out}.
    for (std::size_t at; (at = text.find("{out}")) != std::string::npos;) text.replace(at, 5, out);
    return text;
}

struct CommandCase {
    std::vector<std::string> Args;
    int Status;
    std::string Err;                 // the first line of stderr; "" for none
    std::vector<std::string> Files;  // the output folder afterwards, besides the folders below
    std::string Out = "";
};

// Folders that every case finds in the output folder.
const std::vector<std::string> CaseFolders = {"my.dir", "sub", "taken.PNG"};

TEST_F(CommandTest, OptionsAndNamesAsGnuToolsTakeThem) {
    const std::string row = RowABC;
    // The rows that name a folder or device give no symbology. ABC under the default Code 11 would
    // be refused with status 1, so their status of 2 shows that the name was checked first. In the
    // last row the two quiet zones alone take 2 * 20000 * 2 = 80000 pixels, more than the 65535
    // that GIF's 16-bit width can state, which is a file error with status 3. Files written into
    // my.dir are not listed, as Files looks at the top level only.
    const CommandCase cases[] = {
        // A repeated option takes its last value.
        {{"--text", "XYZ", "--text", "ABC", "--symbology", "20", "--print-rows", "{out}/label.png"}, 0, "",
         {"label.png"}, row + "\ncaption: ABC\n"},
        // "--text=" is the empty text and leaves the next argument alone.
        {{"--symbology", "20", "--text=", "{out}/label.png"}, 1, "kestrova: error: no input data", {}},
        {{"--symbology=20", "--text=ABC", "--print-rows", "{out}/label.png"}, 0, "", {"label.png"},
         row + "\ncaption: ABC\n"},
        // The value of an option may look like an option.
        {{"--symbology", "20", "--text", "--txt", "{out}/label.png"}, 0, "", {"label.png"}},
        {{"--txt", "ABC", "{out}/label.png"}, 2, "kestrova: error: unknown option '--txt' (did you mean --text?)", {}},
        {{"--symbology", "20", "--txt=ABC", "{out}/label.png"}, 2,
         "kestrova: error: unknown option '--txt' (did you mean --text?)", {}},
        {{"--symbol", "20", "{out}/label.png"}, 2,
         "kestrova: error: unknown option '--symbol' (did you mean --symbology, --symbol-version or --symbol-size?)", {}},
        {{"--text", "ABC", "-x", "{out}/label.png"}, 2, "kestrova: error: unknown option '-x'", {}},
        // The extension rule looks at the last component of the path only.
        {{"--text", "ABC", "--symbology", "20", "{out}/my.dir/label"}, 0,
         "kestrova: wrote '{out}/my.dir/label.PNG'", {}},
        {{"--text", "ABC", "--symbology", "20", "{out}/sub/../up"}, 0, "kestrova: wrote '{out}/sub/../up.PNG'",
         {"up.PNG"}},
        {{"--text", "ABC", "--symbology", "20", "{out}/label"}, 0, "kestrova: wrote '{out}/label.PNG'",
         {"label.PNG"}},
        {{"--text", "ABC", "--symbology", "20", "{out}/my.dir/label.gif"}, 0, "", {}},
        // Names of folders and devices are refused before anything is encoded.
        {{"--text", "ABC", "{out}/my.dir"}, 2, "kestrova: error: '{out}/my.dir' is a directory: give a file name", {}},
        {{"--text", "ABC", "{out}/new/"}, 2, "kestrova: error: '{out}/new/' names a folder: give a file name", {}},
        {{"--text", "ABC", "{out}/taken"}, 2,
         "kestrova: error: '{out}/taken.PNG' is a directory: give a file name", {}},
        {{"--text", "ABC", "/dev/full"}, 2,
         "kestrova: error: '/dev/full' is not a regular file (for standard output, use '-')", {}},
        {{"--text", "ABC", "/dev/stdout"}, 2,
         "kestrova: error: '/dev/stdout' is not a regular file (for standard output, use '-')", {}},
        // A file error gives the reason.
        {{"--symbology", "20", "--text", "ABC", "--white-space-width", "20000", "{out}/label.gif"}, 3,
         "kestrova: error: cannot write '{out}/label.gif': picture too wide for GIF", {}},
    };
    const std::string out = (root_ / "out").string();
    for (const CommandCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& arg : c.Args) args.push_back(InFolder(arg, out));
        SCOPED_TRACE(::testing::PrintToString(args));
        // Each case starts from a clean output folder with the same subfolders, so neither the
        // files nor the folders of one case can influence the next.
        fs::remove_all(root_ / "out");
        for (const std::string& folder : CaseFolders) fs::create_directories(root_ / "out" / folder);

        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, c.Status);
        // Only the first line is compared, since usage errors may add more.
        EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), InFolder(c.Err, out));
        if (c.Status == 0) {
            // On success the first line is not enough: a message that began with an empty line
            // would look like none. So stderr must be empty exactly when no message is expected.
            EXPECT_EQ(run.Err.empty(), c.Err.empty()) << run.Err;
        }
        EXPECT_EQ(run.Out, c.Out);
        std::vector<std::string> files = c.Files;
        // The standing folders are added to the expected names, and the list is sorted again
        // because Files returns it sorted.
        files.insert(files.end(), CaseFolders.begin(), CaseFolders.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(Files(), files);
    }
    EXPECT_TRUE(fs::is_directory(root_ / "out" / "my.dir"));
    // If the extension were added before the device was recognised, the command would write a new
    // file beside it.
    EXPECT_FALSE(fs::exists("/dev/full.PNG"));
    EXPECT_FALSE(fs::exists("/dev/stdout.PNG"));
}

TEST_F(CommandTest, WarnsAboutALabelThatWouldSurpriseItsUser) {
    const std::string warning = "kestrova: warning: ";
    // The first row is the control: a caption with enough border and a fitting alignment draws no
    // warning. The other rows each change the options so that something on the label cannot be
    // seen or is cut, which is still a label written with status 0.
    const struct {
        std::vector<std::string> Args;
        std::string Err;  // every line of stderr
    } cases[] = {
        {{"--border-width", "12", "--char-size", "20", "--text-align", "9"}, ""},
        {{"--char-size", "20"}, warning + "the caption falls outside the picture and is not drawn\n"},
        {{"--char-size", "40", "--text-align", "5", "--prefix", "a long caption for ", "--white-space-width", "2"},
         warning + "the caption is cut off by its band or the edge of the picture\n"},
        {{"--border-width", "12", "--output-options", "2", "--char-size", "20", "--text-align", "9"},
         warning + "the caption is drawn in the fore colour on a band of that colour and cannot be seen\n"},
        {{"--fore-color", "808080", "--back-color", "808080"},
         warning + "the fore and back colours are the same, so the symbol cannot be seen\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        std::vector<std::string> args{"--symbology", "20", "--text", "ABC", Path("label.png")};
        // Inserts before the last word, so the output path stays at the end.
        args.insert(args.end() - 1, c.Args.begin(), c.Args.end());
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(ReadFile(Path("label.png")).substr(0, PngSignature.size()), PngSignature);
        fs::remove(Path("label.png"));
    }
}

TEST_F(CommandTest, AGifOfFewColoursIsOnePaletteImageThatReadersRead) {
    const struct {
        std::vector<std::string> Args;
        ZXing::BarcodeFormat Format;
        std::string Text;
        std::string Zbar;
    } cases[] = {
        {{"--symbology", "code39", "--text", "KESTROVA"}, ZXing::BarcodeFormat::Code39, "KESTROVA", "CODE-39:KESTROVA"},
        {{"--symbology", "code128", "--text", "Parcel 4711", "--caption", "--rotate-angle", "90"},
         ZXing::BarcodeFormat::Code128, "Parcel 4711", "CODE-128:Parcel 4711"},
        {{"--symbology", "qrcode", "--text", "https://example.com/4711", "--fore-color", "003366"},
         ZXing::BarcodeFormat::QRCode, "https://example.com/4711", "QR-Code:https://example.com/4711"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        for (const char* name : {"label.gif", "label.png"}) {
            // The same options are run once for each format, so the GIF can be compared with the
            // PNG pixel by pixel.
            std::vector<std::string> args = c.Args;
            args.push_back(Path(name));
            ASSERT_EQ(Run(args).Status, 0);
        }
        const std::string gif = ReadFile(Path("label.gif"));
        // One image on a global table, well under the mosaic's size.
        ASSERT_GE(gif.size(), 13u);
        // A GIF begins with a 6-byte signature and a 7-byte screen descriptor, 13 bytes in all,
        // which the check above secures. Byte 10 holds the descriptor's flags, and its top bit
        // says that a global colour table follows.
        EXPECT_EQ(static_cast<unsigned char>(gif[10]) & 0x80, 0x80);
        EXPECT_LT(gif.size(), ReadFile(Path("label.png")).size() * 10);
        const std::optional<Bitmap> fromGif = testing::ReadGif(gif);
        const std::optional<Bitmap> fromPng = testing::ReadPng(ReadFile(Path("label.png")));
        ASSERT_TRUE(fromGif && fromPng);
        ASSERT_EQ(fromGif->Width(), fromPng->Width());
        ASSERT_EQ(fromGif->Height(), fromPng->Height());
        for (int y = 0; y < fromPng->Height(); ++y) {
            // Width and height are known to be equal at this point, so comparing a full row of the
            // PNG's width stays inside the GIF's row.
            ASSERT_TRUE(std::equal(fromPng->Row(y), fromPng->Row(y) + fromPng->Width(), fromGif->Row(y))) << "row " << y;
        }
        EXPECT_EQ(testing::DecodeBytes(*fromGif, c.Format), c.Text);
        const std::vector<std::string> zbar = testing::ZbarDecode(*fromGif);
        // zbar reports each symbol as its type, a colon and the text. Its list is searched rather
        // than compared, because it may find more than one symbol in a picture.
        EXPECT_NE(std::find(zbar.begin(), zbar.end(), c.Zbar), zbar.end()) << ::testing::PrintToString(zbar);
        fs::remove(Path("label.gif"));
        fs::remove(Path("label.png"));
    }
}

TEST_F(CommandTest, AnEmptyTextIsNeverSilent) {
    // Each symbology either draws its start and stop with a warning, or
    // refuses the empty text; none writes a label of no data without a word.
    const std::string warning = "kestrova: warning: the text is empty: the symbol carries no data\n";
    // Drawn says which of the two the symbology does with an empty text: true for a symbol with a
    // warning, false for a refusal with status 1 and without that warning.
    const struct {
        std::string Symbology;
        bool Drawn;
    } cases[] = {{"code39", true}, {"code128", false}, {"codabar", false}, {"ean13", false},
                 {"postnet", true}, {"code16k", true}, {"qrcode", false}, {"datamatrix", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Symbology);
        // An empty --text and no --text at all must behave alike. The words go in after the
        // symbology's two, in front of the output path.
        for (const std::vector<std::string>& text : {std::vector<std::string>{"--text", ""}, std::vector<std::string>{}}) {
            std::vector<std::string> args{"--symbology", c.Symbology, Path("label.png")};
            args.insert(args.begin() + 2, text.begin(), text.end());
            const Outcome run = Run(args);
            if (c.Drawn) {
                EXPECT_EQ(run.Status, 0) << run.Err;
                // The warning is searched for instead of compared with all of stderr, so other
                // warnings about the same label may stand beside it.
                EXPECT_NE(run.Err.find(warning), std::string::npos) << run.Err;
            } else {
                EXPECT_EQ(run.Status, 1) << run.Err;
                EXPECT_EQ(run.Err.find(warning), std::string::npos) << run.Err;
            }
            fs::remove(Path("label.png"));
        }
    }
}

TEST_F(CommandTest, WarnsWhenTheCaptionFaceIsReplaced) {
    const Outcome run = Run({"--symbology", "20", "--text", "ABC", "--border-width", "12", "--char-size", "20",
                             "--text-align", "9", "--char-set", "No Such Face Kestrova", Path("label.png")});
    EXPECT_EQ(run.Status, 0);
    // The face drawn instead depends on the fonts installed, so only the text before and after its
    // name is compared.
    const std::string start = "kestrova: warning: caption font 'No Such Face Kestrova' is not installed; '";
    const std::string end = "' is drawn instead\n";
    // Requires at least one character between the two parts, which also keeps the substr calls
    // within the text.
    ASSERT_GT(run.Err.size(), start.size() + end.size()) << run.Err;
    EXPECT_EQ(run.Err.substr(0, start.size()), start);
    EXPECT_EQ(run.Err.substr(run.Err.size() - end.size()), end);
    // The first line feed is also the last character, so there is exactly one line.
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1);
}

// Runs the command against the shared list of save cases, each with its own preparation,
// restriction and check of the folder, while the command itself is started through CommandTest.
class CommandSaveCase : public CommandTest, public ::testing::WithParamInterface<testing::SaveCase> {};

TEST_P(CommandSaveCase, ExitStatusAndMessageSayWhetherTheFileWasWritten) {
    const testing::SaveCase& c = GetParam();
    const testing::SaveFolder folder;
    c.Prepare(folder.Path());
    const std::string path = (folder.Path() / c.Target).string();
    // The command runs under the case's restriction inside InChild, and the lambda hands back a
    // single string: the status, a line feed and then stderr. The expectations are checked
    // afterwards, in the test itself. No result means that the restriction could not be set up
    // here, and the case is skipped.
    const std::optional<std::string> result = testing::InChild(c.Restrict, [this, &path] {
        const Outcome run = Run({"--symbology", "20", "--text", "ABC", path});
        return std::to_string(run.Status) + "\n" + run.Err;
    });
    if (!result) GTEST_SKIP() << testing::CannotRestrict(c.Restrict);
    // Split at the first line feed only, because stderr has line feeds of its own.
    const std::string status = result->substr(0, result->find('\n'));
    const std::string err = result->substr(result->find('\n') + 1);
    EXPECT_EQ(status, std::to_string(c.CommandStatus));
    // Status 0 must be silent, and status 2 is a complaint about the name, of which only the start
    // is fixed. Any other status is a failed write, where the message must end in the system's
    // reason.
    switch (c.CommandStatus) {
        case 0:
            EXPECT_EQ(err, "");
            break;
        case 2:
            EXPECT_EQ(err.rfind("kestrova: error: '" + path + "' ", 0), 0u) << err;
            break;
        default:
            EXPECT_EQ(err, "kestrova: error: cannot write '" + path + "': " + c.Reason.value_or("") + "\n");
    }
    // Runs for success and failure alike, so a case can also require that a failed save left the
    // folder as it was.
    c.Check(folder.Path());
}

INSTANTIATE_TEST_SUITE_P(Targets, CommandSaveCase, ::testing::ValuesIn(testing::SaveCases), testing::SaveCaseName);

// Waits until a file whose name starts with prefix is created in folder;
// false after a few seconds without one.
bool AwaitCreation(int watch, const std::string& prefix) {
    // The buffer is read as inotify_event structures, so it needs their alignment, which a plain
    // char array does not promise.
    alignas(inotify_event) char buffer[4096];
    pollfd ready{watch, POLLIN, 0};
    // The limit of 20 seconds applies to each wait, so events for other names start it anew. A
    // timeout or a failed poll ends the loop.
    while (poll(&ready, 1, 20000) == 1) {
        const ssize_t length = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) return true;
            // One read can return several events, and each is followed by len bytes of name, so
            // the step to the next one differs from event to event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

TEST_F(CommandTest, AnInterruptedSaveLeavesNoTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::ofstream(Path("label.bmp")) << "old";
        // The watch has to exist before the command starts, or the temporary file could be created
        // before anyone looks and the wait would run out.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, (root_ / "out").c_str(), IN_CREATE), 0);
        // A picture of some 24 MB, so that the writing takes a while.
        const pid_t pid = Start({"--symbology", "20", "--text", "ABC", "--white-space-width", "20000", Path("label.bmp")});
        // This check guards the kill below: a pid of -1 would send the signal to every process the
        // user may signal.
        ASSERT_GT(pid, 0);
        const bool created = AwaitCreation(watch, ".kestrova-");
        // Sent even if the temporary file never appeared, and Finish is called before that is
        // asserted, so no failure of the wait leaves a running or unreaped child behind.
        kill(pid, signal);
        close(watch);
        int ended = 0;
        Finish(pid, &ended);
        ASSERT_TRUE(created);
        // The command must end by the signal itself, not by an exit status of its own choosing, so
        // that a shell or script calling it can see that it was interrupted.
        EXPECT_EQ(ended, signal);
        EXPECT_EQ(Files(), std::vector<std::string>{"label.bmp"});
        EXPECT_EQ(ReadFile(Path("label.bmp")), "old");
    }
}

TEST_F(CommandTest, SymbologiesByName) {
    // Case and the separator are ignored in a name: Code_128 finds code128 and must give the same
    // row of modules as number 20 does.
    const Outcome run = Run({"--symbology", "Code_128", "--text", "ABC", "--print-rows", Path("label.png")});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, RowABC + "\ncaption: ABC\n");
    // A number out of range is still Code 128 with a warning, as a host gets it.
    const Outcome number = Run({"--symbology", "-3", "--text", "ABC", Path("label.png")});
    EXPECT_EQ(number.Status, 0);
    EXPECT_EQ(number.Err, "kestrova: warning: Symbology out of range, using Code 128\n");
}

// Spaces between the fields of a line count as one.
std::string Fields(const std::string& line) {
    std::string fields;
    for (const char c : line) {
        // A blank is kept only if something precedes it and that is not a blank, so leading blanks
        // vanish and runs shrink to one: "  5   -  x" becomes "5 - x". A single blank at the end
        // of a line would remain.
        if (c != ' ' || (!fields.empty() && fields.back() != ' ')) fields += c;
    }
    return fields;
}

TEST_F(CommandTest, ListsEveryNumberAndWhatThisBuildDoesWithIt) {
    const Outcome run = Run({"--list-symbologies"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = run.Out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(Fields(run.Out.substr(at, end - at)));
    }
    // Every number, then the symbologies that have none.
    ASSERT_EQ(lines.size(), 106u + NamedSymbologyTable().size());
    // The rows pick one or more lines of each kind: encoded, an alias with or without a warning,
    // refused with a message, and reaching no encoder. A dash stands in the place of a name that
    // the number does not have.
    const struct {
        int Code;
        std::string Line;
    } cases[] = {
        {1, "1 code11 Code 11 encodes it"},
        {13, "13 ean13 EAN-13, EAN-8 or an add-on, by the text's length (also ean8, ean) encodes it"},
        {20, "20 code128 Code 128 encodes it"},
        {85, "85 usps-imb USPS Intelligent Mail (also intelligent-mail) encodes it"},
        {106, "106 code39-full-ascii-mod43 Full-ASCII Code 39, modulo-43 check encodes it"},
        {5, "5 - - alias of 2 (matrix-2of5)"},
        {41, "41 - - alias of 40 (postnet)"},
        {19, "19 - - alias of 18 (codabar), warning: Codabar 18 not supported, using Codabar"},
        {24, "24 code49 Code 49 alias of 25 (code93), warning: Code 49 not supported, using Code 93"},
        {90, "90 - - alias of 20 (code128), warning: Symbology out of range, using Code 128"},
        {27, "27 upcd1 UPC D1 refused: error: UPCD1 not supported"},
        {78, "78 - RSS refused: error: RSS not supported"},
        {57, "57 maxicode MaxiCode refused: error: Maxicode cannot be displayed in a PNG file"},
        {55, "55 - - reaches no encoder: refused, as it draws no symbol"},
        {84, "84 - - reaches no encoder: refused, as it draws no symbol"},
    };
    for (const auto& c : cases) EXPECT_EQ(lines[static_cast<std::size_t>(c.Code - 1)], c.Line);
    // Index 106 is the first line after the numbers, so this also fixes which symbology heads the
    // named ones.
    EXPECT_EQ(lines[106], "- qrcode QR Code (also qr) encodes it, by name only");
    EXPECT_TRUE(Files().empty());
}

// The picture's bytes on standard output are the file's, and they scan.
TEST_F(CommandTest, StandardOutputInEachFormatScans) {
    const std::vector<std::string> label = {"--symbology", "code128", "--text", "Kestrova 128", "--border-width", "3"};
    const struct {
        std::string Format;
        // A plain function pointer is enough for all four readers: the SVG entry is a lambda
        // without captures, which converts to one.
        std::optional<Bitmap> (*Read)(const std::string&);
    } formats[] = {
        {"bmp", ReadBmp},
        {"gif", testing::ReadGif},
        {"png", testing::ReadPng},
        {"svg", [](const std::string& svg) { return testing::RenderSvg(svg); }},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.Format);
        std::vector<std::string> args = label;
        // A dash as the output file means standard output. It has no extension to choose a format
        // by, so --format is required with it.
        args.insert(args.end(), {"--format", f.Format, "-"});
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, "");
        EXPECT_TRUE(Files().empty());
        const std::optional<Bitmap> picture = f.Read(run.Out);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128), "Kestrova 128");

        args = label;
        args.push_back(Path("label." + f.Format));
        ASSERT_EQ(Run(args).Status, 0);
        // The same label is written to a file, and its bytes must equal what was captured from
        // standard output. Nothing else may be printed into that stream.
        EXPECT_EQ(ReadFile(Path("label." + f.Format)), run.Out);
        fs::remove(Path("label." + f.Format));
    }
}

TEST_F(CommandTest, ANameOrFormatChoosesSvg) {
    ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", Path("label.SVG")}).Status, 0);
    EXPECT_EQ(ReadFile(Path("label.SVG")).rfind("<?xml", 0), 0u);
    // --format takes the name as it is.
    ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", "--format", "SVG", Path("label")}).Status, 0);
    // The same label under two names must have the same bytes, which shows that the choice by
    // extension and the choice by option lead to the same writer. It also shows that no extension
    // was added to "label".
    EXPECT_EQ(ReadFile(Path("label")), ReadFile(Path("label.SVG")));
    ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", "--format", "bmp", Path("label.bmp")}).Status, 0);
    EXPECT_EQ(ReadFile(Path("label.bmp")).substr(0, 2), "BM");
}

// Reads four bytes, least significant first, as BMP stores numbers; at + 3 must lie within the
// text. The bytes 23 2E 00 00 give 0x2E23, which is 11811. The cast to unsigned char is needed
// because a byte of 0x80 or more could otherwise be sign-extended and set all the higher bits.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The same for PNG, which stores the most significant byte first, so 11811 is 00 00 2E 23 there.
std::uint32_t Be32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

TEST_F(CommandTest, ScaleOneAndTheDefaultResolutionAreTodaysFiles) {
    for (const std::string name : {"label.bmp", "label.gif", "label.png"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", "--border-width", "4", Path("plain-" + name)}).Status, 0);
        // Giving the defaults explicitly must not change a single byte of any of the three
        // formats.
        ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", "--border-width", "4", "--scale", "1", "--dpi", "96",
                       "--height", "0", Path(name)})
                      .Status,
                  0);
        EXPECT_EQ(ReadFile(Path(name)), ReadFile(Path("plain-" + name)));
    }
    // 300 dots per inch are 11811 pixels per metre.
    ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", "--dpi", "300", Path("fine.bmp")}).Status, 0);
    const std::string bmp = ReadFile(Path("fine.bmp"));
    // The BMP header states the horizontal and vertical resolution in pixels per metre at bytes 38
    // and 42. 300 / 0.0254 is 11811.02, rounded to 11811.
    EXPECT_EQ(Le32(bmp, 38), 11811u);
    EXPECT_EQ(Le32(bmp, 42), 11811u);
    ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", "--dpi", "300", Path("fine.png")}).Status, 0);
    const std::string png = ReadFile(Path("fine.png"));
    const std::size_t phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    // The chunk's data follows its four-letter type: four bytes for each direction, then a unit
    // byte, where 1 means the metre.
    EXPECT_EQ(Be32(png, phys + 4), 11811u);
    EXPECT_EQ(Be32(png, phys + 8), 11811u);
    EXPECT_EQ(png[phys + 12], 1);
    const Outcome gif = Run({"--symbology", "20", "--text", "ABC", "--dpi", "300", Path("fine.gif")});
    EXPECT_EQ(gif.Status, 0);
    // Stating a resolution where the format has no place for it is a warning, not an error, since
    // the picture itself is right.
    EXPECT_EQ(gif.Err, "kestrova: warning: a GIF file states no resolution, so --dpi is not written\n");
}

TEST_F(CommandTest, AScaleEnlargesTheBarsAndAHeightSetsThem) {
    ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", Path("one.bmp")}).Status, 0);
    ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", "--scale", "3", Path("three.bmp")}).Status, 0);
    const std::optional<Bitmap> one = ReadBmp(ReadFile(Path("one.bmp")));
    const std::optional<Bitmap> three = ReadBmp(ReadFile(Path("three.bmp")));
    ASSERT_TRUE(one && three);
    ASSERT_EQ(three->Width(), 3 * one->Width());
    ASSERT_EQ(three->Height(), 3 * one->Height());
    for (int y = 0; y < three->Height(); ++y) {
        // Integer division maps each block of 3 by 3 pixels onto one original pixel: columns 6, 7
        // and 8 all compare with column 2. So the scaled picture must be an exact enlargement
        // without smoothing.
        for (int x = 0; x < three->Width(); ++x) ASSERT_EQ(three->Pixel(x, y), one->Pixel(x / 3, y / 3)) << x << ", " << y;
    }
    EXPECT_EQ(testing::DecodeBytes(*three, ZXing::BarcodeFormat::Code128), "ABC");

    // Bars of 30 modules, two pixels each, between border bands of 2 x 4.
    ASSERT_EQ(Run({"--symbology", "20", "--text", "ABC", "--height", "30", "--border-width", "4", Path("low.bmp")}).Status, 0);
    const std::optional<Bitmap> low = ReadBmp(ReadFile(Path("low.bmp")));
    ASSERT_TRUE(low.has_value());
    // Bands of 2 * 4 pixels above and below are 16, and the bars are 60, which makes 76.
    EXPECT_EQ(low->Height(), 4 * 4 + 2 * 30);
}

TEST_F(CommandTest, TheCaptionOptionIsTheLabelOfThePlainOptions) {
    const std::vector<std::string> label = {"--symbology", "code128", "--text", "Kestrova 128"};
    // The rows show what --caption stands for: character size 14, alignment 9, height 50 and a
    // border of half the character size, so 7 for 14 and 10 for 20. A value given explicitly
    // replaces its default and leaves the others in force.
    const struct {
        std::vector<std::string> Shorthand, Plain;
    } cases[] = {
        {{"--caption"}, {"--char-size", "14", "--text-align", "9", "--height", "50", "--border-width", "7"}},
        {{"--caption", "--char-size", "20"}, {"--char-size", "20", "--text-align", "9", "--height", "50", "--border-width", "10"}},
        {{"--caption", "--height", "30", "--scale", "2"},
         {"--char-size", "14", "--text-align", "9", "--height", "30", "--border-width", "7", "--scale", "2"}},
        {{"--caption", "--border-width", "12", "--text-align", "1"},
         {"--char-size", "14", "--text-align", "1", "--height", "50", "--border-width", "12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Shorthand));
        std::vector<std::string> shorthand = label, plain = label;
        shorthand.insert(shorthand.end(), c.Shorthand.begin(), c.Shorthand.end());
        shorthand.push_back(Path("shorthand.png"));
        plain.insert(plain.end(), c.Plain.begin(), c.Plain.end());
        plain.push_back(Path("plain.png"));
        const Outcome run = Run(shorthand);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, "");
        ASSERT_EQ(Run(plain).Status, 0);
        EXPECT_EQ(ReadFile(Path("shorthand.png")), ReadFile(Path("plain.png")));
    }
    // The bars keep the default picture's 100 pixels; the picture grows.
    const std::optional<Bitmap> picture = testing::ReadPng(ReadFile(Path("plain.png")));
    ASSERT_TRUE(picture.has_value());
    // The picture is the one left by the last row of the table, whose border width is 12: two
    // bands of 24 pixels and bars of 2 * 50. A new row at the end of the table changes what is
    // measured here.
    EXPECT_EQ(picture->Height(), 4 * 12 + 100);
    EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128), "Kestrova 128");
}

// A symbology that forces its frame keeps it; the caption goes below it, on
// a light band of its own, where it can be read.
TEST_F(CommandTest, TheCaptionOptionPutsTheCaptionBelowAFrameTheSymbologyForces) {
    const struct {
        std::string Symbology, Text;
        ZXing::BarcodeFormat Format;
    } cases[] = {{"itf14", "1234567890123", ZXing::BarcodeFormat::ITF}, {"code16k", "KESTROVA 16K", ZXing::BarcodeFormat::None}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Symbology);
        // --caption draws the bars 50 pixels high.
        ASSERT_EQ(Run({"--symbology", c.Symbology, "--text", c.Text, "--height", "50", Path("bare.png")}).Status, 0);
        const Outcome run = Run({"--symbology", c.Symbology, "--text", c.Text, "--caption", Path("captioned.png")});
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, "");
        const std::optional<Bitmap> bare = testing::ReadPng(ReadFile(Path("bare.png")));
        const std::optional<Bitmap> captioned = testing::ReadPng(ReadFile(Path("captioned.png")));
        ASSERT_TRUE(bare && captioned);
        ASSERT_EQ(captioned->Width(), bare->Width());
        ASSERT_GT(captioned->Height(), bare->Height());
        // The frame's last row is the bare picture's; the caption's band below
        // it has dark pixels, and light ones at its top and on every side.
        const int frameBottom = bare->Height() - 1;
        // The frame's lower edge must be at the same height and unchanged, which shows that the
        // caption was added below the picture and not drawn into it.
        for (int x = 0; x < bare->Width(); ++x) ASSERT_EQ(captioned->Pixel(x, frameBottom), bare->Pixel(x, frameBottom));
        int dark = 0;
        for (int y = bare->Height(); y < captioned->Height(); ++y) {
            EXPECT_EQ(captioned->Pixel(0, y), MakeColour(255, 255, 255));
            EXPECT_EQ(captioned->Pixel(captioned->Width() - 1, y), MakeColour(255, 255, 255));
            // Only pure black counts, so the grey edges of the letters are left out. More than 20
            // such pixels are taken as proof that a caption was drawn.
            for (int x = 0; x < captioned->Width(); ++x) dark += captioned->Pixel(x, y) == MakeColour(0, 0, 0);
        }
        for (int x = 0; x < captioned->Width(); ++x) EXPECT_EQ(captioned->Pixel(x, bare->Height()), MakeColour(255, 255, 255));
        EXPECT_GT(dark, 20);
        if (c.Format != ZXing::BarcodeFormat::None) {
            // Thirteen digits went in, and the symbol carries fourteen: 3 * 29 + 22 = 109, so the
            // check digit is 1.
            EXPECT_EQ(testing::DecodeBytes(*captioned, c.Format), "12345678901231");
        }
    }
}

TEST_F(CommandTest, AStandardOutputThatTakesNothingIsAFileNotWritten) {
    // A shell is used for its redirection. Writes to /dev/full fail with "no space left", which
    // makes a write error on standard output repeatable. Stderr goes to the usual file, quoted
    // because it is a path.
    const std::string command = "'" KESTROVA_COMMAND "' --symbology 20 --text ABC --format png - > /dev/full 2> '" +
                                ErrPath() + "'";
    const int status = std::system(command.c_str());
    // system returns a wait status, not the exit status, so it has to be taken apart before it is
    // compared with 3, the status for a file that could not be written.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_EQ(ReadFile(ErrPath()), "kestrova: error: cannot write to standard output: No space left on device\n");
}

// What bash offers after the words typed so far, the last one being
// completed; the script runs in folder.
std::vector<std::string> Completions(const fs::path& folder, const std::vector<std::string>& words) {
    // The words are put in single quotes for the script, so a word must not contain a single quote
    // itself.
    std::string typed = "'" KESTROVA_COMMAND "'";
    for (const std::string& word : words) typed += " '" + word + "'";
    // Sets the variables that bash sets before it calls a completion function: the words typed and
    // the index of the one being completed, here the last. The function leaves its offers in
    // COMPREPLY, which is printed one to a line. The stream is a temporary, closed at the end of
    // this statement, so the script is complete before bash runs it.
    std::ofstream(folder / "complete.sh") << "source '" KESTROVA_COMPLETION "'\n"
                                          << "COMP_WORDS=(" << typed << ")\n"
                                          << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                          << "_kestrova\n"
                                          << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const std::string command =
        "bash '" + (folder / "complete.sh").string() + "' > '" + (folder / "offered").string() + "' 2>&1";
    std::vector<std::string> offered;
    // The text returned for a failure is no option or symbology name, so it cannot equal the
    // offers expected, not even an empty list.
    if (std::system(command.c_str()) != 0) return {"(bash failed)"};
    const std::string text = ReadFile(folder / "offered");
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        // With nothing offered, printf still prints one empty line, which is skipped here so that
        // the result is an empty list.
        if (end > at) offered.push_back(text.substr(at, end - at));
    }
    return offered;
}

TEST_F(CommandTest, BashCompletesOptionAndSymbologyNames) {
    // The row with "=" as a word of its own is how bash hands over --symbology=code39-, because it
    // breaks words at the equals sign. A free text such as the value of --text must offer nothing.
    const struct {
        std::vector<std::string> Words;
        std::vector<std::string> Offered;
    } cases[] = {
        {{"--symb"}, {"--symbology", "--symbol-version", "--symbol-size"}},
        {{"--symbolo"}, {"--symbology"}},
        {{"--sc"}, {"--scale"}},
        {{"--list"}, {"--list-symbologies"}},
        {{"--symbology", "pharma"}, {"pharmacode", "pharmacode-2track"}},
        {{"--symbology", "=", "code39-"}, {"code39-full-ascii", "code39-mod43", "code39-full-ascii-mod43"}},
        {{"--format", ""}, {"bmp", "gif", "png", "svg", "pdf", "eps"}},
        {{"--text", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Words));
        std::vector<std::string> offered = Completions(root_, c.Words), expected = c.Offered;
        // Both lists are sorted, so the order of the offers does not matter, only that none is
        // missing or extra.
        std::sort(offered.begin(), offered.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected);
    }
}

TEST_F(CommandTest, VersionAndHelp) {
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, "kestrova 1.0.0.1\n");

    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    // Every property's option on a line of its own, with the value it starts from.
    for (const std::string option :
         {"--symbology NAME|N ", "--text TEXT ", "--white-space-width N ", "--border-width N ", "--output-options N ",
          "--rotate-angle N ", "--char-size N ", "--text-align N ", "--char-set FACE ", "--prefix TEXT ",
          "--suffix TEXT ", "--fore-color RRGGBB ", "--back-color RRGGBB ", "--height N ", "--scale N ", "--dpi N ",
          "--format FORMAT "}) {
        const std::size_t at = help.Out.find(option);
        ASSERT_NE(at, std::string::npos) << option;
        const std::string line = help.Out.substr(at, help.Out.find('\n', at) - at);
        EXPECT_NE(line.find("[default: "), std::string::npos) << line;
    }
    EXPECT_NE(help.Out.find("[default: FFFFFF]"), std::string::npos);
    EXPECT_NE(help.Out.find("1 label refused"), std::string::npos);
    EXPECT_NE(help.Out.find("--print-rows"), std::string::npos);
    EXPECT_NE(help.Out.find("OUTPUT_FILE"), std::string::npos);
    EXPECT_TRUE(Files().empty());
}

// A physical size comes to the nearest whole number of pixels a module at
// the resolution, odd counts included: the picture is that many pixels for
// each module, the bars as high as asked, and the symbol reads. Where the
// pixels miss the size by more than 5 % a warning says what is drawn.
TEST_F(CommandTest, APhysicalSizeIsTheNearestWholePixelsAModule) {
    // ModulePixels is the expected width of a module and BarPixels the height of the whole
    // picture, which has no border here. Warning is all of stderr.
    struct Case {
        std::vector<std::string> Args;
        int ModulePixels;
        int BarPixels;
        std::string Warning;
    };
    // Code 128 "ABC" with no quiet zone: 68 modules.
    const std::vector<Case> cases = {
        {{"--module-width", "0.254mm", "--dpi", "300"}, 3, 150, ""},
        {{"--module-width", "10mil", "--dpi", "600"}, 6, 300, ""},
        {{"--module-width", "0.015in", "--dpi", "203", "--bar-height", "0.5in"}, 3, 102, ""},
        {{"--module-width", "0.33mm", "--dpi", "203", "--bar-height", "15mm"}, 3, 120,
         "kestrova: warning: --module-width 0.330 mm at 203 dpi is drawn 3 pixels a module, 0.375 mm (14 % more)\n"},
        {{"--module-width", "0.2mm", "--bar-height", "7mm"}, 1, 26,
         "kestrova: warning: --module-width 0.200 mm at 96 dpi is drawn 1 pixel a module, 0.265 mm (32 % more)\n"},
        {{"--scale", "2", "--dpi", "300", "--bar-height", "10mm"}, 4, 120, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--symbology", "code128", "--text", "ABC", "--white-space-width", "0"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.push_back(Path("sized.bmp"));
        const Outcome run = Run(args);
        const std::string given = ::testing::PrintToString(c.Args);
        ASSERT_EQ(run.Status, 0) << given << run.Err;
        const std::optional<Bitmap> picture = ReadBmp(ReadFile(Path("sized.bmp")));
        ASSERT_TRUE(picture.has_value()) << given;
        // The symbol is 68 modules wide and the quiet zone is set to 0, so the width gives the
        // pixels of a module directly.
        EXPECT_EQ(picture->Width(), 68 * c.ModulePixels) << given;
        EXPECT_EQ(picture->Height(), c.BarPixels) << given;
        EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128), "ABC") << given;
        EXPECT_EQ(run.Err, c.Warning) << given;
    }
}

// Outside the range that a symbology's standard states, a size is refused
// (exit 1, nothing written) unless --force-size insists; with --scale at a
// stated resolution, leaving the range is a warning.
TEST_F(CommandTest, ASizeOutsideTheStandardsRangeIsRefusedUnlessForced) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    };
    const std::string ean = "--symbology=ean13";
    const std::string imb = "--symbology=usps-imb";
    // The range is applied to the size drawn, not the size asked for: 0.2 mm at 300 dpi is 2.36
    // pixels, drawn as 2, which is 0.169 mm. Intelligent Mail has a bar every two modules, so 6
    // pixels a module give 300 / 12 = 25 bars to the inch, and 7 give 21.4. With --force-size the
    // refusal turns into a warning, printed after the one about rounding.
    const std::vector<Case> cases = {
        {{ean, "--text=400638133393", "--module-width=0.33mm", "--dpi=300"}, 0, ""},
        {{ean, "--text=400638133393", "--module-width=0.2mm", "--dpi=300"}, 1,
         "kestrova: error: --module-width: EAN/UPC's X dimension is 0.264 mm to 0.660 mm (80 % to 200 % of 0.330 "
         "mm); this draws 0.169 mm at 300 dpi (--force-size draws it anyway)\n"},
        {{ean, "--text=400638133393", "--module-width=0.2mm", "--dpi=300", "--force-size"}, 0,
         "kestrova: warning: --module-width 0.200 mm at 300 dpi is drawn 2 pixels a module, 0.169 mm (15 % less)\n"
         "kestrova: warning: --module-width: EAN/UPC's X dimension is 0.264 mm to 0.660 mm (80 % to 200 % of 0.330 "
         "mm); this draws 0.169 mm at 300 dpi\n"},
        {{"--symbology=isbn", "--text=978316148410", "--module-width=0.7mm", "--dpi=300"}, 1,
         "kestrova: error: --module-width: EAN/UPC's X dimension is 0.264 mm to 0.660 mm (80 % to 200 % of 0.330 "
         "mm); this draws 0.677 mm at 300 dpi (--force-size draws it anyway)\n"},
        // Intelligent Mail at 300 dpi: 6 pixels a module is 25 bars to the
        // inch, 7 is 21.4.
        {{imb, "--text=01234567094987654321", "--module-width=0.02in", "--dpi=300"}, 1,
         "kestrova: error: --module-width: the USPS bar codes have 20 to 24 bars to the inch; this draws 25.00 at "
         "300 dpi (--force-size draws it anyway)\n"},
        {{imb, "--text=01234567094987654321", "--module-width=0.0235in", "--dpi=300"}, 0, ""},
        {{imb, "--text=01234567094987654321", "--scale=3", "--dpi=300"}, 0,
         "kestrova: warning: the USPS bar codes have 20 to 24 bars to the inch; this draws 25.00 at 300 dpi and "
         "--scale 3 (--module-width draws the size asked for)\n"},
        {{"--symbology=code39", "--text=AB", "--module-width=5mil", "--dpi=600"}, 1,
         "kestrova: error: --module-width: Code 39's X dimension is at least 0.191 mm (at least 7.5 mil); this "
         "draws 0.127 mm at 600 dpi (--force-size draws it anyway)\n"},
        {{"--symbology=code128", "--text=AB", "--module-width=2mm", "--dpi=600"}, 1,
         "kestrova: error: --module-width 2.000 mm at 600 dpi is 47 pixels a module, more than the 20 a label is "
         "drawn with\n"},
        {{"--symbology=code128", "--text=AB", "--module-width=0.3mm", "--scale=2"}, 1,
         "kestrova: error: --module-width and --scale both set the size of a module: give one\n"},
        {{"--symbology=qrcode", "--text=AB", "--bar-height=10mm"}, 1,
         "kestrova: error: --bar-height: a matrix symbol's modules are square: --module-width sizes it\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.Args;
        args.push_back(Path("sized.png"));
        // The file of the previous case is removed first, so its existence afterwards tells only
        // about this run.
        fs::remove(Path("sized.png"));
        const Outcome run = Run(args);
        const std::string given = ::testing::PrintToString(c.Args);
        EXPECT_EQ(run.Status, c.Status) << given;
        EXPECT_EQ(run.Err, c.Err) << given;
        EXPECT_EQ(fs::exists(Path("sized.png")), c.Status == 0) << given;
    }
}

// Odd pixels a module draw every kind of symbol whole: a matrix symbol,
// turned, and a captioned EAN-13.
TEST_F(CommandTest, OddPixelsAModuleDrawMatrixTurnedAndCaptionedSymbols) {
    // 0.5 mm at 150 dpi is 2.95 pixels, so a module is drawn 3 pixels wide, a count that no
    // --scale gives, as a scale multiplies two pixels.
    const Outcome qr = Run({"--symbology", "qrcode", "--text", "KESTROVA", "--module-width", "0.5mm", "--dpi", "150",
                            "--rotate-angle", "90", Path("qr.bmp")});
    ASSERT_EQ(qr.Status, 0) << qr.Err;
    const std::optional<Bitmap> turned = ReadBmp(ReadFile(Path("qr.bmp")));
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(testing::DecodeBytes(*turned, ZXing::BarcodeFormat::QRCode), "KESTROVA");
    ASSERT_EQ(Run({"--symbology", "qrcode", "--text", "KESTROVA", "--module-width", "0.5mm", "--dpi", "150",
                   Path("qr.bmp")}).Status, 0);
    EXPECT_EQ(ReadBmp(ReadFile(Path("qr.bmp")))->Width(), (21 + 8) * 3);  // version 1 and its quiet zone of 4
    const Outcome ean = Run({"--symbology", "ean13", "--text", "400638133393", "--module-width", "0.375mm", "--dpi",
                             "203", "--caption", Path("ean.bmp")});
    ASSERT_EQ(ean.Status, 0) << ean.Err;
    const std::optional<Bitmap> captioned = ReadBmp(ReadFile(Path("ean.bmp")));
    ASSERT_TRUE(captioned.has_value());
    // Twelve digits went in; the symbol also carries the check digit 1.
    EXPECT_EQ(testing::DecodeBytes(*captioned, ZXing::BarcodeFormat::EAN13), "4006381333931");
}

TEST_F(CommandTest, ALengthNeedsItsUnit) {
    // A length past a kilometre, 1e308in say, is refused rather than clamped.
    for (const char* length : {"0.33", "0mm", "-1mm", "mm", "0.33 mm", "1e999mm", "0.33cm", "nanmm", "1e308in", "2000000mm"}) {
        const Outcome run = Run({"--module-width", length, Path("x.png")});
        EXPECT_EQ(run.Status, 2) << length;
        // The whole of stderr is compared, including the pointer to --help that follows this usage
        // error.
        EXPECT_EQ(run.Err, std::string("kestrova: error: --module-width: '") + length +
                               "' is not a length: a number above 0 and mm, mil or in\n"
                               "Try 'kestrova --help' for more information.\n");
    }
}

}  // namespace
}  // namespace kestrova
