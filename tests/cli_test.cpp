// The kestrova command, run as a user runs it: the built binary, its exit
// status, what it prints and what it leaves on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "decode.h"
#include "label_files.h"
#include "render/raster.h"

extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::PngSignature;
using testing::ReadFile;
using testing::RowABC;


// A 24-bit bottom-up BMP back into our raster.
std::optional<Bitmap> ReadBmp(const std::string& bytes) {
    const auto at = [&](std::size_t offset, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
        return value;
    };
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || at(28, 2) != 24) return std::nullopt;
    const int width = static_cast<int>(at(18, 4)), height = static_cast<int>(at(22, 4));
    const std::size_t start = at(10, 4), rowSize = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (bytes.size() < start + rowSize * static_cast<std::size_t>(height)) return std::nullopt;
    Bitmap picture(width, height, 0);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = start + rowSize * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const auto* pixel = reinterpret_cast<const std::uint8_t*>(bytes.data() + row + 3 * x);
            picture.SetPixel(x, y, MakeColour(pixel[2], pixel[1], pixel[0]));
        }
    }
    return picture;
}

struct Outcome {
    int Status = -1;
    std::string Out;
    std::string Err;
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestrova-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ASSERT_EQ(root_.string().find('.'), std::string::npos) << "the temporary folder's path must hold no '.'";
        fs::create_directory(root_ / "out");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A path in the folder that holds nothing but what the command writes.
    std::string Path(const std::string& name) const { return (root_ / "out").string() + "/" + name; }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_ / "out")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Outcome Run(const std::vector<std::string>& args) const {
        const std::string outPath = (root_ / "stdout").string(), errPath = (root_ / "stderr").string();
        std::vector<std::string> words{KESTROVA_COMMAND};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, KESTROVA_COMMAND, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (spawned != 0) return outcome;
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) outcome.Status = WEXITSTATUS(status);
        outcome.Out = ReadFile(outPath);
        outcome.Err = ReadFile(errPath);
        return outcome;
    }

    fs::path root_;
};

TEST_F(CommandTest, PrintRowsShowsTheModulesAndTheCaption) {
    const Outcome run = Run({"--symbology", "20", "--text", "ABC", "--print-rows", Path("label.png")});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, RowABC + "\ncaption: ABC\n");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(ReadFile(Path("label.png")).substr(0, PngSignature.size()), PngSignature);
}

TEST_F(CommandTest, TheLabelScansAndTheOptionsReachIt) {
    const Outcome run = Run({"--symbology", "20", "--text", "\u00E9 Kestrova 42", "--white-space-width", "5",
                             "--fore-color", "#800000", "--back-color", "ffffc0", Path("label.bmp")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::optional<Bitmap> picture = ReadBmp(ReadFile(Path("label.bmp")));
    ASSERT_TRUE(picture.has_value());
    // The text reaches the symbol as its Windows-1252 byte.
    EXPECT_EQ(testing::DecodeBytes(*picture, ZXing::BarcodeFormat::Code128), "\xE9 Kestrova 42");
    // Quiet zones of 5 modules, 10 pixels, around the bars; colours red first.
    EXPECT_EQ(picture->Height(), 100);
    EXPECT_EQ(picture->Pixel(9, 50), MakeColour(0xFF, 0xFF, 0xC0));
    EXPECT_EQ(picture->Pixel(10, 50), MakeColour(0x80, 0x00, 0x00));
    EXPECT_EQ(picture->Pixel(picture->Width() - 11, 50), MakeColour(0x80, 0x00, 0x00));
    EXPECT_EQ(picture->Pixel(picture->Width() - 10, 50), MakeColour(0xFF, 0xFF, 0xC0));
}

TEST_F(CommandTest, TheNameChoosesTheFormatAsEncode2FileDoes) {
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
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(CommandTest, AWarningIsPrintedAndTheFileWritten) {
    // Both replacements leave the same words; one of them ends in a line feed.
    for (const std::string symbology : {"0", "90"}) {
        SCOPED_TRACE(symbology);
        const Outcome run = Run({"--symbology", symbology, "--text", "ABC", Path("label.png")});
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, "kestrova: warning: Symbology out of range, using Code 128\n");
        EXPECT_EQ(Files(), std::vector<std::string>{"label.png"});
        fs::remove(Path("label.png"));
    }
}

TEST_F(CommandTest, ARefusedTextWritesNothingAndLeavesAnExistingFileAlone) {
    const struct {
        std::string Symbology, Text, Message;
    } cases[] = {
        {"27", "ABC", "error: UPCD1 not supported"},
        {"57", "ABC", "error: Maxicode cannot be displayed in a PNG file"},
        {"20", std::string(90, 'a'), "error: input too long"},
        {"20", "", "error: no input data"},
    };
    std::ofstream(Path("label.png")) << "old";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const Outcome run = Run({"--symbology", c.Symbology, "--text", c.Text, "--print-rows", Path("label.png")});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "kestrova: " + c.Message + "\n");
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(Files(), std::vector<std::string>{"label.png"});
        EXPECT_EQ(ReadFile(Path("label.png")), "old");
    }
}

TEST_F(CommandTest, UsageErrorsEndWithStatus2BeforeAnythingIsWritten) {
    const struct {
        std::vector<std::string> Args;
        std::string Names;  // a piece of the message
    } cases[] = {
        {{"--symbology", "20", "--text", "ABC", "label.jpg"}, "label.jpg': the extension"},
        {{"--symbology", "20", "--text", "ABC", "label."}, "label.': the extension"},
        {{"--symbology", "40000", "label.png"}, "--symbology"},
        {{"--rotate-angle", "-32769", "label.png"}, "--rotate-angle"},
        {{"--white-space-width", "1.5", "label.png"}, "--white-space-width"},
        {{"--text-align", "2147483648", "label.png"}, "--text-align"},
        {{"--fore-color", "12345", "label.png"}, "--fore-color"},
        {{"--back-color", "#GG0000", "label.png"}, "--back-color"},
        {{"--text", "\xC3", "label.png"}, "UTF-8"},
        {{"--text", std::string(100, '1'), "label.png"}, "--text"},
        {{"--suffix", "\u0100", "label.png"}, "--suffix"},
        {{"--bogus", "label.png"}, "--bogus"},
        {{"--symbology", "20"}, "OUTPUT_FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Names);
        std::vector<std::string> args = c.Args;
        if (args.back().find("label") == 0) args.back() = Path(args.back());
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err.rfind("kestrova: error: ", 0), 0u) << run.Err;
        EXPECT_NE(run.Err.find(c.Names), std::string::npos) << run.Err;
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(CommandTest, AFileThatCannotBeWrittenEndsWithStatus3) {
    const std::string path = Path("missing/label.png");
    const Outcome run = Run({"--symbology", "20", "--text", "ABC", path});
    EXPECT_EQ(run.Status, 3);
    EXPECT_EQ(run.Err, "kestrova: error: cannot write '" + path + "'\n");
    EXPECT_TRUE(Files().empty());
}

TEST_F(CommandTest, VersionAndHelp) {
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, "kestrova 1.0.0.1\n");

    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    // Every property's option on a line of its own, with the value it starts from.
    for (const std::string option :
         {"--symbology N ", "--text TEXT ", "--white-space-width N ", "--border-width N ", "--output-options N ",
          "--rotate-angle N ", "--char-size N ", "--text-align N ", "--char-set FACE ", "--prefix TEXT ",
          "--suffix TEXT ", "--fore-color RRGGBB ", "--back-color RRGGBB "}) {
        const std::size_t at = help.Out.find(option);
        ASSERT_NE(at, std::string::npos) << option;
        const std::string line = help.Out.substr(at, help.Out.find('\n', at) - at);
        EXPECT_NE(line.find("[default: "), std::string::npos) << line;
    }
    EXPECT_NE(help.Out.find("[default: FFFFFF]"), std::string::npos);
    EXPECT_NE(help.Out.find("--print-rows"), std::string::npos);
    EXPECT_NE(help.Out.find("OUTPUT_FILE"), std::string::npos);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace kestrova
