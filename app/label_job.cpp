#include "app/label_job.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>

#include "app/label_warnings.h"
#include "app/physical_size.h"
#include "app/refusal_hints.h"
#include "app/symbology_names.h"
#include "app/text_escapes.h"
#include "core/symbology_codes.h"
#include "symbologies/gs1.h"
#include "symbologies/gs1_digital_link.h"
#include "render/caption.h"
#include "files/save.h"
#include "render/svg_writer.h"
#include "symbologies/encode_symbol.h"
#include "symbologies/symbology_table.h"
#include "core/text_conversion.h"

namespace kestrova::cli {

namespace {

namespace fs = std::filesystem;

// The caption placement flags that TextAlign takes on the command line.
constexpr std::int32_t AlignmentFlags = DtCenter | DtRight | DtVCenter | DtBottom;

// What --caption puts in place of the values not given: a 14-pixel cell,
// centred below the bars, and bars as high as those of the picture of 100
// pixels that a Height of 0 gives when there is no border.
constexpr std::int16_t CaptionCharSize = 14;
constexpr std::int32_t CaptionAlignment = DtBottom | DtCenter;
constexpr std::int16_t CaptionBarHeight = 50;

// A resolution past any printer's, whose pixels per metre still fit the files.
constexpr std::uint32_t MaxDotsPerInch = 100000;

std::string AsciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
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
std::optional<T> WholeNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || last != end) return std::nullopt;
    return value;
}

// A whole number from least to most.
template <class T>
Setting Number(std::string name, std::optional<T> Request::*field, std::string help,
               T least = std::numeric_limits<T>::min(), T most = std::numeric_limits<T>::max()) {
    Setting number{name, "N", std::move(help), [=](Request& request, const std::string& text) {
                       const std::optional<T> value = WholeNumber<T>(text);
                       if (!value || *value < least || *value > most) {
                           throw SettingError(name + ": '" + text + "' is not a whole number from " +
                                              std::to_string(least) + " to " + std::to_string(most));
                       }
                       request.*field = value;
                   }};
    number.Minimum = least;
    number.Maximum = most;
    return number;
}

// A name of the table, or a number as --symbology has always taken it.
Setting SymbologySetting(std::string help) {
    const Setting number = Number("--symbology", &Request::Symbology, "");
    return {"--symbology", "NAME|N", std::move(help), [number](Request& request, const std::string& text) {
                if (const SymbologyEntry* entry = FindSymbologyByName(text)) {
                    request.SymbologyByName = true;
                    if (entry->Code != 0) {
                        request.Symbology = static_cast<std::int16_t>(entry->Code);
                        request.Named = nullptr;
                    } else {
                        request.Symbology.reset();
                        request.Named = entry;
                    }
                    return;
                }
                const bool numeric = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                                       ((text[0] == '-' || text[0] == '+') && text.size() > 1));
                if (numeric) {
                    number.Store(request, text);
                    request.Named = nullptr;
                    request.SymbologyByName = false;
                    return;
                }
                // A real symbology that this build does not write is no typo.
                const std::optional<UnwrittenName> unwritten = UnwrittenSymbology(text);
                std::string message = unwritten ? "--symbology: Kestrova does not write " + std::string(unwritten->Proper) +
                                                      " ('" + text + "') yet"
                                                : "--symbology: unknown symbology '" + text + "'";
                std::vector<std::string> nearest = NearestSymbologyNames(text);
                if (unwritten && std::find(nearest.begin(), nearest.end(), unwritten->Instead) == nearest.end()) {
                    nearest.insert(nearest.begin(), unwritten->Instead);
                }
                for (std::size_t i = 0; i < nearest.size(); ++i) {
                    message += (i == 0 ? "; did you mean " : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
                }
                throw SettingError(message + (nearest.empty() ? "" : "?") +
                                   " (kestrova --list-symbologies lists them all)");
            }};
}

Setting FormatSetting(std::string help) {
    return {"--format", "FORMAT", std::move(help), [](Request& request, const std::string& text) {
                if (const FormatInfo* format = FormatByName(text)) {
                    request.Format = format->Id;
                    return;
                }
                throw SettingError("--format: '" + text + "' is not " + FormatNameList());
            }};
}

// An option without a value; a batch column says yes or no.
Setting Flag(std::string name, std::optional<bool> Request::*field, std::string help) {
    Setting flag{name, "", std::move(help), [=](Request& request, const std::string& text) {
                     const std::string value = AsciiLower(text);
                     if (value == "yes" || value == "true" || value == "1") {
                         request.*field = true;
                     } else if (value == "no" || value == "false" || value == "0") {
                         request.*field = false;
                     } else {
                         throw SettingError(name + ": '" + text + "' is not yes or no");
                     }
                 }};
    flag.Flag = true;
    flag.DefaultValue = "no";
    return flag;
}

Setting Text(std::string name, std::string typeName, std::optional<std::u16string> Request::*field, std::string help) {
    return {name, std::move(typeName), std::move(help), [=](Request& request, const std::string& text) {
                request.*field = Utf16FromUtf8(text);
                if (!(request.*field)) throw SettingError(name + ": the text is not valid UTF-8");
            }};
}

Setting LengthSetting(std::string name, std::optional<double> Request::*field, std::string help) {
    return {name, "LENGTH", std::move(help), [=](Request& request, const std::string& text) {
                request.*field = ParseLength(text);
                if (!(request.*field)) {
                    throw SettingError(name + ": '" + text + "' is not a length: a number above 0 and mm, mil or in");
                }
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

// The setting of an option of the symbologies beyond the numbering.
Setting OptionSetting(const SymbolOption& option) {
    const std::string name = "--" + std::string(option.Name);
    Setting setting{name, std::string(option.TypeName), std::string(option.Help),
                    [name, &option](Request& request, const std::string& text) {
                        if (const char* why = option.Store(request.Options, text)) {
                            throw SettingError(name + ": '" + text + "' " + why);
                        }
                    }};
    setting.Flag = option.TypeName.empty();
    if (option.Least != 0 || option.Most != 0) {
        setting.Minimum = option.Least;
        setting.Maximum = option.Most;
    }
    if (!option.Default.empty()) setting.DefaultValue = std::string(option.Default);
    return setting;
}

// A property's setting, as the list names it.
Setting OfProperty(const char* property, Setting setting) {
    setting.Property = property;
    return setting;
}

// The setting with the value it takes when none is given, which its help
// shows as the value's description (the value itself by default).
Setting WithDefault(Setting setting, std::string value, std::string description = {}) {
    setting.Help += " [default: " + (description.empty() ? value : description) + "]";
    setting.DefaultValue = std::move(value);
    return setting;
}

Setting WithDefault(Setting setting, std::int32_t value) { return WithDefault(std::move(setting), std::to_string(value)); }

// One setting per property, with the value that InitWorkspace gives it.
std::vector<Setting> MakeSettings() {
    auto reset = std::make_unique<Workspace>();
    ResetWorkspace(*reset);
    std::vector<Setting> settings = {
        OfProperty("Symbology",
                   WithDefault(SymbologySetting("Symbology: a name or a number from 1 to 106 (kestrova "
                                                "--list-symbologies lists them; a number out of range draws Code 128 "
                                                "with a warning)"),
                               reset->Symbology)),
        OfProperty("CodedText",
                   WithDefault(Text("--text", "TEXT", &Request::CodedText,
                                    "CodedText: the text to encode, at most 99 characters (a matrix symbol, such as "
                                    "qrcode, takes far more)"),
                               "", "empty")),
        OfProperty("WhiteSpaceWidth",
                   WithDefault(Number("--white-space-width", &Request::WhiteSpaceWidth,
                                      "WhiteSpaceWidth: each quiet zone, in modules", std::int16_t{0}),
                               reset->WhiteSpaceWidth)),
        OfProperty("BorderWidth", WithDefault(Number("--border-width", &Request::BorderWidth,
                                                     "BorderWidth: the border bands, in modules", std::int16_t{0}),
                                              reset->BorderWidth)),
        OfProperty("OutputOptions",
                   WithDefault(Number("--output-options", &Request::OutputOptions,
                                      "OutputOptions: 2 bars above and below, 4 a box"),
                               reset->OutputOptions)),
        OfProperty("RotateAngle", WithDefault(Number("--rotate-angle", &Request::RotateAngle,
                                                     "RotateAngle: turns the picture, in degrees"),
                                              reset->RotateAngle)),
        OfProperty("CharSize", WithDefault(Number("--char-size", &Request::CharSize,
                                                  "CharSize: caption font height in pixels, 0 for no caption"),
                                           reset->CharSize)),
        OfProperty("TextAlign",
                   WithDefault(Alignment("TextAlign: caption placement, a sum of the flags 1 centre, 2 right, 4 "
                                         "middle, 8 bottom"),
                               reset->TextAlign)),
        OfProperty("CharSet", WithDefault(Text("--char-set", "FACE", &Request::CharSet,
                                               "CharSet: caption font face, at most 127 characters"),
                                          "", "empty, the system's choice")),
        OfProperty("Prefix", WithDefault(Text("--prefix", "TEXT", &Request::Prefix,
                                              "Prefix: caption text before the data, at most 31 characters"),
                                         "", "empty")),
        OfProperty("Surfix", WithDefault(Text("--suffix", "TEXT", &Request::Surfix,
                                              "Surfix: caption text after the data, at most 31 characters"),
                                         "", "empty")),
        OfProperty("ForeColor", WithDefault(ColourSetting("--fore-color", &Request::ForeColor,
                                                          "ForeColor: bars, frame and caption"),
                                            HexColour(reset->ForeColor))),
        OfProperty("BackColor", WithDefault(ColourSetting("--back-color", &Request::BackColor,
                                                          "BackColor: spaces, quiet zones and border"),
                                            HexColour(reset->BackColor))),
        WithDefault(Number("--height", &Request::Height,
                           "Height: the bar height in modules of the symbologies drawn to any height, 0 for a "
                           "picture 100 pixels high",
                           std::int16_t{0}),
                    reset->Height),
        WithDefault(Number("--scale", &Request::Scale,
                           "Every length of the picture this many times: modules, quiet zones, border, frame, caption",
                           std::int16_t{1}, std::int16_t{MaxScale}),
                    1),
        WithDefault(Number("--dpi", &Request::Dpi,
                           "The resolution that a BMP or PNG file states, and that --module-width and --bar-height are drawn at; given, the size of an SVG in inches at it (a PDF or EPS is sized at it, or at 96)",
                           std::uint32_t{1}, MaxDotsPerInch),
                    96),
        LengthSetting("--module-width", &Request::ModuleWidth,
                      "The X dimension, the narrowest bar's width (0.33mm, 13mil, 0.013in), drawn at --dpi as the "
                      "nearest whole number of pixels; refused outside the standard's range: " +
                          StandardSizesHelp()),
        LengthSetting("--bar-height", &Request::BarHeight,
                      "The bars' height (15mm, 0.6in), drawn at --dpi as a whole number of modules"),
        Flag("--force-size", &Request::ForceSize,
             "Draw a --module-width outside the range that the symbology's standard allows, with a warning"),
        Flag("--caption", &Request::Caption,
             "A caption centred below the bars (EAN and UPC: the digits laid out as retail prints them): as "
             "--char-size " + std::to_string(CaptionCharSize) +
                 " --text-align " + std::to_string(CaptionAlignment) + " --height " +
                 std::to_string(CaptionBarHeight) +
                 " with a --border-width that holds the caption's cell, for each of them not given"),
        FormatSetting(FormatNameList() + ": the format of OUTPUT_FILE, whatever its name; needed for '-' "
                      "[default: from the extension]"),
        Flag("--escape", &Request::Escape,
             "Read escapes in --text: \\xHH for a byte, \\t, \\r, \\n, \\\\, and {GS}, {RS}, {EOT} (a matrix "
             "symbol takes bytes that are no UTF-8 as they are)"),
    };
    for (const SymbolOption& option : SymbolOptionTable()) settings.push_back(OptionSetting(option));
    return settings;
}

// A text stored as the service stores it, and whether it came out as given.
template <std::size_t N>
bool StoreExactly(char (&buffer)[N], const std::u16string& text) {
    StoreAnsi(text, buffer, N);
    return FromAnsi(std::string_view(buffer, strnlen(buffer, N))) == text;
}

// Writes the properties the request gives. A text that the Workspace cannot
// hold as given, cut to its buffer or with characters outside the code page,
// would label something else: the option of the first such text and why, if
// any.
// The text as the request gives it in bytes (a file's, or with its escapes
// read) put in the request's text: UTF-8 as the text, other bytes as the
// code page reads them, or for a matrix symbol, as they are into bytes.
std::optional<std::string> ResolveTextBytes(Request& request, std::optional<std::string>& bytes) {
    std::string text = request.TextBytes ? *request.TextBytes : request.CodedText ? Utf8FromUtf16(*request.CodedText) : "";
    if (request.Escape.value_or(false)) {
        UnescapedText read = Unescaped(text);
        if (read.Error) return "--text: " + *read.Error;
        text = std::move(read.Bytes);
    }
    request.TextBytes.reset();
    request.Escape.reset();
    if (std::optional<std::u16string> wide = Utf16FromUtf8(text)) {
        request.CodedText = std::move(wide);
    } else if (request.Named != nullptr) {
        request.CodedText = std::u16string();
        bytes = std::move(text);
    } else {
        request.CodedText = FromAnsi(text);
    }
    return std::nullopt;
}

std::optional<std::string> PutProperties(LabelState& label, const Request& request, std::optional<std::string>& bytes) {
    std::vector<std::string_view> changed;
    std::map<std::string_view, std::string> reasons;
#define KESTROVA_PUT_NUMBER(id, Name, snake, Type) \
    if (request.Name) label.Workspace.Name = *request.Name;
#define KESTROVA_PUT_TEXT(id, Name, snake, Buffer)                                  \
    if (request.Name && !StoreExactly(label.Buffer, *request.Name)) {               \
        changed.push_back(#Name);                                                   \
        reasons[#Name] = AnsiRefusal(*request.Name, sizeof label.Buffer);           \
    }
    KESTROVA_PROPERTIES(KESTROVA_PUT_NUMBER, KESTROVA_PUT_TEXT)
#undef KESTROVA_PUT_NUMBER
#undef KESTROVA_PUT_TEXT
    if (request.Height) label.Workspace.Height = *request.Height;
    if (request.Named != nullptr) {
        // A named symbology encodes the text as its bytes, of any length;
        // CodedText, cut and in the code page, is only its caption.
        label.Named = request.Named;
        label.Options = request.Options;
        if (label.Options.QuietZone < 0 && request.WhiteSpaceWidth) label.Options.QuietZone = *request.WhiteSpaceWidth;
        if (request.CodedText) label.Text = Utf8FromUtf16(*request.CodedText);
        if (bytes) label.Text = std::move(*bytes);
        std::erase(changed, "CodedText");
    }
    if (changed.empty()) return std::nullopt;
    // The text to encode comes first, then the others in the list's order.
    const auto text = std::find(changed.begin(), changed.end(), "CodedText");
    const std::string_view property = text != changed.end() ? *text : changed.front();
    return OptionOf(property) + ": " + reasons[property];
}

// Whether text holds word whole, not as part of a longer one.
bool NamesWord(std::string_view text, std::string_view word) {
    const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !part(text[at - 1])) && (end == text.size() || !part(text[end]))) return true;
    }
    return false;
}

// The symbologies an option applies to, as a warning names them.
std::string AppliesToWords(const SymbolOption& option) {
    const std::vector<std::string_view> names = AppliesToNames(option);
    if (names.empty()) return "matrix symbols";
    std::string words;
    for (std::size_t i = 0; i < names.size(); ++i) {
        words += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        words += names[i];
    }
    return words;
}

// The symbol options that the request gives and its symbology does not
// take are reset on the label, each with a warning.
std::vector<std::string> IgnoreOptionsThatDoNotApply(const Request& request, LabelState& label) {
    std::vector<std::string> warnings;
    for (const SymbolOption& option : SymbolOptionTable()) {
        if (!option.IsGiven(request.Options)) continue;
        if (label.Named != nullptr && AppliesTo(option, label.Named->Name)) continue;
        option.Clear(label.Options);
        warnings.push_back("warning: --" + std::string(option.Name) + " applies to " + AppliesToWords(option) +
                           " only; ignored");
    }
    return warnings;
}

// Where the symbology carries the text's bytes and a reader shows a byte as
// ISO 8859-1, a character of Windows-1252's 0x80-0x9F reads as another one
// than the caption shows: the warning for the first such character.
std::optional<std::string> Latin1Mismatch(int code, std::u16string_view text) {
    const SymbologyRoute route = RouteSymbology(code);
    const SymbologyEntry* entry = route.ReachesEncoder ? FindSymbology(route.Code) : nullptr;
    if (entry == nullptr || !entry->Latin1Bytes) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x100) continue;
        char byte[2] = {};
        StoreAnsi(text.substr(i, 1), byte, sizeof byte);
        const auto value = static_cast<unsigned char>(byte[0]);
        if (value < 0x80 || value > 0x9F) continue;
        char byteAndReading[64];
        std::snprintf(byteAndReading, sizeof byteAndReading, "byte 0x%02X, which readers show as U+%04X", value, value);
        const std::string character = Utf8FromUtf16(text.substr(i, 1));
        return "warning: '" + character + "' goes into the symbol as " + byteAndReading + ", not '" + character + "'";
    }
    return std::nullopt;
}

// Whether the symbology draws with a frame of its own, whatever the settings.
bool ForcesFrame(int code) {
    const SymbologyRoute route = RouteSymbology(code);
    const SymbologyEntry* entry = route.ReachesEncoder ? FindSymbology(route.Code) : nullptr;
    return entry != nullptr && entry->FixedFrame;
}

// Light rows between a forced frame and the caption below it.
constexpr int CaptionBandMargin = 4;

// The values --caption stands for, where the request gives none. The
// caption's line lies just below the symbol band, in the bottom border
// band, which is two pixels per module of BorderWidth high; the caption's
// font says how high its cell is. A frame that the symbology forces fills
// that band, on which the caption could not be seen: the caption then goes
// into a light band of its own below the frame.
void PutCaptionValues(LabelState& label, const Request& request) {
    Workspace& ws = label.Workspace;
    if (!request.CharSize) ws.CharSize = CaptionCharSize;
    if (!request.TextAlign) ws.TextAlign = CaptionAlignment;
    if (!request.Height) ws.Height = CaptionBarHeight;
    const bool ownBand = ForcesFrame(ws.Symbology);
    if (request.BorderWidth && !ownBand) return;
    // The face the renderer asks for, so that the thread's font serves both.
    const std::shared_ptr<const CaptionFont> font = ThreadCaptionFont(label.CharSetText, ws.CharSize);
    const int cell = font->Loaded() ? font->Measure(ws.CodedText).cy : std::abs(ws.CharSize);
    if (ownBand) {
        label.Render.CaptionBand = cell + CaptionBandMargin;
    } else {
        ws.BorderWidth = (cell + 1) / 2;
    }
}

// The upper-cased text after the last '.' of a name's last component; empty
// when it has none, or only a first character '.'.
std::string ExtensionOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= start) return {};
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension;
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

// Where the label goes: a file, or standard output.
struct Destination {
    OutputFile File;
    bool Standard = false;
};

// The destination that the request names, or why the command will not
// write there. Checked before anything is encoded, so a refused name costs
// nothing: the name as given, and the name that the extension rule makes of it.
std::optional<std::string> ChooseDestination(const Request& request, bool printRows, Destination& destination) {
    const std::string& name = request.OutputName;
    if (name == StandardOutputName) {
        if (!request.Format) return "standard output ('-') needs --format " + FormatNameList();
        if (printRows) return "--print-rows cannot be used with standard output ('-')";
        if (IsRasterFormat(*request.Format) && isatty(STDOUT_FILENO) == 1) {
            return "a " + std::string(FormatById(*request.Format)->Extension) +
                   " picture is not written to a terminal: redirect standard output";
        }
        destination = {{name, *request.Format}, true};
        return std::nullopt;
    }
    if (std::optional<std::string> refused = RefusedName(name)) return refused;
    if (request.Format) {
        const std::string extension = ExtensionOf(name);
        const FormatInfo* named = extension.empty() ? nullptr : FormatByExtension(extension);
        if (named != nullptr && named->Id != *request.Format) {
            return "'" + name + "' names a " + std::string(named->Extension) + " file, but --format is " +
                   std::string(FormatById(*request.Format)->Name);
        }
        destination = {{name, *request.Format}, false};
        return std::nullopt;
    }
    const std::optional<OutputFile> output = CommandOutputFile(name);
    if (!output) return "'" + name + "': the extension must be " + FormatExtensionList() + ", or none for PNG";
    if (output->Path != name) {
        if (std::optional<std::string> refused = RefusedName(output->Path)) return refused;
    }
    destination = {*output, false};
    return std::nullopt;
}


// Writes the picture that report holds to the destination: empty when it was
// written, else why not.
std::string WriteLabel(const EncodeReport& report, const Destination& destination, const Request& request) {
    std::vector<std::uint8_t> bytes;
    if (const char* failure = LabelBytes(report, destination.File.Format, request, bytes)) return failure;
    if (destination.Standard) return WriteStandardOutput(bytes);
    return SaveBytes(destination.File.Path, bytes).Reason;
}

// A label that is not drawn, its slots released.
DrawnLabel NotDrawn(LabelState& label, int status, std::string message) {
    ReleaseRender(label.Render);
    return {Refused(status, std::move(message)), {}};
}

}  // namespace

std::optional<OutputFile> CommandOutputFile(const std::string& name) {
    const std::string extension = ExtensionOf(name);
    const FormatInfo* named = extension.empty() ? nullptr : FormatByExtension(extension);
    if (named != nullptr && named->Vector) return OutputFile{name, named->Id};
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::optional<OutputFile> output = ChooseOutputFile(name.substr(start));
    if (output) output->Path.insert(0, name, 0, start);
    return output;
}

std::string WriteStandardOutput(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::generic_category().message(errno);
        }
        done += static_cast<std::size_t>(written);
    }
    return {};
}

const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = MakeSettings();
    return settings;
}

std::string OptionOf(std::string_view property) {
    for (const Setting& setting : Settings()) {
        if (setting.Property != nullptr && setting.Property == property) return setting.Name;
    }
    return std::string(property);
}

DrawnLabel DrawLabel(const Request& given, LabelState& label) {
    InitLabel(label);
    // A text in bytes or with escapes is resolved on a copy of the request.
    std::optional<Request> resolved;
    std::optional<std::string> bytes;
    if (given.TextBytes || given.Escape.value_or(false)) {
        resolved = given;
        if (const std::optional<std::string> refused = ResolveTextBytes(*resolved, bytes)) {
            return NotDrawn(label, ExitUsage, "error: " + *refused);
        }
    }
    // By name, EAN and UPC take the whole number, check digit and all, and
    // GS1-128 element strings only.
    const int byName = given.SymbologyByName && given.Symbology ? *given.Symbology : 0;
    if ((byName == symbology::Ean || byName == symbology::UpcA || byName == symbology::UpcE) && given.CodedText) {
        if (!resolved) resolved = given;
        if (const std::optional<std::string> refused = TakeCheckDigit(byName, *resolved->CodedText)) {
            return NotDrawn(label, ExitRefused, *refused);
        }
    }
    const std::optional<std::u16string>& text = resolved ? resolved->CodedText : given.CodedText;
    if (byName == symbology::Gs1_128 && text && !text->empty() && text->front() != u'(') {
        return NotDrawn(label, ExitRefused, std::string(gs1::NotElementStrings));
    }
    const Request& request = resolved ? *resolved : given;
    if (const std::optional<std::string> option = PutProperties(label, request, bytes)) {
        return NotDrawn(label, ExitUsage, "error: " + *option);
    }
    const std::vector<std::string> ignored = IgnoreOptionsThatDoNotApply(request, label);
    label.Render.CaptionBand = 0;
    label.Render.ModulePixels = 0;
    label.Render.RetailCaption = request.Caption.value_or(false);
    if (request.Caption.value_or(false)) PutCaptionValues(label, request);
    const int code = label.Workspace.Symbology;
    SizeChoice size;
    if (request.ModuleWidth || request.BarHeight || request.Dpi) {
        const SymbologyRoute route = RouteSymbology(code);
        size = ChooseSize({request.ModuleWidth, request.BarHeight, request.Scale, request.Dpi,
                           request.ForceSize.value_or(false), label.Named != nullptr},
                          label.Named != nullptr || !route.ReachesEncoder ? 0 : route.Code);
        if (size.Refusal) return NotDrawn(label, ExitRefused, *size.Refusal);
        if (size.Height) label.Workspace.Height = static_cast<std::int16_t>(*size.Height);
        label.Render.ModulePixels = size.ModulePixels.value_or(0);
    }
    const EncodeReport report = EncodeLabel(label, std::nullopt, SaveWhen::Encoded, request.Scale.value_or(1));

    // A code that reaches no encoder draws no symbol, even where its empty
    // picture would have no pixels; the renderer refuses the codes that are
    // never drawn in words of their own.
    const int symbology = label.Workspace.Symbology;
    const bool neverDrawn = report.View.NotDrawn != nullptr;
    if (Encoded(report.Result) && !report.RowsShown && !neverDrawn) {
        return NotDrawn(label, ExitRefused, "error: symbology " + std::to_string(symbology) + " draws no symbol");
    }
    if (!report.TextEncoded()) {
        // A matrix encoder refuses an option's value in words that name it:
        // a bad value, as the options' own checks make it.
        const bool badOption = label.Named != nullptr && report.Result == ResultInvalidInput &&
                               std::any_of(SymbolOptionTable().begin(), SymbolOptionTable().end(), [&](const SymbolOption& o) {
                                   return NamesWord(report.Message, o.Name);
                               });
        DrawnLabel refused = NotDrawn(label, badOption ? ExitUsage : ExitRefused,
                                      report.Message.empty() ? "error: nothing could be drawn" : report.Message);
        if (label.Named == nullptr && request.CodedText) {
            std::string hint = RefusalHint(code, request.Symbology.has_value(), *request.CodedText, report.Result);
            if (!hint.empty()) refused.Outcome.Messages.push_back(std::move(hint));
        }
        return refused;
    }
    DrawnLabel drawn{{}, report};
    drawn.Outcome.Messages = ignored;
    if (!report.Message.empty()) drawn.Outcome.Messages.push_back(report.Message);
    if (label.Named == nullptr && request.CodedText) {
        if (std::optional<std::string> mismatch = Latin1Mismatch(symbology, *request.CodedText)) {
            drawn.Outcome.Messages.push_back(std::move(*mismatch));
        }
    }
    for (std::string& warning : size.Warnings) drawn.Outcome.Messages.push_back(std::move(warning));
    // A symbology that takes the empty text draws its start and stop alone,
    // which a reader reads as nothing: an empty column must not pass unseen.
    const bool emptyText = label.Named != nullptr ? label.Text.empty() : !request.CodedText || request.CodedText->empty();
    if (emptyText) drawn.Outcome.Messages.push_back("warning: the text is empty: the symbol carries no data");
    return drawn;
}

const char* LabelBytes(const EncodeReport& report, int format, const Request& request, std::vector<std::uint8_t>& bytes) {
    return PictureBytes(report, format, request.Dpi.value_or(0), bytes);
}

LabelOutcome MakeLabel(const Request& request, LabelState& label, bool printRows) {
    Destination destination;
    if (const std::optional<std::string> refused = ChooseDestination(request, printRows, destination)) {
        return Refused(ExitUsage, "error: " + *refused);
    }

    DrawnLabel drawn = DrawLabel(request, label);
    if (drawn.Report.Picture == nullptr) return std::move(drawn.Outcome);
    // The picture and its shapes are needed until the label is written.
    const std::unique_ptr<RenderSlots, void (*)(RenderSlots*)> release(&label.Render,
                                                                        [](RenderSlots* slots) { ReleaseRender(*slots); });
    LabelOutcome outcome = std::move(drawn.Outcome);
    if (printRows) {
        outcome.Printed = ModuleRows(drawn.Report.View);
        outcome.Printed.push_back("caption: " + Utf8FromUtf16(FromAnsi(label.Workspace.CodedText)));
    }
    const std::string failure = WriteLabel(drawn.Report, destination, request);
    if (!failure.empty()) {
        outcome.Status = ExitNotWritten;
        outcome.Messages.push_back(destination.Standard ? "error: cannot write to standard output: " + failure
                                                        : "error: cannot write '" + destination.File.Path +
                                                              "': " + failure);
        return outcome;
    }
    for (std::string& warning : LabelWarnings(label, *drawn.Report.Shapes)) {
        outcome.Messages.push_back(std::move(warning));
    }
    if (request.Dpi && destination.File.Format == FormatGif) {
        outcome.Messages.push_back("warning: a GIF file states no resolution, so --dpi is not written");
    }
    if (!destination.Standard && destination.File.Path != request.OutputName) {
        outcome.Messages.push_back("wrote '" + destination.File.Path + "'");
    }
    return outcome;
}

bool ElementStringLines(const Request& request, std::string& lines, std::string& error) {
    const std::string text = request.TextBytes ? *request.TextBytes
                             : request.CodedText ? Utf8FromUtf16(*request.CodedText)
                                                 : std::string();
    const gs1::ElementStrings strings =
        text.starts_with('(') ? gs1::ReadElementStrings(text) : gs1::ReadDigitalLink(text).Strings;
    if (!strings.Error.empty()) {
        error = strings.Error;
        return false;
    }
    for (const gs1::Element& element : strings.Elements) lines += "(" + element.AiDigits + ")" + element.Value + "\n";
    return true;
}


}  // namespace kestrova::cli
