// The kestrova command: one label file from the command line, made the way a
// host makes one through EncodeService.
#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/label_warnings.h"
#include "core/workspace.h"
#include "render/caption.h"
#include "render/image_file.h"
#include "render/raster.h"
#include "service/encode_service.h"

namespace {

using namespace kestrova;
namespace fs = std::filesystem;

enum ExitStatus : int {
    ExitWritten = 0,
    ExitRefused = 1,  // the label was refused: a refused text, or settings that make no picture
    ExitUsage = 2,
    ExitNotWritten = 3,
};

// The code that the renderer refuses to draw, with its own message.
constexpr int MaxicodeSymbology = 57;

// The caption placement flags that TextAlign takes on the command line.
constexpr std::int32_t AlignmentFlags = DtCenter | DtRight | DtVCenter | DtBottom;

// What the command line asks for; a setting not given keeps its reset value.
struct Request {
    std::optional<std::int16_t> Symbology, WhiteSpaceWidth, BorderWidth, OutputOptions, RotateAngle, CharSize;
    std::optional<std::int32_t> TextAlign;
    std::optional<std::u16string> Text, CharSet, Prefix, Suffix;
    std::optional<Colour> ForeColor, BackColor;
    std::string OutputName;
    bool PrintRows = false;
};

// The system's messages follow the program name; a trailing line feed, which
// one of them carries, is dropped.
void Say(std::string message) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    std::cerr << "kestrova: " << message << '\n';
}

int UsageError(const std::string& message) {
    Say("error: " + message);
    std::cerr << "Try 'kestrova --help' for more information.\n";
    return ExitUsage;
}

std::string HexColour(Colour colour) {
    char text[7];
    std::snprintf(text, sizeof text, "%02X%02X%02X", RedOf(colour), GreenOf(colour), BlueOf(colour));
    return text;
}

// "RRGGBB" or "#RRGGBB", red first as people write colours.
std::optional<Colour> ParseColour(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    std::uint32_t rgb = 0;
    std::from_chars(text.data(), text.data() + text.size(), rgb, 16);
    return MakeColour(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                      static_cast<std::uint8_t>(rgb));
}

// Every option takes its value through store, which throws CLI::ValidationError
// for a value it refuses. Given twice, an option takes the last value.
void AddOption(CLI::App& app, const std::string& name, const std::string& typeName, const std::string& help,
               std::function<void(const std::string&)> store) {
    app.add_option_function<std::string>(name, std::move(store), help)
        ->type_name(typeName)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

template <class T>
std::optional<T> WholeNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || last != end) return std::nullopt;
    return value;
}

// A whole number from least to the type's largest value.
template <class T>
void AddNumber(CLI::App& app, const std::string& name, std::optional<T>& target, const std::string& help,
               T least = std::numeric_limits<T>::min()) {
    AddOption(app, name, "N", help, [&target, name, least](const std::string& text) {
        const std::optional<T> value = WholeNumber<T>(text);
        if (!value || *value < least) {
            throw CLI::ValidationError(name, "'" + text + "' is not a whole number from " + std::to_string(least) +
                                                 " to " + std::to_string(std::numeric_limits<T>::max()));
        }
        target = value;
    });
}

void AddText(CLI::App& app, const std::string& name, const std::string& typeName, std::optional<std::u16string>& target,
             const std::string& help) {
    AddOption(app, name, typeName, help, [&target, name](const std::string& text) {
        target = Utf16FromUtf8(text);
        if (!target) throw CLI::ValidationError(name, "the text is not valid UTF-8");
    });
}

void AddColour(CLI::App& app, const std::string& name, std::optional<Colour>& target, const std::string& help) {
    AddOption(app, name, "RRGGBB", help, [&target, name](const std::string& text) {
        target = ParseColour(text);
        if (!target) throw CLI::ValidationError(name, "'" + text + "' is not a colour RRGGBB in hex");
    });
}

// A TextAlign value made of the placement flags only.
void AddAlignment(CLI::App& app, std::optional<std::int32_t>& target, const std::string& help) {
    AddOption(app, "--text-align", "N", help, [&target](const std::string& text) {
        const std::optional<std::int32_t> value = WholeNumber<std::int32_t>(text);
        if (!value || (*value & ~AlignmentFlags) != 0) {
            throw CLI::ValidationError("--text-align", "'" + text + "' is not a sum of the flags 1, 2, 4 and 8");
        }
        target = value;
    });
}

// One option per property, with the value that InitWorkspace gives it.
void AddOptions(CLI::App& app, Request& request) {
    Workspace reset;
    ResetWorkspace(reset);
    const auto Default = [](const std::string& value) { return " [default: " + value + "]"; };
    const auto Number = [&](std::int32_t value) { return Default(std::to_string(value)); };

    AddNumber(app, "--symbology", request.Symbology,
              "Symbology: the symbology number, 1 to 106 (20 is Code 128; out of range, Code 128 with a warning)" +
                  Number(reset.Symbology));
    AddText(app, "--text", "TEXT", request.Text,
            "CodedText: the text to encode, at most 99 characters" + Default("empty"));
    AddNumber(app, "--white-space-width", request.WhiteSpaceWidth,
              "WhiteSpaceWidth: each quiet zone, in modules" + Number(reset.WhiteSpaceWidth), std::int16_t{0});
    AddNumber(app, "--border-width", request.BorderWidth,
              "BorderWidth: the border bands, in modules" + Number(reset.BorderWidth), std::int16_t{0});
    AddNumber(app, "--output-options", request.OutputOptions,
              "OutputOptions: 2 bars above and below, 4 a box" + Number(reset.OutputOptions));
    AddNumber(app, "--rotate-angle", request.RotateAngle,
              "RotateAngle: turns the picture, in degrees" + Number(reset.RotateAngle));
    AddNumber(app, "--char-size", request.CharSize,
              "CharSize: caption font height in pixels, 0 for no caption" + Number(reset.CharSize));
    AddAlignment(app, request.TextAlign,
                 "TextAlign: caption placement, a sum of the flags 1 centre, 2 right, 4 middle, 8 bottom" +
                     Number(reset.TextAlign));
    AddText(app, "--char-set", "FACE", request.CharSet,
            "CharSet: caption font face, at most 127 characters" + Default("empty, the system's choice"));
    AddText(app, "--prefix", "TEXT", request.Prefix,
            "Prefix: caption text before the data, at most 31 characters" + Default("empty"));
    AddText(app, "--suffix", "TEXT", request.Suffix,
            "Surfix: caption text after the data, at most 31 characters" + Default("empty"));
    AddColour(app, "--fore-color", request.ForeColor,
              "ForeColor: bars, frame and caption" + Default(HexColour(reset.ForeColor)));
    AddColour(app, "--back-color", request.BackColor,
              "BackColor: spaces, quiet zones and border" + Default(HexColour(reset.BackColor)));
    app.add_flag("--print-rows", request.PrintRows,
                 "After encoding, print the module rows and then the caption text");
    app.add_option("OUTPUT_FILE", request.OutputName,
                   "The file to write: .bmp, .gif or .png chooses the format; a name without an extension gets .PNG")
        ->required()
        ->type_name("");
}

// Writes the properties the request gives. A text that the Workspace cannot
// hold as given, cut to its buffer or with characters outside the code page,
// would label something else: the option of the first such text, if any.
std::optional<std::string> PutProperties(EncodeService& service, const Request& request) {
    if (request.Symbology) service.put_Symbology(*request.Symbology);
    if (request.WhiteSpaceWidth) service.put_WhiteSpaceWidth(*request.WhiteSpaceWidth);
    if (request.BorderWidth) service.put_BorderWidth(*request.BorderWidth);
    if (request.OutputOptions) service.put_OutputOptions(*request.OutputOptions);
    if (request.RotateAngle) service.put_RotateAngle(*request.RotateAngle);
    if (request.CharSize) service.put_CharSize(*request.CharSize);
    if (request.TextAlign) service.put_TextAlign(*request.TextAlign);
    if (request.ForeColor) service.put_ForeColor(*request.ForeColor);
    if (request.BackColor) service.put_BackColor(*request.BackColor);

    if (request.Text) service.put_CodedText(*request.Text);
    if (request.CharSet) service.put_CharSet(*request.CharSet);
    if (request.Prefix) service.put_Prefix(*request.Prefix);
    if (request.Suffix) service.put_Surfix(*request.Suffix);

    const struct {
        const char* Option;
        const std::optional<std::u16string>& Given;
        std::u16string Stored;
    } texts[] = {
        {"--text", request.Text, service.get_CodedText()},
        {"--char-set", request.CharSet, service.get_CharSet()},
        {"--prefix", request.Prefix, service.get_Prefix()},
        {"--suffix", request.Suffix, service.get_Surfix()},
    };
    for (const auto& text : texts) {
        if (text.Given && *text.Given != text.Stored) return text.Option;
    }
    return std::nullopt;
}

// The arguments as GNU tools read them, where CLI11 reads otherwise: CLI11
// takes "--text=" as "--text" without a value and then swallows the next
// argument, so it becomes "--text" and the empty text.
std::vector<std::string> GnuArguments(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i].size() > 3 && args[i].starts_with("--") && args[i].find('=') == args[i].size() - 1) {
            args[i].pop_back();
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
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
        if (arg.size() < 2 || arg[0] != '-') continue;
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr) return name;
        if (equals == std::string::npos && option->get_items_expected_max() > 0) ++i;
    }
    return std::nullopt;
}

// The file that the command writes for a name: Encode2File's extension rule,
// applied to the last component of the path only, so that a '.' in a folder
// name neither chooses the format nor refuses the name.
std::optional<OutputFile> CommandOutputFile(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::optional<OutputFile> output = ChooseOutputFile(name.substr(start));
    if (output) output->Path.insert(0, name, 0, start);
    return output;
}

// The folders of devices and of the process's own descriptors (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1): what is there is no label file, whatever it is.
bool InDeviceFolder(const fs::path& path) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(path.parent_path().empty() ? "." : path.parent_path(), error);
    if (error) return false;
    return folder == "/dev" || (folder.string().starts_with("/proc/") && folder.filename() == "fd");
}

// Why the command will not write name, or nullopt when it may try.
std::optional<std::string> RefusedName(const std::string& name) {
    if (name.empty()) return "the file name is empty";
    if (name.back() == '/') return "'" + name + "' names a folder: give a file name";
    std::error_code error;
    const fs::file_status status = fs::status(name, error);
    if (fs::is_directory(status)) return "'" + name + "' is a directory: give a file name";
    if ((fs::exists(status) && !fs::is_regular_file(status)) || InDeviceFolder(name)) {
        return "'" + name + "' is not a regular file (for standard output, use '-')";
    }
    return std::nullopt;
}

int Run(int argc, char** argv) {
    CLI::App app{"Writes a barcode label as a BMP, GIF or PNG file.", "kestrova"};
    app.set_version_flag("--version", "kestrova " KESTROVA_VERSION);
    app.footer(
        "Exit status: 0 file written, 1 label refused (a refused text, or settings that make no picture), "
        "2 usage error, 3 file not written.");
    Request request;
    AddOptions(app, request);
    const std::vector<std::string> args = GnuArguments(argc, argv);
    if (const std::optional<std::string> unknown = UnknownOption(app, args)) {
        return UsageError("unknown option '" + *unknown + "'");
    }
    try {
        std::vector<const char*> words;
        for (const std::string& arg : args) words.push_back(arg.c_str());
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        return UsageError(e.what());
    }

    // Checked before anything is encoded, so a refused name costs nothing:
    // the name as given, and the name that the extension rule makes of it.
    if (const std::optional<std::string> refused = RefusedName(request.OutputName)) return UsageError(*refused);
    const std::optional<OutputFile> output = CommandOutputFile(request.OutputName);
    if (!output) {
        return UsageError("'" + request.OutputName + "': the extension must be .bmp, .gif or .png, or none for PNG");
    }
    if (const std::optional<std::string> refused = RefusedName(output->Path)) return UsageError(*refused);

    EncodeService service;
    service.InitWorkspace();
    if (const std::optional<std::string> option = PutProperties(service, request)) {
        return UsageError(*option + ": the text does not fit: too long, or with characters outside Windows-1252");
    }
    const Workspace settings = service.WorkspaceCopy();
    RemoveTemporariesOnInterrupt();
    const EncodeReport report = service.EncodeToFile(output, SaveWhen::Encoded);
    service.FreeWorkspace();

    // A code that reaches no encoder draws no symbol, even where its empty
    // picture would have no pixels; the renderer refuses one such code in
    // words of its own.
    const int symbology = service.get_Symbology();
    if (Encoded(report.Result) && !report.RowsShown && symbology != MaxicodeSymbology) {
        Say("error: symbology " + std::to_string(symbology) + " draws no symbol");
        return ExitRefused;
    }
    if (!report.TextEncoded()) {
        Say(report.Message.empty() ? "error: nothing could be drawn" : report.Message);
        return ExitRefused;
    }
    if (!report.Message.empty()) Say(report.Message);
    if (request.PrintRows) {
        for (const std::string& row : service.ModuleRows()) std::cout << row << '\n';
        std::cout << "caption: " << Utf8FromUtf16(service.get_CodedText()) << '\n';
    }
    if (!report.Save.Saved) {
        Say("error: cannot write '" + output->Path + "': " + report.Save.Reason);
        return ExitNotWritten;
    }
    for (const std::string& warning : LabelWarnings(settings, service)) Say(warning);
    if (output->Path != request.OutputName) Say("wrote '" + output->Path + "'");
    return ExitWritten;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Say("error: out of memory");
        return ExitNotWritten;
    } catch (const std::exception& e) {
        Say(std::string("error: ") + e.what());
        return ExitNotWritten;
    }
}
