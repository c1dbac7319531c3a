#include "cli/label_job.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "cli/label_warnings.h"
#include "render/caption.h"
#include "render/image_file.h"
#include "service/text_conversion.h"

namespace kestrova::cli {

namespace {

namespace fs = std::filesystem;

// The code that the renderer refuses to draw, with its own message.
constexpr int MaxicodeSymbology = 57;

// The caption placement flags that TextAlign takes on the command line.
constexpr std::int32_t AlignmentFlags = DtCenter | DtRight | DtVCenter | DtBottom;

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
std::optional<T> WholeNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || last != end) return std::nullopt;
    return value;
}

// A whole number from least to the type's largest value.
template <class T>
Setting Number(std::string name, std::optional<T> Request::*field, std::string help,
               T least = std::numeric_limits<T>::min()) {
    return {name, "N", std::move(help), [=](Request& request, const std::string& text) {
                const std::optional<T> value = WholeNumber<T>(text);
                if (!value || *value < least) {
                    throw SettingError(name + ": '" + text + "' is not a whole number from " + std::to_string(least) +
                                       " to " + std::to_string(std::numeric_limits<T>::max()));
                }
                request.*field = value;
            }};
}

Setting Text(std::string name, std::string typeName, std::optional<std::u16string> Request::*field, std::string help) {
    return {name, std::move(typeName), std::move(help), [=](Request& request, const std::string& text) {
                request.*field = Utf16FromUtf8(text);
                if (!(request.*field)) throw SettingError(name + ": the text is not valid UTF-8");
            }};
}

Setting ColourSetting(std::string name, std::optional<Colour> Request::*field, std::string help) {
    return {name, "RRGGBB", std::move(help), [=](Request& request, const std::string& text) {
                request.*field = ParseColour(text);
                if (!(request.*field)) throw SettingError(name + ": '" + text + "' is not a colour RRGGBB in hex");
            }};
}

// A TextAlign value made of the placement flags only.
Setting Alignment(std::string help) {
    return {"--text-align", "N", std::move(help), [](Request& request, const std::string& text) {
                const std::optional<std::int32_t> value = WholeNumber<std::int32_t>(text);
                if (!value || (*value & ~AlignmentFlags) != 0) {
                    throw SettingError("--text-align: '" + text + "' is not a sum of the flags 1, 2, 4 and 8");
                }
                request.TextAlign = value;
            }};
}

// One setting per property, with the value that InitWorkspace gives it.
std::vector<Setting> MakeSettings() {
    auto reset = std::make_unique<Workspace>();
    ResetWorkspace(*reset);
    const auto Default = [](const std::string& value) { return " [default: " + value + "]"; };
    const auto Reset = [&](std::int32_t value) { return Default(std::to_string(value)); };
    return {
        Number(
            "--symbology", &Request::Symbology,
            "Symbology: the symbology number, 1 to 106 (20 is Code 128; out of range, Code 128 with a warning)" +
                Reset(reset->Symbology)),
        Text("--text", "TEXT", &Request::Text,
             "CodedText: the text to encode, at most 99 characters" + Default("empty")),
        Number("--white-space-width", &Request::WhiteSpaceWidth,
               "WhiteSpaceWidth: each quiet zone, in modules" + Reset(reset->WhiteSpaceWidth), std::int16_t{0}),
        Number("--border-width", &Request::BorderWidth,
               "BorderWidth: the border bands, in modules" + Reset(reset->BorderWidth), std::int16_t{0}),
        Number("--output-options", &Request::OutputOptions,
               "OutputOptions: 2 bars above and below, 4 a box" + Reset(reset->OutputOptions)),
        Number("--rotate-angle", &Request::RotateAngle,
               "RotateAngle: turns the picture, in degrees" + Reset(reset->RotateAngle)),
        Number("--char-size", &Request::CharSize,
               "CharSize: caption font height in pixels, 0 for no caption" + Reset(reset->CharSize)),
        Alignment("TextAlign: caption placement, a sum of the flags 1 centre, 2 right, 4 middle, 8 bottom" +
                  Reset(reset->TextAlign)),
        Text("--char-set", "FACE", &Request::CharSet,
             "CharSet: caption font face, at most 127 characters" + Default("empty, the system's choice")),
        Text("--prefix", "TEXT", &Request::Prefix,
             "Prefix: caption text before the data, at most 31 characters" + Default("empty")),
        Text("--suffix", "TEXT", &Request::Suffix,
             "Surfix: caption text after the data, at most 31 characters" + Default("empty")),
        ColourSetting("--fore-color", &Request::ForeColor,
                      "ForeColor: bars, frame and caption" + Default(HexColour(reset->ForeColor))),
        ColourSetting("--back-color", &Request::BackColor,
                      "BackColor: spaces, quiet zones and border" + Default(HexColour(reset->BackColor))),
    };
}

// A text stored as the service stores it, and whether it came out as given.
template <std::size_t N>
bool StoreExactly(char (&buffer)[N], const std::u16string& text) {
    StoreAnsi(text, buffer, N);
    return FromAnsi(std::string_view(buffer, strnlen(buffer, N))) == text;
}

// Writes the properties the request gives. A text that the Workspace cannot
// hold as given, cut to its buffer or with characters outside the code page,
// would label something else: the option of the first such text, if any.
std::optional<std::string> PutProperties(LabelState& label, const Request& request) {
    Workspace& ws = label.Workspace;
    if (request.Symbology) ws.Symbology = *request.Symbology;
    if (request.WhiteSpaceWidth) ws.WhiteSpaceWidth = *request.WhiteSpaceWidth;
    if (request.BorderWidth) ws.BorderWidth = *request.BorderWidth;
    if (request.OutputOptions) ws.OutputOptions = *request.OutputOptions;
    if (request.RotateAngle) ws.RotateAngle = *request.RotateAngle;
    if (request.CharSize) ws.CharSize = *request.CharSize;
    if (request.TextAlign) ws.TextAlign = *request.TextAlign;
    if (request.ForeColor) ws.ForeColor = *request.ForeColor;
    if (request.BackColor) ws.BackColor = *request.BackColor;

    if (request.Text && !StoreExactly(ws.CodedText, *request.Text)) return "--text";
    if (request.CharSet && !StoreExactly(label.CharSetText, *request.CharSet)) return "--char-set";
    if (request.Prefix && !StoreExactly(label.PrefixText, *request.Prefix)) return "--prefix";
    if (request.Suffix && !StoreExactly(label.SurfixText, *request.Suffix)) return "--suffix";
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
// A batch writes many files into one folder, so the answer for the last
// folder asked about is kept.
bool InDeviceFolder(const fs::path& path) {
    thread_local fs::path lastFolder;
    thread_local bool lastAnswer = false;
    const fs::path given = path.parent_path().empty() ? "." : path.parent_path();
    if (!lastFolder.empty() && given == lastFolder) return lastAnswer;
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(given, error);
    lastFolder = given;
    lastAnswer = !error && (folder == "/dev" || (folder.string().starts_with("/proc/") && folder.filename() == "fd"));
    return lastAnswer;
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

LabelOutcome Refused(int status, std::string message) { return {status, {std::move(message)}, {}}; }

// A label that is not drawn, its slots released.
DrawnLabel NotDrawn(LabelState& label, int status, std::string message) {
    ReleaseRender(label.Render);
    return {Refused(status, std::move(message)), nullptr, nullptr};
}

}  // namespace

const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = MakeSettings();
    return settings;
}

DrawnLabel DrawLabel(const Request& request, LabelState& label) {
    InitLabel(label);
    if (const std::optional<std::string> option = PutProperties(label, request)) {
        return NotDrawn(label, ExitUsage,
                        "error: " + *option + ": the text does not fit: too long, or with characters outside Windows-1252");
    }
    auto settings = std::make_unique<Workspace>(label.Workspace);
    const EncodeReport report = EncodeLabel(label, std::nullopt, SaveWhen::Encoded);

    // A code that reaches no encoder draws no symbol, even where its empty
    // picture would have no pixels; the renderer refuses one such code in
    // words of its own.
    const int symbology = label.Workspace.Symbology;
    if (Encoded(report.Result) && !report.RowsShown && symbology != MaxicodeSymbology) {
        return NotDrawn(label, ExitRefused, "error: symbology " + std::to_string(symbology) + " draws no symbol");
    }
    if (!report.TextEncoded()) {
        return NotDrawn(label, ExitRefused, report.Message.empty() ? "error: nothing could be drawn" : report.Message);
    }
    DrawnLabel drawn{{}, report.Picture, std::move(settings)};
    if (!report.Message.empty()) drawn.Outcome.Messages.push_back(report.Message);
    return drawn;
}

LabelOutcome MakeLabel(const Request& request, LabelState& label, bool printRows) {
    // Checked before anything is encoded, so a refused name costs nothing:
    // the name as given, and the name that the extension rule makes of it.
    if (const std::optional<std::string> refused = RefusedName(request.OutputName)) {
        return Refused(ExitUsage, "error: " + *refused);
    }
    const std::optional<OutputFile> output = CommandOutputFile(request.OutputName);
    if (!output) {
        return Refused(ExitUsage, "error: '" + request.OutputName +
                                      "': the extension must be .bmp, .gif or .png, or none for PNG");
    }
    if (output->Path != request.OutputName) {
        if (const std::optional<std::string> refused = RefusedName(output->Path)) {
            return Refused(ExitUsage, "error: " + *refused);
        }
    }

    DrawnLabel drawn = DrawLabel(request, label);
    if (drawn.Picture == nullptr) return std::move(drawn.Outcome);
    const SaveResult saved = SaveImage(*drawn.Picture, output->Path, output->Format);
    ReleaseRender(label.Render);

    LabelOutcome outcome = std::move(drawn.Outcome);
    if (printRows) {
        outcome.Printed = ModuleRows(label.Workspace);
        outcome.Printed.push_back("caption: " + Utf8FromUtf16(FromAnsi(label.Workspace.CodedText)));
    }
    if (!saved) {
        outcome.Status = ExitNotWritten;
        outcome.Messages.push_back("error: cannot write '" + output->Path + "': " + saved.Reason);
        return outcome;
    }
    for (std::string& warning : LabelWarnings(*drawn.Settings, label)) outcome.Messages.push_back(std::move(warning));
    if (output->Path != request.OutputName) outcome.Messages.push_back("wrote '" + output->Path + "'");
    return outcome;
}

}  // namespace kestrova::cli
