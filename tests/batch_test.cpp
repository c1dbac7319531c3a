// The command's batch mode, run as a user runs it: a CSV file in, label
// files, messages in the order of the lines and an exit status out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/decode.h"
#include "tests/support/label_files.h"
#include "tests/support/picture_files.h"
#include "tests/support/processes.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

// What Run brings back: the command's exit status, or -1 when the shell did not exit normally, and
// the whole of its standard error. Standard output goes to a file and is not kept here.
struct Ran {
    int Status = -1;
    std::string Err;
};

class BatchTest : public ::testing::Test {
protected:
    // Gives the full name of a file in the test's folder. Tests that start the command without a
    // cd into that folder, or feed it through a pipe, put these full names in the CSV, since a
    // relative output would land in the test runner's own directory.
    std::string Path(const std::string& name) const { return (root_ / name).string(); }

    // Binary mode lets line ends, byte-order marks and NUL bytes reach the file unchanged. The
    // stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
    // file closed before a command can read it. An existing file is replaced.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    // Runs the command in the test's folder with the arguments as given
    // (quoted for the shell by the caller where needed).
    Ran Run(const std::string& arguments) const {
        // The redirections come after the cd, so stdout.txt and stderr.txt land in the test's
        // folder, are overwritten by the next Run, and have to be left out by tests that list the
        // folder. Input from /dev/null means a command that reads standard input sees its end at
        // once instead of waiting on the terminal.
        const std::string command = "cd '" + root_.string() + "' && '" KESTROVA_COMMAND "' " + arguments +
                                    " > stdout.txt 2> stderr.txt < /dev/null";
        // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only when
        // WIFEXITED holds, so any other ending becomes -1, which matches none of the statuses 0, 1
        // and 2 the tests expect.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(Path("stderr.txt"))};
    }

    // The messages with the summary's running time, its last figure, as S.
    static std::string WithoutSeconds(const std::string& err) {
        // Works backwards from the last " s" at a line's end to the last ", " before it, and puts
        // S in place of what lies between: "4 written, 4 failed, 0.12 s" becomes "4 written, 4
        // failed, S s". Text without such an ending comes back unchanged, so a missing summary
        // still shows up in the comparison.
        const std::size_t end = err.rfind(" s\n");
        const std::size_t start = err.rfind(", ", end);
        if (end == std::string::npos || start == std::string::npos) return err;
        std::string out;
        out.append(err, 0, start + 2);
        out.push_back('S');
        out.append(err, end, std::string::npos);
        return out;
    }

    // Must stay declared before root_: members are initialised in the order of their declaration,
    // and root_ refers to the path that folder_ gives.
    const testing::TemporaryFolder folder_{"kestrova-batch"};
    const fs::path& root_ = folder_.Path();
};

// Good, refused, quoted and malformed lines together; the output names are
// those a user would choose, in the test's folder.
const std::string MixedBatch =
    "output,symbology,text,border-width,fore-color\n"
    "plain.png,20,ABC,,\n"
    "\"with, comma.bmp\",20,\"a \"\"quoted\"\" text, with a comma\",3,\n"
    "refused.png,13,12AB,,\n"
    "lines.gif,20,\"two\nlines\",,AA0000\n"
    "broken.png,\"20\"x,ABC,,\n"
    "badnumber.png,abc,ABC,,\n"
    "short.png,20\n"
    "\n"
    "defaulted,,ABC,,\n";

const std::string MixedMessages =
    "kestrova: line 4: error: invalid characters in data\n"
    "kestrova: line 4: EAN-13 takes 12 digits and EAN-8 7, and the check digit is added; an add-on of 2 or 5 digits "
    "follows a +; it does not take 'A' at 3\n"
    "kestrova: line 7: error: a quoted field goes on after its closing quote\n"
    "kestrova: line 8: error: --symbology: unknown symbology 'abc' (kestrova --list-symbologies lists them all)\n"
    "kestrova: line 9: error: 2 fields where the header has 5\n"
    "kestrova: line 11: wrote 'defaulted.PNG'\n"
    "kestrova: batch: 4 written, 4 failed, S s\n";

// Runs the same mixed file on one thread and on four and expects identical messages, so the order
// of the reports must not depend on which label is finished first. The --symbology 20 of the
// command line serves the line whose symbology cell is empty.
TEST_F(BatchTest, LinesAreMadeAsTheSingleCommandMakesThemAndReportedInOrder) {
    Write("labels.csv", MixedBatch);
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const Ran ran = Run(std::string("--symbology 20 --batch labels.csv --jobs ") + jobs);
        // Status 1 says that the batch ran but some lines failed; 0 is for a batch without
        // failures and 2 for one that could not start.
        EXPECT_EQ(ran.Status, 1);
        EXPECT_EQ(WithoutSeconds(ran.Err), MixedMessages);
        // A refused line must leave no file behind, not even an empty one.
        for (const char* refused : {"refused.png", "broken.png", "badnumber.png", "short.png"}) {
            EXPECT_FALSE(fs::exists(Path(refused))) << refused;
        }

        // Each written label has exactly the bytes of the single command's.
        struct Single {
            const char* file;
            std::string arguments;
            const char* singleFile;
        };
        // The single commands spell out what the CSV cells should have been read as: doubled
        // quotes become one, and the comma and the line break stay inside the text. Each text is
        // in single quotes, so the shell passes these characters on untouched.
        for (const Single& single : {
                 Single{"plain.png", "--symbology 20 --text ABC", "single.png"},
                 Single{"with, comma.bmp", "--symbology 20 --text 'a \"quoted\" text, with a comma' --border-width 3",
                        "single.bmp"},
                 Single{"lines.gif", "--symbology 20 --text 'two\nlines' --fore-color AA0000", "single.gif"},
                 Single{"defaulted.PNG", "--symbology 20 --text ABC", "single.PNG"},
             }) {
            // The single file has the same extension as the batch's, down to the capitals of .PNG,
            // so both runs choose the same format.
            ASSERT_EQ(Run(single.arguments + " " + single.singleFile).Status, 0) << single.file;
            const std::string written = ReadFile(Path(single.file));
            // Two empty results would compare as equal, so the batch's file is first shown to hold
            // something.
            EXPECT_FALSE(written.empty()) << single.file;
            EXPECT_EQ(written, ReadFile(Path(single.singleFile))) << single.file;
            fs::remove(Path(single.singleFile));
        }
        // Clears the labels of this pass, so that the run with --jobs 4 has to make them itself
        // and cannot be matched against files left by --jobs 1.
        fs::remove(Path("plain.png"));
        fs::remove(Path("with, comma.bmp"));
        fs::remove(Path("lines.gif"));
        fs::remove(Path("defaulted.PNG"));
    }
}

// Here the symbology comes from its column alone, with none on the command line. The empty cells
// of b.bmp and c.gif must act as if the option were not given: their single commands leave out the
// size, border and alignment altogether.
TEST_F(BatchTest, SameBytesAsTheSingleCommandForEachFormat) {
    Write("labels.csv", "output,symbology,text,char-size,border-width,text-align\n"
                        "a.png,20,KESTROVA,16,10,9\nb.bmp,8,CODE39,,,\nc.gif,85,01234567094987654321,,,\n");
    ASSERT_EQ(Run("--batch labels.csv").Status, 0);
    struct Case {
        const char* batchFile;
        const char* arguments;
        const char* singleFile;
    };
    for (const Case& c : {Case{"a.png", "--symbology 20 --text KESTROVA --char-size 16 --border-width 10 --text-align 9", "s.png"},
                          Case{"b.bmp", "--symbology 8 --text CODE39", "s.bmp"},
                          Case{"c.gif", "--symbology 85 --text 01234567094987654321", "s.gif"}}) {
        ASSERT_EQ(Run(std::string(c.arguments) + " " + c.singleFile).Status, 0) << c.batchFile;
        EXPECT_EQ(ReadFile(Path(c.batchFile)), ReadFile(Path(c.singleFile))) << c.batchFile;
    }
}

// The command's own settings are columns too: names, sizes, the caption
// shorthand and the format.
TEST_F(BatchTest, TheCommandsOwnSettingsAreColumns) {
    Write("labels.csv", "output,symbology,text,scale,height,dpi,caption,format\n"
                        "a.png,code128,KESTROVA,3,,300,yes,\n"
                        "b.svg,EAN-13,400638133393,2,40,,,\n"
                        "c,usps_imb,01234567094987654321,,,,no,svg\n"
                        "-,20,ABC,,,,,png\n"
                        "d.png,20,ABC,,,,maybe,\n");
    const Ran ran = Run("--batch labels.csv");
    EXPECT_EQ(ran.Status, 1);
    // There is no "wrote" message for the file c: with the format given in its column, the name is
    // used as it stands, without an added extension.
    EXPECT_EQ(WithoutSeconds(ran.Err),
              "kestrova: line 5: error: standard output ('-') takes one label: a batch writes files\n"
              "kestrova: line 6: error: --caption: 'maybe' is not yes or no\n"
              "kestrova: batch: 3 written, 2 failed, S s\n");
    struct Case {
        const char* batchFile;
        const char* arguments;
        const char* singleFile;
    };
    // A caption cell of yes is matched by a bare --caption, and one of no by leaving the option
    // out.
    for (const Case& c : {Case{"a.png", "--symbology 20 --text KESTROVA --scale 3 --dpi 300 --caption", "s.png"},
                          Case{"b.svg", "--symbology 13 --text 400638133393 --scale 2 --height 40", "s.svg"},
                          Case{"c", "--symbology 85 --text 01234567094987654321 --format svg", "s"}}) {
        ASSERT_EQ(Run(std::string(c.arguments) + " " + c.singleFile).Status, 0) << c.batchFile;
        EXPECT_EQ(ReadFile(Path(c.batchFile)), ReadFile(Path(c.singleFile))) << c.batchFile;
    }
    // rfind with position 0 can match only at the very start, so this asks whether the file begins
    // with an XML declaration. It shows the format column was obeyed for a name without an
    // extension, apart from the comparison with the single command.
    EXPECT_EQ(ReadFile(Path("c")).rfind("<?xml", 0), 0u);
}

// A spreadsheet's export: semicolons (a European locale's CSV) or tabs, a
// byte-order mark, quoted fields holding the other delimiters; the
// delimiter found from the header line, or given.
TEST_F(BatchTest, SemicolonAndTabFilesAsSpreadsheetsWriteThem) {
    struct Case {
        const char* csv;
        const char* options;
    };
    // The text is A;B,C in all four, so it holds both a semicolon and a comma. The first file adds
    // a byte-order mark, capitalised column names and CRLF line ends; the tab file needs no quotes
    // because neither character divides its fields. The third leaves the text unquoted while
    // semicolons are the delimiter, so that line must fail.
    for (const Case& c : {Case{"\xEF\xBB\xBFOutput;Symbology;Text\r\na.png;20;\"A;B,C\"\r\nb.png;code39;KESTROVA\r\n", ""},
                          Case{"output\tsymbology\ttext\na.png\t20\tA;B,C\nb.png\tcode39\tKESTROVA\n", ""},
                          Case{"output;symbology;text\na.png;20;A;B,C\nb.png;code39;KESTROVA\n", " --delimiter ';'"},
                          Case{"output,symbology,text\na.png,20,\"A;B,C\"\nb.png,code39,KESTROVA\n", " --delimiter ,"}}) {
        SCOPED_TRACE(c.csv);
        Write("labels.csv", c.csv);
        const Ran ran = Run(std::string("--batch labels.csv") + c.options);
        // The comparison goes through std::string because == on two const char* would compare
        // addresses, not text.
        if (std::string(c.options) == " --delimiter ';'") {
            // Given, the delimiter splits every field: line 2 has a field too many.
            EXPECT_EQ(ran.Status, 1) << ran.Err;
            continue;
        }
        ASSERT_EQ(ran.Status, 0) << ran.Err;
        ASSERT_EQ(Run("--symbology 20 --text 'A;B,C' single.png").Status, 0);
        EXPECT_EQ(ReadFile(Path("a.png")), ReadFile(Path("single.png")));
        ASSERT_EQ(Run("--symbology code39 --text KESTROVA single.png").Status, 0);
        EXPECT_EQ(ReadFile(Path("b.png")), ReadFile(Path("single.png")));
    }
    // A letter is refused as a delimiter, and --delimiter without --batch is refused too. Both are
    // usage errors, status 2.
    EXPECT_EQ(Run("--batch labels.csv --delimiter x").Status, 2);
    EXPECT_EQ(Run("--delimiter ';' out.png").Status, 2);
}

// Faults of the header stop the whole batch with status 2 before a label is begun, unlike a fault
// in one line, which costs that line and gives status 1.
TEST_F(BatchTest, ABatchThatCannotStartIsAUsageError) {
    struct Case {
        const char* csv;
        const char* message;
    };
    for (const Case& c : {Case{"output,txt\na.png,ABC\n", "kestrova: error: the header names an unknown column 'txt'\n"},
                          Case{"symbology,text\n20,ABC\n", "kestrova: error: the header names no 'output' column\n"},
                          Case{"output,text,text\na.png,A,B\n", "kestrova: error: the header names the column 'text' twice\n"},
                          Case{"", "kestrova: error: 'labels.csv' has no header line\n"}}) {
        Write("labels.csv", c.csv);
        const Ran ran = Run("--batch labels.csv");
        EXPECT_EQ(ran.Status, 2) << c.csv;
        // Compared in full, without WithoutSeconds: the message stands alone, with no batch
        // summary after it.
        EXPECT_EQ(ran.Err, c.message);
    }
    EXPECT_EQ(Run("--batch missing.csv").Status, 2);
    EXPECT_EQ(Run("--batch labels.csv out.png").Status, 2);
    // --jobs has a meaning for a batch alone, so it is refused beside a single output name.
    EXPECT_EQ(Run("--jobs 2 out.png").Status, 2);
}

// Builds its own command line because Run ties standard input to /dev/null, while this batch is
// read from it through "--batch -".
TEST_F(BatchTest, StandardInputAndCrLfLineEnds) {
    Write("labels.csv", "output,text\r\none.png,ABC\r\ntwo.png,DEF\r\n");
    const std::string command = "cd '" + root_.string() + "' && '" KESTROVA_COMMAND
                                "' --symbology 20 --batch - < labels.csv 2> stderr.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(Path("stderr.txt"));
    EXPECT_TRUE(fs::exists(Path("one.png")));
    EXPECT_TRUE(fs::exists(Path("two.png")));
}

TEST_F(BatchTest, AnInterruptFinishesTheLabelsInProgressAndSaysWhereItStopped) {
    // Wide captioned labels over old files, so that saves go through named
    // temporaries and take a while each.
    constexpr int Lines = 3000;
    // The command is started below without a shell and without a cd, so the outputs are full
    // names.
    std::string csv = "output,text\n";
    for (int i = 0; i < Lines; ++i) {
        const std::string name = "label" + std::to_string(i) + ".png";
        // The old text marks a file that the batch has not replaced. The wait loop and the count
        // at the end both depend on this exact content.
        Write(name, "an old label\n");
        csv += Path(name) + ",KESTROVA-" + std::to_string(i) + "\n";
    }
    Write("labels.csv", csv);
    // Started directly instead of through std::system, so that pid is the command itself and the
    // signal reaches it, not a shell around it.
    const pid_t pid = testing::StartProgram(
        {KESTROVA_COMMAND, "--symbology", "20", "--caption", "--scale", "4", "--batch", Path("labels.csv"), "--jobs", "4"},
        {.Err = Path("stderr.txt")});
    ASSERT_GT(pid, 0);
    // Once some labels are written, interrupt.
    for (int wait = 0; wait < 2000 && ReadFile(Path("label20.png")) == "an old label\n"; ++wait) {
        usleep(5000);
    }
    kill(pid, SIGINT);
    const testing::ChildEnd end = testing::WaitForProgram(pid);
    // Signal 0 with status 1 means that the command handled the interrupt and exited by itself;
    // death by SIGINT would show as a signal here.
    EXPECT_EQ(end.Signal, 0);
    EXPECT_EQ(end.Status, 1);
    const std::string err = ReadFile(Path("stderr.txt"));
    EXPECT_NE(err.find("kestrova: batch: interrupted, line "), std::string::npos) << err;
    int written = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
        const std::string name = entry.path().filename().string();
        // Files are saved under temporary names that start with .kestrova- and then renamed, so
        // one still in the folder would be a save that was abandoned halfway.
        EXPECT_FALSE(name.starts_with(".kestrova-")) << name;
        // labels.csv starts with "label" as well and has to be left out by name.
        if (!name.starts_with("label") || name == "labels.csv") continue;
        const std::string bytes = ReadFile(entry.path());
        if (bytes == "an old label\n") continue;
        ++written;
        // A label that was replaced must be complete: the PNG signature at its start, and IEND,
        // the chunk that closes a PNG. Cut off in the middle, a file would have the first without
        // the second.
        EXPECT_EQ(bytes.rfind(testing::PngSignature, 0), 0u) << name;
        EXPECT_NE(bytes.find("IEND"), std::string::npos) << name << " is cut short";
    }
    EXPECT_GT(written, 0);
    // Together with the check above it, this shows that the interrupt fell within the batch. Were
    // all the labels written before the signal, the test would have shown nothing about stopping,
    // so Lines has to be large enough to keep the command busy.
    EXPECT_LT(written, Lines);
}

// Lines are made as they arrive, while the input is still open; a stop ends
// a batch that waits for more.
TEST_F(BatchTest, LinesAreMadeAsTheyArriveAndAStopEndsAWaitingBatch) {
    // A named pipe stands in for an input that stays open with nothing more to read, which a
    // regular file cannot do.
    const std::string fifo = Path("lines");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, so that neither end waits for the
    // other to open: the spawn returns only once the child has opened its end.
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const pid_t pid = testing::StartProgram({KESTROVA_COMMAND, "--symbology", "20", "--batch", "-"},
                                            {.In = fifo, .Err = Path("stderr.txt")});
    ASSERT_GT(pid, 0);
    const std::string lines = "output,text\n" + Path("first.png") + ",ABC\n";
    // The header and one line are far smaller than a pipe's buffer, so a single write takes them
    // whole without waiting for the reader.
    ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    for (int wait = 0; wait < 2000 && !fs::exists(Path("first.png")); ++wait) usleep(5000);
    EXPECT_TRUE(fs::exists(Path("first.png"))) << "the line was not made while the input stayed open";
    // At this point the command has used up its input and waits for more. The pipe is still open
    // for writing, so no end of input can finish the batch; the signal has to.
    kill(pid, SIGINT);
    const testing::ChildEnd end = testing::WaitForProgram(pid);
    // Closed only after the command has ended. Closed earlier, the pipe would report the end of
    // input, and the batch could finish without the interrupt doing anything.
    close(writer);
    EXPECT_EQ(end.Signal, 0);
    EXPECT_EQ(end.Status, 1);
    const std::string err = WithoutSeconds(ReadFile(Path("stderr.txt")));
    EXPECT_EQ(err, "kestrova: batch: interrupted, line 3 and the lines after it not begun: 1 written, 0 failed, S s\n");
}

// Many more lines than the ring of lines in flight holds, on threads that
// outnumber the cores, from a pipe: every line made once, reported in order.
TEST_F(BatchTest, ManyLinesOnThreadsFromAPipeAreEachMadeOnceInOrder) {
    constexpr int Lines = 1500;
    std::string csv = "output,text\n";
    std::string expected;
    for (int i = 0; i < Lines; ++i) {
        // Every seventh text is refused, so that messages interleave with labels.
        const bool refused = i % 7 == 3;
        // Built by appending: GCC 12 warns falsely about "l" + std::to_string(i).
        std::string name = "l";
        name += std::to_string(i);
        name += ".svg";
        csv += Path(name);
        csv += ',';
        // The good texts are the six-digit numbers 100000 to 101499. The refused one is 12A, whose
        // third character is the 'A' at 3 in the message.
        csv += refused ? std::string("12A") : std::to_string(100000 + i);
        csv += '\n';
        if (refused) {
            expected += "kestrova: line ";
            expected += std::to_string(i + 2);
            expected += ": error: invalid characters in data\nkestrova: line ";
            expected += std::to_string(i + 2);
            expected += ": Interleaved 2 of 5 takes up to 90 digits; it does not take 'A' at 3\n";
        }
    }
    Write("labels.csv", csv);
    // The exit status of a pipeline is that of its last command, so the status checked below is
    // the batch's and not that of cat.
    const std::string command = "cat '" + Path("labels.csv") + "' | '" KESTROVA_COMMAND
                                "' --symbology 3 --jobs 24 --batch - 2> '" + Path("stderr.txt") + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // Counts the i below Lines with i % 7 == 3, that is 3, 10, 17 and so on: (1500 + 3) / 7 is 214
    // in whole numbers, which leaves 1286 labels written.
    const int refusedCount = (Lines + 3) / 7;
    expected += "kestrova: batch: " + std::to_string(Lines - refusedCount) + " written, " + std::to_string(refusedCount) +
                " failed, S s\n";
    EXPECT_EQ(WithoutSeconds(ReadFile(Path("stderr.txt"))), expected);
    int files = 0;
    // Adds 1 for an .svg file and 0 for others such as labels.csv and stderr.txt. With the exact
    // messages above, the count shows that no label is missing or left over.
    for (const fs::directory_entry& entry : fs::directory_iterator(root_)) files += entry.path().extension() == ".svg";
    EXPECT_EQ(files, Lines - refusedCount);
}

// A line too long to be a label is an error for that line alone, and is not
// held in memory: one plain, one whose quote is never closed.
TEST_F(BatchTest, ALineOfMoreThanAMebibyteIsAnErrorForItsLine) {
    std::string csv = "output,text\n";
    csv += Path("long.png");
    csv += ',';
    // 3 << 20 is 3 MiB, three times the limit named in the message.
    csv.append(3 << 20, 'A');
    csv += '\n';
    csv += Path("first.png");
    csv += ",ABC\n";
    csv += Path("quoted.png");
    csv += ",\"";
    // The open quote could swallow all that follows, second.png included. The error has to end
    // with this line, so that reading resumes at the next one and second.png is still made.
    csv.append(3 << 20, 'B');
    csv += "\n";
    csv += Path("second.png");
    csv += ",DEF\n";
    Write("labels.csv", csv);
    const Ran ran = Run("--symbology 20 --batch labels.csv");
    EXPECT_EQ(ran.Status, 1);
    EXPECT_EQ(WithoutSeconds(ran.Err),
              "kestrova: line 2: error: a line of more than 1 MiB\n"
              "kestrova: line 4: error: a line of more than 1 MiB\n"
              "kestrova: batch: 2 written, 2 failed, S s\n");
    EXPECT_TRUE(fs::exists(Path("first.png")));
    EXPECT_TRUE(fs::exists(Path("second.png")));
}

TEST_F(BatchTest, LabelsWrittenWithAWarningAreCountedApart) {
    Write("labels.csv", "output,text\nfull.png,ABC\nempty.png,\nalso-empty.png,\n");
    const Ran ran = Run("--symbology code39 --batch labels.csv --jobs 2");
    EXPECT_EQ(ran.Status, 0);
    EXPECT_EQ(WithoutSeconds(ran.Err),
              "kestrova: line 3: warning: the text is empty: the symbol carries no data\n"
              "kestrova: line 4: warning: the text is empty: the symbol carries no data\n"
              "kestrova: batch: 3 written (2 with a warning), 0 failed, S s\n");
}

TEST_F(BatchTest, OutputDirKeepsEveryFileInsideIt) {
    fs::create_directories(Path("out/sub"));
    fs::create_directories(Path("outside"));
    // A link's target is resolved from the folder that holds the link, so ../outside seen from out
    // is the folder outside next to it.
    fs::create_directory_symlink("../outside", Path("out/escape"));
    // The target does not exist, so the link dangles. Writing through it would create target.png
    // in outside, which the check that outside is empty would catch.
    fs::create_symlink("../outside/target.png", Path("out/link.png"));
    Write("labels.csv", "output,text\nok.png,A\nsub/in.png,B\n../up.png,C\n" + Path("abs.png") +
                            ",D\nescape/x.png,E\nsub/../y.png,F\nlink.png,G\nnoext,H\n");
    const Ran ran = Run("--symbology 20 --batch labels.csv --output-dir out --jobs 1");
    EXPECT_EQ(ran.Status, 1);
    EXPECT_EQ(WithoutSeconds(ran.Err),
              "kestrova: line 4: error: the output '../up.png' climbs out of --output-dir with ..\n"
              "kestrova: line 5: error: the output '" + Path("abs.png") +
                  "' is an absolute name: --output-dir takes names inside it\n"
              "kestrova: line 6: error: the output 'escape/x.png' leads out of --output-dir through a symbolic link\n"
              "kestrova: line 7: error: the output 'sub/../y.png' climbs out of --output-dir with ..\n"
              "kestrova: line 8: error: the output 'link.png' leads out of --output-dir through a symbolic link\n"
              "kestrova: line 9: wrote 'out/noext.PNG'\n"
              "kestrova: batch: 3 written, 5 failed, S s\n");
    EXPECT_TRUE(fs::exists(Path("out/ok.png")));
    EXPECT_TRUE(fs::exists(Path("out/sub/in.png")));
    // Covers both links at once: neither x.png through the linked folder nor target.png through
    // the linked file was made.
    EXPECT_TRUE(fs::is_empty(Path("outside")));
    EXPECT_FALSE(fs::exists(Path("up.png")));
    EXPECT_FALSE(fs::exists(Path("abs.png")));
    // For a batch only, and a folder that is there.
    EXPECT_EQ(Run("--symbology 20 --text A --output-dir out x.png").Status, 2);
    // A folder that is not there is a usage error with status 2; the batch does not create it.
    EXPECT_EQ(Run("--symbology 20 --batch labels.csv --output-dir missing").Status, 2);
}

TEST_F(BatchTest, SpreadsheetFilesOldLineEndsAndBadLinesCostOnlyTheirLine) {
    using namespace std::string_literals;
    // Written lists the files expected in the folder after the run, in byte order, which is why
    // same.PNG stands before same.png: a capital P sorts before a small one.
    struct Case {
        const char* Name;
        std::string Csv;
        int Status;
        std::string Messages;  // without the summary
        std::vector<std::string> Written;
    };
    const Case cases[] = {
        {"a byte-order mark and a capitalised header", "\xEF\xBB\xBFOutput,Symbology,Text\r\nbom.png,20,ABC\r\n", 0, "",
         {"bom.png"}},
        {"old Mac line ends", "output,text\rcr1.png,ABC\rcr2.png,DEF\r", 0, "", {"cr1.png", "cr2.png"}},
        {"a NUL in a field", "output,text\nsettings.conf\0.png,ABC\nnext.png,ABC\n"s, 1,
         "kestrova: line 2: error: a field holds a NUL byte\n", {"next.png"}},
        {"an unclosed quote", "output,text\nopen.png,\"ABC\nafter.png,DEF\nlast.png,GHI\n", 1,
         "kestrova: line 2: error: a quoted field is not closed\n", {"after.png", "last.png"}},
        // The quote runs on to a later one, which is no closing quote: the
        // lines between are labels again, not a field.
        {"an unclosed quote before a later quote",
         "output,text\nfirst.png,ABC\nopen.png,\"ABC\nbetween.png,DEF\nalso.png,GHI\nquoted.png,\"JKL\"\n", 1,
         "kestrova: line 3: error: a quoted field goes on after its closing quote\n",
         {"also.png", "between.png", "first.png", "quoted.png"}},
        {"one output named twice", "output,text\nsame.png,ABC\nother.png,DEF\nsame.png,GHI\nsame,JKL\nsame.PNG,MNO\n",
         1, "kestrova: line 4: error: the same output as line 2\nkestrova: line 6: error: the same output as line 5\n",
         {"other.png", "same.PNG", "same.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The files written are found by listing the folder, so what an earlier case left there
        // has to go first.
        for (const fs::directory_entry& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
        Write("labels.csv", c.Csv);
        const Ran ran = Run("--symbology 20 --batch labels.csv --jobs 1");
        EXPECT_EQ(ran.Status, c.Status) << ran.Err;
        // Cuts off the summary. If there is none, rfind gives npos and substr keeps the whole
        // text, so the comparison below still sees all the messages.
        std::string messages = ran.Err.substr(0, ran.Err.rfind("kestrova: batch:"));
        std::string kept;
        std::istringstream lines(messages);
        for (std::string line; std::getline(lines, line);) {
            // Drops the notes about completed names, such as the one for same.PNG, so that
            // Messages holds errors alone.
            if (line.find("wrote '") == std::string::npos) kept += line + "\n";
        }
        std::vector<std::string> written;
        for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
            const std::string name = entry.path().filename().string();
            if (name != "labels.csv" && name != "stdout.txt" && name != "stderr.txt") written.push_back(name);
        }
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.Written);
        EXPECT_EQ(kept, c.Messages);
    }
}

// A process of N makes the data lines K modulo N, K counted from 0 or from
// 1; a line that repeats an output is refused in whichever shard has it.
TEST_F(BatchTest, AShardMakesTheLinesOfItsNumberAndRefusesRepeatsAsTheWholeBatchDoes) {
    std::string csv = "output,text\n";
    for (int line = 1; line <= 10; ++line) csv += std::to_string(line) + ".png,L" + std::to_string(line) + "\n";
    csv += "3.png,AGAIN\n";  // data line 11
    Write("labels.csv", csv);
    struct Case {
        const char* Shard;
        std::vector<std::string> Written;
        int Status;
    };
    // 0/3 and 3/3 name the same shard, since 3 modulo 3 is 0. 0/1 is the whole batch, as any
    // number modulo 1 is 0. The expected names are in byte order, so 10.png comes before 2.png.
    for (const Case& c : {Case{"0/3", {"3.png", "6.png", "9.png"}, 0},
                          Case{"3/3", {"3.png", "6.png", "9.png"}, 0},
                          Case{"1/3", {"1.png", "10.png", "4.png", "7.png"}, 0},
                          Case{"2/3", {"2.png", "5.png", "8.png"}, 1},
                          Case{"0/1", {"1.png", "10.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png",
                                       "8.png", "9.png"},
                               1}}) {
        // Removes the labels of the shard before. fs::remove just returns false for a file that is
        // not there, so the full range can be tried.
        for (int line = 1; line <= 10; ++line) fs::remove(Path(std::to_string(line) + ".png"));
        const Ran ran = Run(std::string("--symbology 20 --batch labels.csv --shard ") + c.Shard);
        EXPECT_EQ(ran.Status, c.Status) << c.Shard << ran.Err;
        std::vector<std::string> written;
        for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
            if (entry.path().extension() == ".png") written.push_back(entry.path().filename().string());
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.Written) << c.Shard;
        if (c.Status == 1) {
            EXPECT_NE(ran.Err.find("line 12: error: the same output as line 4"), std::string::npos) << ran.Err;
        }
    }
}

// Four processes share a file of 100,000 lines (10,000 in the sanitizers'
// slower builds): between them they write every label once.
TEST_F(BatchTest, FourShardsWriteEveryLabelOfTheBatchOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int Lines = 10000;
#else
    // Both values of Lines divide by 4, so the shards get equal shares, 25,000 or 2,500 lines, and
    // one expected summary fits all four.
    constexpr int Lines = 100000;
#endif
    fs::create_directory(Path("labels"));
    {
        // The braces around the stream close it, and so flush the file, before the processes start
        // to read it.
        std::ofstream csv(Path("labels.csv"), std::ios::binary);
        csv << "output,text\n";
        for (int line = 1; line <= Lines; ++line) csv << "labels/" << line << ".png," << line << "\n";
    }
    // Each process runs in the background with a message file of its own, so that the four
    // summaries do not mix. Shard 4/4 takes the lines whose number divides by 4.
    std::string command = "cd '" + root_.string() + "' && for k in 1 2 3 4; do '" KESTROVA_COMMAND
                          "' --symbology 3 --height 10 --jobs 2 --batch labels.csv --shard $k/4 2> shard$k.txt & "
                          "done; wait";
    // wait without operands returns 0 whatever the background processes returned, so how a shard
    // fared is read from its summary below.
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int k = 1; k <= 4; ++k) {
        const std::string summary = WithoutSeconds(ReadFile(Path("shard" + std::to_string(k) + ".txt")));
        EXPECT_EQ(summary, "kestrova: batch: " + std::to_string(Lines / 4) + " written, 0 failed, S s\n");
    }
    std::vector<bool> seen(Lines + 1, false);
    std::size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(Path("labels"))) {
        const int number = std::stoi(entry.path().stem().string());
        // The range is tested before seen is read, so a stray number cannot index past the vector.
        // Its size of Lines + 1 lets the numbers from 1 be used as they are, with entry 0 unused.
        ASSERT_TRUE(number >= 1 && number <= Lines && !seen[number]) << entry.path();
        seen[number] = true;
        ++files;
    }
    // All the numbers were in range and none came twice, so a count equal to Lines means that no
    // label is missing.
    EXPECT_EQ(files, static_cast<std::size_t>(Lines));
}

// A batch run again with --skip-existing makes only the labels whose files
// are missing, and leaves the others as they are.
TEST_F(BatchTest, SkipExistingMakesOnlyTheMissingLabels) {
    Write("labels.csv", "output,text\none.png,ONE\ntwo.png,TWO\nthree,THREE\nbad.png,\xff\n");
    EXPECT_EQ(Run("--symbology 20 --batch labels.csv").Status, 1);
    const std::string two = ReadFile(Path("two.png"));
    ASSERT_FALSE(two.empty());
    // Replaces a finished label with text that no run would produce, so that a rewrite would show.
    Write("one.png", "kept as it was");
    fs::remove(Path("two.png"));
    const Ran ran = Run("--symbology 20 --batch labels.csv --skip-existing");
    EXPECT_EQ(ran.Status, 1);
    // Skipped labels are counted apart from the written: two.png is made again, one.png and the
    // completed three are left, and bad.png, which has no file, is tried again and fails.
    EXPECT_EQ(WithoutSeconds(ran.Err),
              "kestrova: line 5: error: --text: the text is not valid UTF-8\n"
              "kestrova: batch: 1 written, 1 failed, 2 there already and left, S s\n");
    EXPECT_EQ(ReadFile(Path("one.png")), "kept as it was");
    EXPECT_EQ(ReadFile(Path("two.png")), two);
}

TEST_F(BatchTest, ShardAndSkipExistingAreForABatchAndShardIsKOfN) {
    Write("labels.csv", "output,text\none.png,ONE\n");
    // K may equal N but not exceed it, and N may not be 0. The last value is 2 to the power 64,
    // one more than a 64-bit unsigned number holds; a reading that wrapped around would take it
    // for 0, a valid K.
    for (const char* shard : {"4", "1/0", "5/4", "-1/4", "a/4", "1/", "/4", "1/4/2", "1 /4", "18446744073709551616/4"}) {
        // The quotes keep "1 /4" a single argument, so that the space reaches the command's own
        // check.
        const Ran ran = Run(std::string("--batch labels.csv --shard '") + shard + "'");
        EXPECT_EQ(ran.Status, 2) << shard;
        EXPECT_EQ(ran.Err, std::string("kestrova: error: --shard: '") + shard +
                               "' is not K/N, shard K (from 0 to N) of N (from 1)\n"
                               "Try 'kestrova --help' for more information.\n");
    }
    EXPECT_EQ(Run("--shard 1/2 out.png").Err, "kestrova: error: --shard is for --batch\n"
                                              "Try 'kestrova --help' for more information.\n");
    EXPECT_EQ(Run("--skip-existing out.png").Err, "kestrova: error: --skip-existing is for --batch\n"
                                                  "Try 'kestrova --help' for more information.\n");
}

// The cells of a4-3x8 (63.5 x 33.9 mm, from 7.25 mm and 12.9 mm, every
// 66.0 mm and 33.9 mm) at 150 dots per inch.
Bitmap Cell(const Bitmap& page, int index) {
    // Turns the cell's place in millimetres into pixels at 150 dots per inch, cut to whole
    // numbers. Cells run along the rows, three to a row: index 4 is column 1 of row 1, from (7.25
    // + 66.0) mm, pixel 432, and (12.9 + 33.9) mm, pixel 276. The page has to be rendered at the
    // same 150, or the cell is cut from the wrong place.
    constexpr double PixelsPerMillimetre = 150 / 25.4;
    const int left = static_cast<int>((7.25 + index % 3 * 66.0) * PixelsPerMillimetre);
    const int top = static_cast<int>((12.9 + index / 3 * 33.9) * PixelsPerMillimetre);
    const int width = static_cast<int>(63.5 * PixelsPerMillimetre), height = static_cast<int>(33.9 * PixelsPerMillimetre);
    Bitmap cell(width, height, White);
    for (int y = 0; y < height; ++y) {
        // Copies the cell alone, so that a decoder sees one label and none of its neighbours.
        for (int x = 0; x < width; ++x) cell.SetPixel(x, y, page.Pixel(left + x, top + y));
    }
    return cell;
}

// A sheet of the stock a4-3x8: the labels in the order of the lines, each
// read back in its own cell of the page; the next page holds the rest.
TEST_F(BatchTest, ASheetHoldsEveryLabelInItsCell) {
    std::string csv = "symbology,text\n";
    // 26 labels are two more than the 24 cells of a page, which forces a second page. The file has
    // no output column, which a batch to a sheet does not need.
    for (int line = 1; line <= 26; ++line) csv += "code128,SHEET-" + std::to_string(line) + "\n";
    Write("labels.csv", csv);
    // At 300 dots per inch a module of 0.254 mm is exactly 3 pixels, so the bars need no rounding.
    const Ran ran = Run("--batch labels.csv --sheet a4-3x8 --sheet-file labels.pdf --module-width 0.254mm --dpi 300 "
                        "--bar-height 12mm --white-space-width 10 --caption");
    ASSERT_EQ(ran.Status, 0) << ran.Err;
    EXPECT_EQ(WithoutSeconds(ran.Err), "kestrova: sheet: 26 labels on 2 pages of a4-3x8 to 'labels.pdf'\n"
                                       "kestrova: batch: 26 written, 0 failed, S s\n");
    const std::string pdf = ReadFile(Path("labels.pdf"));
    const std::optional<Bitmap> page = testing::RenderPdf(pdf, 150, true);
    ASSERT_TRUE(page.has_value());
    // 210 mm at 150 dots per inch is 1240.16 pixels, rounded up.
    EXPECT_EQ(page->Width(), 1241);  // 210 mm, its last pixel in part
    // The rendered page holds the first 24 labels. Reading SHEET-1 from cell 0 and SHEET-4 from
    // cell 3 shows that rows are filled before columns. The other two labels are covered by the
    // page count below.
    for (int index = 0; index < 24; ++index) {
        EXPECT_EQ(testing::DecodeBytes(Cell(*page, index), ZXing::BarcodeFormat::Code128),
                  "SHEET-" + std::to_string(index + 1))
            << "cell " << index;
    }
    EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
}

TEST_F(BatchTest, ASheetNeedsItsFileAndAKnownStock) {
    Write("labels.csv", "text\nA\n");
    struct Case {
        const char* Arguments;
        const char* Message;
    };
    // These are found before any label is made: options that lack their partner, a sheet without a
    // batch, a skip that makes no sense for one shared file, and a custom stock with 0 columns.
    for (const Case& c : {
             Case{"--batch labels.csv --sheet a4-3x8", "kestrova: error: --sheet needs --sheet-file FILE\n"},
             Case{"--batch labels.csv --sheet-file x.pdf", "kestrova: error: --sheet-file is for --sheet\n"},
             Case{"--sheet a4-3x8 --sheet-file x.pdf out.png", "kestrova: error: --sheet and --sheet-file are for --batch\n"},
             Case{"--batch labels.csv --sheet a4-3x8 --sheet-file x.pdf --skip-existing",
                  "kestrova: error: --skip-existing is for files of their own, not --sheet\n"},
             Case{"--batch labels.csv --sheet custom:0x8,60x30,5x5 --sheet-file x.pdf",
                  "kestrova: error: --sheet: 'custom:0x8,60x30,5x5' is not custom:COLSxROWS,WxH,LEFTxTOP: whole "
                  "columns and rows from 1 to 100, a label's width and height above 0 and the margins in mm\n"},
         }) {
        const Ran ran = Run(c.Arguments);
        EXPECT_EQ(ran.Status, 2) << c.Arguments;
        EXPECT_EQ(ran.Err, std::string(c.Message) + "Try 'kestrova --help' for more information.\n") << c.Arguments;
    }
    const Ran unknown = Run("--batch labels.csv --sheet a5 --sheet-file x.pdf");
    EXPECT_EQ(unknown.Status, 2);
    // Searched for in part, because the message goes on to list further stocks after the first.
    EXPECT_NE(unknown.Err.find("'a5' is no label stock: a4-3x8 (63.5 x 33.9 mm), "), std::string::npos) << unknown.Err;
    // A custom stock, and a batch whose every line is refused, which writes no file.
    EXPECT_EQ(Run("--batch labels.csv --symbology 20 --sheet custom:2x3,50x25,5x5 --sheet-file c.pdf").Status, 0);
    // The page is worked out from the stock: two labels of 50 mm and a margin of 5 mm on both
    // sides make 110 mm, and three of 25 mm with their margins 85 mm. At 72 points to 25.4 mm that
    // is 311.811 by 240.945 points.
    EXPECT_NE(ReadFile(Path("c.pdf")).find("/MediaBox [0 0 311.811024 240.944882]"), std::string::npos);
    Write("refused.csv", "text\n12AB\n");
    const Ran refused = Run("--batch refused.csv --symbology 13 --sheet a4-3x8 --sheet-file r.pdf");
    // The batch did start, so this is status 1 for failed lines and not the 2 of a usage error.
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("error: no label was made, so 'r.pdf' was not written"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("r.pdf")));
}

}  // namespace
}  // namespace kestrova
