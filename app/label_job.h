// One label as the command makes it: the settings it is asked for, how each
// setting takes its value from a text (an option's or a batch column's), and
// the whole job of encoding and writing it on a label of the caller's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "files/save.h"
#include "service/label.h"
#include "service/properties.h"

namespace kestrova::cli {

// OUTPUT_FILE that stands for standard output.
inline constexpr const char* StandardOutputName = "-";

enum ExitStatus : int {
    ExitWritten = 0,
    ExitRefused = 1,  // the label was refused: a refused text, or settings that make no picture
    ExitUsage = 2,
    ExitNotWritten = 3,
};

// What is asked for; a setting not given keeps its reset value. The
// command's own settings besides the properties: Height, the Workspace's
// field that no property sets; Scale, Dpi and Format for the file; Caption,
// a shorthand for property values.
struct Request {
#define KESTROVA_REQUEST_NUMBER(id, Name, snake, Type) std::optional<Type> Name;
#define KESTROVA_REQUEST_TEXT(id, Name, snake, Buffer) std::optional<std::u16string> Name;
    KESTROVA_PROPERTIES(KESTROVA_REQUEST_NUMBER, KESTROVA_REQUEST_TEXT)
#undef KESTROVA_REQUEST_NUMBER
#undef KESTROVA_REQUEST_TEXT
    // A symbology chosen by a name that has no number, and its options.
    const SymbologyEntry* Named = nullptr;
    SymbolOptions Options;
    std::optional<std::int16_t> Height, Scale;
    std::optional<std::uint32_t> Dpi;
    std::optional<int> Format;
    std::optional<bool> Caption;
    // Physical sizes in millimetres, drawn at Dpi; ForceSize draws one
    // outside the standard's range.
    std::optional<double> ModuleWidth, BarHeight;
    std::optional<bool> ForceSize;
    // The text as bytes (from --text-file, or a host's bytes), in place of
    // CodedText; Escape reads the escapes of --escape in the text.
    std::optional<std::string> TextBytes;
    std::optional<bool> Escape;
    // The symbology was given by its name rather than its number: EAN and UPC
    // then take the whole number, its check digit included.
    bool SymbologyByName = false;
    std::string OutputName;
};

// The GS1 element strings that the request's text carries, "(AI)value" a
// line: a URI read as GS1 Digital Link, any other text as element strings.
// False, with the refusal in error, when it carries none or wrong ones.
bool ElementStringLines(const Request& request, std::string& lines, std::string& error);

// A value that a setting refuses, with the reason.
class SettingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One setting: "--name" on the command line, "name" as a batch column.
struct Setting {
    std::string Name;  // with the leading "--"
    std::string TypeName;
    std::string Help;
    // Stores the value that text gives; throws SettingError when it refuses it.
    std::function<void(Request&, const std::string&)> Store;
    // An option without a value; as a batch column it takes yes or no.
    bool Flag = false;
    // The property it sets, as the property list names it; null for the
    // command's own settings.
    const char* Property = nullptr;
    // A whole number's range, as the setting checks it.
    std::optional<std::int64_t> Minimum = std::nullopt;
    std::optional<std::int64_t> Maximum = std::nullopt;
    // The value taken when none is given, where that is a value one could give.
    std::optional<std::string> DefaultValue = std::nullopt;
};

// Every setting of a label but the output file, in the order --help lists them.
const std::vector<Setting>& Settings();

// The option that sets a property of the list ("--text" for "CodedText").
std::string OptionOf(std::string_view property);

// What making one label came to: its exit status, the messages in the
// system's words (without the program name), and with rows asked for, the
// module rows and the caption line for standard output.
struct LabelOutcome {
    int Status = ExitWritten;
    std::vector<std::string> Messages;
    std::vector<std::string> Printed;
};

// A request encoded and drawn on a label, before the picture goes anywhere.
struct DrawnLabel {
    // Refused: its status and message. Otherwise ExitWritten, with the
    // encoding's warning when there is one.
    LabelOutcome Outcome;
    // The encoding and its picture and shapes, which the label's slots own
    // until ReleaseRender; no picture when refused (the slots are released).
    EncodeReport Report;
};

// Resets label, writes the request's settings and encodes and draws it,
// refusing what the command refuses: a text the Workspace cannot hold, a
// refused text, and settings that draw no symbol.
DrawnLabel DrawLabel(const Request& request, LabelState& label);

// Appends a drawn label's bytes in format (an ImageFormat) at
// the request's resolution. Null when done, otherwise why not.
const char* LabelBytes(const EncodeReport& report, int format, const Request& request, std::vector<std::uint8_t>& bytes);

// Checks the output name, encodes the request on label (reset first) and
// writes the file: what the command does for one label.
LabelOutcome MakeLabel(const Request& request, LabelState& label, bool printRows = false);

// The file that the command writes for a name: Encode2File's extension rule,
// applied to the last component of the path only, so that a '.' in a folder
// name neither chooses the format nor refuses the name.
std::optional<OutputFile> CommandOutputFile(const std::string& name);

// Empty when every byte reached standard output, else the system's reason.
std::string WriteStandardOutput(const std::vector<std::uint8_t>& bytes);

}  // namespace kestrova::cli
