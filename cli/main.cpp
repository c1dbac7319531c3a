// The kestrova command: one label file from the command line, made the way a
// host makes one through EncodeService.
#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "core/workspace.h"
#include "render/raster.h"
#include "service/encode_service.h"

namespace {

using namespace kestrova;

enum ExitStatus : int {
    ExitWritten = 0,
    ExitRefused = 1,  // the dispatcher or the encoder refused the text
    ExitUsage = 2,
    ExitNotWritten = 3,
};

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

template <class T>
void AddNumber(CLI::App& app, const std::string& name, std::optional<T>& target, const std::string& help) {
    app.add_option_function<std::string>(
           name,
           [&target, name](const std::string& text) {
               T value{};
               const char* end = text.data() + text.size();
               const auto [last, error] = std::from_chars(text.data(), end, value);
               if (error != std::errc{} || last != end) {
                   throw CLI::ValidationError(name, "'" + text + "' is not a whole number from " +
                                                        std::to_string(std::numeric_limits<T>::min()) + " to " +
                                                        std::to_string(std::numeric_limits<T>::max()));
               }
               target = value;
           },
           help)
        ->type_name("N");
}

void AddText(CLI::App& app, const std::string& name, const std::string& typeName, std::optional<std::u16string>& target,
             const std::string& help) {
    app.add_option_function<std::string>(
           name,
           [&target, name](const std::string& text) {
               target = Utf16FromUtf8(text);
               if (!target) throw CLI::ValidationError(name, "the text is not valid UTF-8");
           },
           help)
        ->type_name(typeName);
}

void AddColour(CLI::App& app, const std::string& name, std::optional<Colour>& target, const std::string& help) {
    app.add_option_function<std::string>(
           name,
           [&target, name](const std::string& text) {
               target = ParseColour(text);
               if (!target) throw CLI::ValidationError(name, "'" + text + "' is not a colour RRGGBB in hex");
           },
           help)
        ->type_name("RRGGBB");
}

// One option per property, with the value that InitWorkspace gives it.
void AddOptions(CLI::App& app, Request& request) {
    Workspace reset;
    ResetWorkspace(reset);
    const auto Default = [](const std::string& value) { return " [default: " + value + "]"; };
    const auto Number = [&](std::int32_t value) { return Default(std::to_string(value)); };

    AddNumber(app, "--symbology", request.Symbology,
              "Symbology: the symbology number, 1 to 106 (20 is Code 128)" + Number(reset.Symbology));
    AddText(app, "--text", "TEXT", request.Text,
            "CodedText: the text to encode, at most 99 characters" + Default("empty"));
    AddNumber(app, "--white-space-width", request.WhiteSpaceWidth,
              "WhiteSpaceWidth: each quiet zone, in modules" + Number(reset.WhiteSpaceWidth));
    AddNumber(app, "--border-width", request.BorderWidth,
              "BorderWidth: the border bands, in modules" + Number(reset.BorderWidth));
    AddNumber(app, "--output-options", request.OutputOptions,
              "OutputOptions: 2 bars above and below, 4 a box" + Number(reset.OutputOptions));
    AddNumber(app, "--rotate-angle", request.RotateAngle,
              "RotateAngle: turns the picture, in degrees" + Number(reset.RotateAngle));
    AddNumber(app, "--char-size", request.CharSize,
              "CharSize: caption font height in pixels, 0 for no caption" + Number(reset.CharSize));
    AddNumber(app, "--text-align", request.TextAlign,
              "TextAlign: caption placement, flags 1 centre, 2 right, 4 middle, 8 bottom" + Number(reset.TextAlign));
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

int Run(int argc, char** argv) {
    CLI::App app{"Writes a barcode label as a BMP, GIF or PNG file.", "kestrova"};
    app.set_version_flag("--version", "kestrova " KESTROVA_VERSION);
    app.footer("Exit status: 0 file written, 1 text refused, 2 usage error, 3 file not written.");
    Request request;
    AddOptions(app, request);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        return UsageError(e.what());
    }

    // Checked before anything is encoded, so a refused name costs nothing.
    const std::optional<OutputFile> output = ChooseOutputFile(request.OutputName);
    if (!output) {
        return UsageError("'" + request.OutputName + "': the extension must be .bmp, .gif or .png, or none for PNG");
    }

    EncodeService service;
    service.InitWorkspace();
    if (const std::optional<std::string> option = PutProperties(service, request)) {
        return UsageError(*option + ": the text does not fit: too long, or with characters outside Windows-1252");
    }
    const EncodeReport report = service.EncodeToFile(output, SaveWhen::Encoded);
    service.FreeWorkspace();

    if (!report.TextEncoded()) {
        Say(report.Message.empty() ? "error: nothing could be drawn" : report.Message);
        return ExitRefused;
    }
    if (!report.Message.empty()) Say(report.Message);
    if (request.PrintRows) {
        for (const std::string& row : service.ModuleRows()) std::cout << row << '\n';
        std::cout << "caption: " << Utf8FromUtf16(service.get_CodedText()) << '\n';
    }
    if (!report.Saved) {
        Say("error: cannot write '" + output->Path + "'");
        return ExitNotWritten;
    }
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
