// The kestrova command: one label file from the command line, made the way a
// host makes one through EncodeService, or one per line of a batch file.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "app/label_job.h"
#include "app/symbology_names.h"
#include "serve/serve.h"
#include "files/save.h"
#include "service/label.h"

namespace {

using namespace kestrova;
using namespace kestrova::cli;

// The system's messages follow the program name; a trailing line feed, which
// one of them carries, is dropped. A control byte that a text brought along
// is shown escaped, so that no text can move the cursor or recolour the
// terminal, or forge a line of its own.
void Say(std::string message) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // Trailing line feeds are gone by now, so one still met here stands inside the text and is
    // escaped: a message always takes up one line.
    std::string shown;
    for (const char c : message) {
        // Where plain char is signed, bytes from 0x80 up would be negative and count as control
        // bytes. As unsigned values they pass unchanged, which keeps UTF-8 text readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            // Room for the backslash, the x, two hex digits and the closing null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    std::cerr << "kestrova: " << shown << '\n';
}

int UsageError(const std::string& message) {
    Say("error: " + message);
    std::cerr << "Try 'kestrova --help' for more information.\n";
    return ExitUsage;
}

// A text file's bytes, at most a mebibyte (no symbol holds more); null and
// why when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string& name, std::string& error) {
    constexpr std::size_t Most = 1 << 20;
    FILE* in = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot open '" + name + "': " + std::strerror(errno);
        return std::nullopt;
    }
    // Reading stops once the text has passed the limit, so an endless input cannot fill the
    // memory: at most one buffer is held beyond the mebibyte. A file of exactly 1048576 bytes is
    // accepted, one byte more is refused.
    std::string bytes;
    char buffer[65536];
    std::size_t n = 0;
    while (bytes.size() <= Most && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(in) != 0;
    // Taken before fclose, which may set errno itself.
    const int readError = errno;
    // Standard input was not opened here, so it is left open.
    if (in != stdin) std::fclose(in);
    if (failed) {
        error = "cannot read '" + name + "': " + std::strerror(readError);
        return std::nullopt;
    }
    if (bytes.size() > Most) {
        error = "'" + name + "' is over 1 MiB, more than any symbol holds";
        return std::nullopt;
    }
    return bytes;
}

// What the command line asks for besides the label's own settings.
struct CommandLine {
    Request Label;
    bool PrintRows = false;
    bool PrintElementStrings = false;
    bool ListSymbologies = false;
    // The optional members tell an option left out from one given, which Run needs in order to
    // refuse batch options without --batch and to supply the defaults with it.
    std::optional<std::string> Batch;
    std::optional<unsigned> Jobs;
    std::optional<BatchShard> Shard;
    bool SkipExisting = false;
    std::optional<LabelSheet> Sheet;
    std::optional<std::string> SheetFile;
    std::optional<char> Delimiter;
    std::optional<std::string> OutputDir;
};

// Every setting becomes an option; given twice, an option takes the last
// value, and a value its setting refuses is a usage error.
void AddOptions(CLI::App& app, CommandLine& line) {
    // The callbacks keep references to line and to the setting and run during the parse, so both
    // must stay alive and in place until it is over.
    for (const Setting& setting : Settings()) {
        if (setting.Flag) {
            // CLI11 passes a signed count, which a value such as '=no' turns negative; a count
            // above 0 alone stores "yes".
            app.add_flag_function(
                setting.Name,
                [&line, &setting](std::int64_t count) { setting.Store(line.Label, count > 0 ? "yes" : "no"); },
                setting.Help);
            continue;
        }
        app.add_option_function<std::string>(
               setting.Name,
               [&line, &setting](const std::string& text) {
                   // Run handles CLI::ParseError, from which ValidationError derives. A
                   // SettingError let through would miss that handler and not be reported as a
                   // usage error.
                   try {
                       setting.Store(line.Label, text);
                   } catch (const SettingError& e) {
                       throw CLI::ValidationError(e.what());
                   }
               },
               setting.Help)
            ->type_name(setting.TypeName)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    app.add_flag("--print-rows", line.PrintRows, "After encoding, print the module rows and then the caption text");
    app.add_flag("--print-element-strings", line.PrintElementStrings,
                 "Print the GS1 element strings that the text carries, a GS1 Digital Link URI or (AI)value..., one "
                 "a line, and exit; write no file");
    app.add_option_function<std::string>(
           "--text-file",
           [&line](const std::string& name) {
               std::string error;
               // The file is read during the parse, so one that cannot be read ends the command as
               // a usage error before any label is made.
               line.Label.TextBytes = ReadTextFile(name, error);
               if (!line.Label.TextBytes) throw CLI::ValidationError("--text-file: " + error);
           },
           "The text's bytes from a file ('-' for standard input), as they are, in place of --text")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--list-symbologies", line.ListSymbologies,
                 "List the symbology numbers 1 to 106: name, description, and what this build does with each");
    app.add_option("--batch", line.Batch,
                   "Make one label per line of a CSV file ('-' for standard input) whose header names the columns: "
                   "output and the long option names without '--'; an absent column or an empty field takes the "
                   "value given on the command line, or the default")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option_function<std::string>(
           "--jobs",
           [&line](const std::string& text) {
               // Worded as every other number's refusal.
               unsigned jobs = 0;
               // How many characters stoul has read. It must match the whole length: '8x' gives 1
               // against 2 and is refused.
               std::size_t used = 0;
               try {
                   jobs = static_cast<unsigned>(std::stoul(text, &used));
               } catch (const std::exception&) {
                   // Reached when the text has no digits or exceeds what stoul can return; zero
                   // makes the test below refuse it.
                   used = 0;
               }
               // The sign has its own test because stoul reads one: '+8' would pass the length
               // test with both characters used.
               if (used == 0 || used != text.size() || text[0] == '-' || text[0] == '+' || jobs < 1 || jobs > 1024) {
                   throw CLI::ValidationError("--jobs: '" + text + "' is not a whole number from 1 to 1024");
               }
               line.Jobs = jobs;
           },
           "With --batch, the number of labels made at once [default: the number of cores]")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option_function<std::string>(
           "--shard",
           [&line](const std::string& text) {
               line.Shard = ParseShard(text);
               if (!line.Shard) {
                   throw CLI::ValidationError("--shard: '" + text +
                                              "' is not K/N, shard K (from 0 to N) of N (from 1)");
               }
           },
           "With --batch, make only the data lines whose number (1 for the line after the header) is K modulo N, "
           "so that N processes share one file: K from 0 to N-1 (as a Job's completion index) or from 1 to N")
        ->type_name("K/N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option_function<std::string>(
           "--delimiter",
           [&line](const std::string& text) {
               if (text == "," || text == ";" || text == "\t" || text == "tab") {
                   line.Delimiter = text == "," || text == ";" ? text[0] : '\t';
               } else {
                   throw CLI::ValidationError("--delimiter: '" + text + "' is not ',', ';' or tab");
               }
           },
           "With --batch, the fields' delimiter: ',', ';' or tab [default: the one the header line uses]")
        ->type_name("CHAR")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // The folder must exist already: a missing one fails the check during the parse and is a usage
    // error.
    app.add_option("--output-dir", line.OutputDir,
                   "With --batch, write every label inside DIR: an output name that is absolute, holds '..' or leads "
                   "out through a symbolic link is refused; for files from elsewhere")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory);
    app.add_flag("--skip-existing", line.SkipExisting,
                 "With --batch, leave a label whose file is there already, so that an interrupted batch goes on "
                 "where it stopped");
    app.add_option_function<std::string>(
           "--sheet",
           [&line](const std::string& text) {
               std::string error;
               line.Sheet = FindLabelSheet(text, error);
               if (!line.Sheet) throw CLI::ValidationError("--sheet: " + error);
           },
           "With --batch, put the labels on the pages of a label stock, each centred in its cell, into the one PDF "
           "that --sheet-file names (the output column is then ignored): " +
               LabelSheetList() + ", or custom:COLSxROWS,WxH,LEFTxTOP in mm")
        ->type_name("NAME")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--sheet-file", line.SheetFile, "With --sheet, the PDF file to write ('-' for standard output)")
        ->type_name("FILE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Not marked as required, because the listing, the element strings and a batch all run without
    // it; Run asks for it once those are dealt with.
    app.add_option("OUTPUT_FILE", line.Label.OutputName,
                   "The file to write: .bmp, .gif, .png, .svg, .pdf or .eps chooses the format, a name without an extension gets "
                   ".PNG; '-' writes to standard output in the --format given")
        ->type_name("");
}

// The arguments as GNU tools read them, where CLI11 reads otherwise: CLI11
// takes "--text=" as "--text" without a value and then swallows the next
// argument, so it becomes "--text" and the empty text.
std::vector<std::string> GnuArguments(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // Starts after the program name and stops at "--", behind which an argument such as '--text='
    // is an operand and must stay as it is.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        // The first '=' must also be the last character, so '--text=a=' is left alone. '--text='
        // followed by 'a.png' becomes '--text', an empty argument and 'a.png'.
        if (args[i].size() > 3 && args[i].starts_with("--") && args[i].find('=') == args[i].size() - 1) {
            args[i].pop_back();
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
            // Steps over the empty argument just inserted.
            ++i;
        }
    }
    return args;
}

// The first argument that looks like an option and is none of ours, skipping
// the values of the options that take one; "--" ends the options.
std::optional<std::string> UnknownOption(const CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        const std::string& arg = args[i];
        // A lone '-' stands for standard input or output and is no option; whatever has no leading
        // dash is a value or the output file.
        if (arg.size() < 2 || arg[0] != '-') continue;
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr) return name;
        // Without '=', the value is the next argument and is skipped even if it begins with a
        // dash, so '--rotate-angle -90' does not report '-90' as unknown. Flags expect no items
        // and skip nothing.
        if (equals == std::string::npos && option->get_items_expected_max() > 0) ++i;
    }
    return std::nullopt;
}

// " (did you mean --text?)" for an option near one of ours, else nothing.
std::string OptionSuggestion(const CLI::App& app, const std::string& unknown) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        // CLI11 returns long names without their dashes, so the unknown option is stripped of its
        // own before the comparison, and '--' is put back in the text.
        for (const std::string& name : option->get_lnames()) names.push_back(name);
    }
    const std::size_t dashes = unknown.find_first_not_of('-');
    const std::vector<std::size_t> nearest =
        NearestOf(dashes == std::string::npos ? std::string() : unknown.substr(dashes), names);
    if (nearest.empty()) return {};
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < nearest.size() && i < 3; ++i) {
        // The last of the names shown follows ' or ', the others a comma: '--a', then '--a or
        // --b', then '--a, --b or --c'. Further candidates are dropped.
        if (i > 0) text += i + 1 == std::min<std::size_t>(nearest.size(), 3) ? " or " : ", ";
        text += "--" + names[nearest[i]];
    }
    return text + "?)";
}

// Prints an outcome as the command does: standard output, then messages.
int Report(const LabelOutcome& outcome) {
    // These lines go to standard output as they are, while the messages pass through Say, which
    // escapes control bytes and writes to standard error. The two can therefore be redirected
    // apart.
    for (const std::string& line : outcome.Printed) std::cout << line << '\n';
    for (const std::string& message : outcome.Messages) Say(message);
    if (outcome.Status == ExitUsage) std::cerr << "Try 'kestrova --help' for more information.\n";
    return outcome.Status;
}

// A flag given a value ("--caption=no") takes the values a batch column
// takes; CLI11 would fail on any other with a message of its own.
std::optional<std::string> RefusedFlagValue(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        const std::size_t equals = args[i].find('=');
        if (!args[i].starts_with("--") || equals == std::string::npos) continue;
        for (const Setting& setting : Settings()) {
            // Settings that are not flags have their values checked by their own option callbacks,
            // and flags that are not settings, such as --print-rows, are left to CLI11.
            if (!setting.Flag || setting.Name != args[i].substr(0, equals)) continue;
            try {
                // Storing is the only way to test a value, so it goes into a throwaway request;
                // the real one is filled later, by the parse.
                Request scratch;
                setting.Store(scratch, args[i].substr(equals + 1));
            } catch (const SettingError& e) {
                return e.what();
            }
        }
    }
    return std::nullopt;
}

// The element strings of the text, one "(AI)value" a line.
int PrintElementStrings(const Request& request) {
    std::string lines, error;
    // On failure standard output stays empty and the reason goes to standard error, so a program
    // reading the output gets no partial list.
    if (!ElementStringLines(request, lines, error)) {
        std::cerr << "kestrova: " << error << '\n';
        return ExitRefused;
    }
    std::cout << lines;
    return ExitWritten;
}

// Goes from the arguments to an exit status in a fixed order: checks of its own on the raw
// arguments, the CLI11 parse, the actions that write no file, then a batch or a single label.
// Usage errors are returned as a status, not thrown.
int Run(int argc, char** argv) {
    // Recognised as the first argument only, ahead of every option. The shifted argv makes "serve"
    // the program name that Serve sees; an output file of that name can be given as './serve'.
    if (argc > 1 && std::string(argv[1]) == "serve") return Serve(argc - 1, argv + 1);
    CLI::App app{"Writes a barcode label as a BMP, GIF, PNG, SVG, PDF or EPS file.", "kestrova"};
    // The macro must be a string literal, since it is joined to the text before it at compile
    // time.
    app.set_version_flag("--version", "kestrova " KESTROVA_VERSION);
    app.footer(
        "Exit status: 0 file written (with --batch: every label), 1 label refused (a refused text, or settings that "
        "make no picture; with --batch: any label not written), 2 usage error, 3 file not written.\n"
        "kestrova serve answers labels over HTTP: kestrova serve --help lists its options.");
    CommandLine line;
    AddOptions(app, line);
    // Split first, because the two checks and the parse below must all see the same arguments. The
    // checks run before CLI11 so that their own messages are the ones shown.
    const std::vector<std::string> args = GnuArguments(argc, argv);
    if (const std::optional<std::string> unknown = UnknownOption(app, args)) {
        return UsageError("unknown option '" + *unknown + "'" + OptionSuggestion(app, *unknown));
    }
    if (const std::optional<std::string> refused = RefusedFlagValue(args)) return UsageError(*refused);
    try {
        // These pointers lead into the strings of args, which must not change or go away before
        // the parse ends.
        std::vector<const char*> words;
        for (const std::string& arg : args) words.push_back(arg.c_str());
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help and --version by throwing, with the success code; app.exit
        // prints their text and gives the status 0.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        return UsageError(e.what());
    }

    // Comes before the checks on the output file and the batch options, so it needs none of them
    // and ignores those given.
    if (line.ListSymbologies) {
        for (const std::string& entry : SymbologyList()) std::cout << entry << '\n';
        return ExitWritten;
    }
    if (line.PrintElementStrings) {
        if (line.Batch) return UsageError("--print-element-strings cannot be used with --batch");
        return PrintElementStrings(line.Label);
    }
    // Called before RunBatch and MakeLabel, the two paths from here that write label files; the
    // actions above have returned by now.
    RemoveTemporariesOnInterrupt();
    if (line.Batch) {
        if (app.count("OUTPUT_FILE") != 0) return UsageError("--batch takes the output files from its file, not OUTPUT_FILE");
        if (line.PrintRows) return UsageError("--print-rows cannot be used with --batch");
        // The two options go together: the test is true when exactly one was given, and the
        // message depends on which one.
        if (line.Sheet.has_value() != line.SheetFile.has_value()) {
            return UsageError(line.Sheet ? "--sheet needs --sheet-file FILE" : "--sheet-file is for --sheet");
        }
        if (line.Sheet && line.SkipExisting) return UsageError("--skip-existing is for files of their own, not --sheet");
        if (line.Sheet && line.OutputDir) return UsageError("--output-dir is for files of their own, not --sheet");
        // Options left out become values that the options themselves cannot give: 0 for the jobs,
        // where --jobs takes 1 to 1024, and a null character for the delimiter, which CsvReader
        // takes as a request to find it in the header line.
        return RunBatch(*line.Batch, line.Label,
                        {line.Jobs.value_or(0), line.Shard.value_or(BatchShard{}), line.SkipExisting, line.Sheet,
                         line.SheetFile.value_or(""), line.Delimiter.value_or('\0'), line.OutputDir.value_or("")},
                        Say);
    }
    // Without --batch these options would have no effect, so each is refused and not silently
    // dropped.
    if (line.Sheet || line.SheetFile) return UsageError("--sheet and --sheet-file are for --batch");
    if (line.Jobs) return UsageError("--jobs is for --batch");
    if (line.Shard) return UsageError("--shard is for --batch");
    if (line.Delimiter) return UsageError("--delimiter is for --batch");
    if (line.OutputDir) return UsageError("--output-dir is for --batch");
    if (line.SkipExisting) return UsageError("--skip-existing is for --batch");
    // Counts the argument and does not look at the name: an empty name that was given goes on to
    // MakeLabel, which refuses it with a message of its own.
    if (app.count("OUTPUT_FILE") == 0) return UsageError("OUTPUT_FILE is required");
    auto label = std::make_unique<LabelState>();
    return Report(MakeLabel(line.Label, *label, line.PrintRows));
}

}  // namespace

// The last stop for exceptions that Run does not handle: they become a message and the status for
// a file not written, where otherwise the process would be terminated.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // This handler must stand before the general one, because bad_alloc derives from
        // std::exception and would be caught there with the library's wording.
        Say("error: out of memory");
        return ExitNotWritten;
    } catch (const std::exception& e) {
        Say(std::string("error: ") + e.what());
        return ExitNotWritten;
    }
}
