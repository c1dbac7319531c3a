// Every symbology reached by name, with every option value and any text of
// any length, through its encoder and the renderer: the grid it leaves, the
// picture and the SVG document of it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_inputs.h"
#include "fuzz/input_reader.h"
#include "render/svg_writer.h"
#include "service/label.h"
#include "symbologies/symbology_table.h"

namespace kestrova::fuzzing {

namespace {

// Levels each symbology reads, and some that none does; sizes likewise.
constexpr const char* EcLevels[] = {"", "L", "M", "Q", "H", "0", "4", "8", "9", "23", "95", "x", "-1"};
constexpr const char* Sizes[] = {"",        "square", "rectangular", "any",   "10x10", "24x24",
                                 "144x144", "16x48",  "8x18",        "23x23", "x",     "1x1"};

// A grid that a renderer can trust: within its bounds, of module characters only.
const char* CheckGrid(const ModuleGrid& grid) {
    if (grid.Columns <= 0 || grid.Rows <= 0 || grid.Columns > MaxGridColumns || grid.Rows > MaxGridRows) {
        return "a grid outside its bounds";
    }
    if (grid.Modules.size() != static_cast<std::size_t>(grid.Columns) * static_cast<std::size_t>(grid.Rows)) {
        return "a grid whose modules do not fill it";
    }
    for (const char module : grid.Modules) {
        if (module != '0' && module != '1') return "a grid that holds a byte that is no module";
    }
    if (grid.RowHeight < 1) return "a grid row without height";
    return nullptr;
}

}  // namespace

const char* MatrixInput(const std::uint8_t* data, std::size_t size) {
    static const auto label = std::make_unique<LabelState>();
    static const auto again = std::make_unique<LabelState>();
    const std::span<const SymbologyEntry> named = NamedSymbologyTable();
    InputReader in{data, size};
    const auto which = in.Next<std::uint8_t>();
    const auto level = in.Next<std::uint8_t>();
    const auto version = in.Next<std::uint8_t>();
    const auto mask = in.Next<std::uint8_t>();
    const auto flags = in.Next<std::uint8_t>();
    const auto quiet = in.Next<std::uint8_t>();
    const auto border = in.Next<std::uint8_t>();
    const auto shape = in.Next<std::uint8_t>();
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);

    InitLabel(*label);
    label->Named = &named[which % named.size()];
    label->Text = text;
    label->Options.EcLevel = EcLevels[level % std::size(EcLevels)];
    label->Options.Version = version % 42;  // 41 is past the last
    label->Options.Mask = mask % 10 - 1;    // 8 is past the last
    label->Options.Eci = (flags & 1) != 0;
    label->Options.QuietZone = quiet % 24 - 1;
    label->Options.Size = Sizes[shape % std::size(Sizes)];
    if (label->Named->Name.starts_with("pdf417")) {
        // PDF417 reads these bytes as its own options, each one past its last too.
        label->Options.Version = 0;
        label->Options.Mask = -1;
        label->Options.Size = "";
        label->Options.Columns = version % 32;
        label->Options.Rows = mask % 93;
        label->Options.RowHeight = shape % 32;
        label->Options.MacroSegment = (border >> 3) % 4;
        label->Options.MacroCount = border >> 5;
        label->Options.MacroFileId = (border & 0x80) != 0 ? "123456" : "";
    }
    if (label->Named->Name.starts_with("databar")) {
        // DataBar takes none of the options above, and Expanded Stacked
        // its segments, odd and past the last too.
        label->Options.EcLevel = "";
        label->Options.Version = 0;
        label->Options.Mask = -1;
        label->Options.Size = "";
        label->Options.Segments = version % 26 - 1;
    }
    label->Workspace.BorderWidth = border % 8;
    label->Workspace.OutputOptions = (flags >> 1) & 6;
    label->Workspace.RotateAngle = (flags & 0x10) != 0 ? 90 * ((flags >> 5) & 3) + ((flags & 0x80) != 0 ? 17 : 0) : 0;
    label->Workspace.CharSize = (flags & 0x08) != 0 ? 12 : 0;
    label->Render.MaxPixels = 4'000'000;

    const EncodeReport report = EncodeLabel(*label, std::nullopt, SaveWhen::Drawn);
    if (std::memchr(label->Workspace.CodedText, 0, TextCapacity) == nullptr) return "CodedText lost its terminator";
    if (std::memchr(label->Workspace.ErrorText, 0, TextCapacity) == nullptr) return "ErrorText lost its terminator";
    if (report.Result != ResultOk && report.Message.empty()) return "a result other than 0 without a message";
    if (!Encoded(report.Result)) {
        if (!label->Grid.Empty()) return "a refused text left a grid";
        return nullptr;
    }
    if (const char* fault = CheckGrid(label->Grid)) return fault;
    if (!report.Drawn() && report.Message.find("too large") == std::string::npos) return "an encoded symbol not drawn";

    // The same label again gives the same modules: nothing read that was never written.
    InitLabel(*again);
    again->Named = label->Named;
    again->Text = label->Text;
    again->Options = label->Options;
    const EncodeReport second = EncodeLabel(*again, std::nullopt, SaveWhen::Drawn);
    if (second.Result != report.Result || again->Grid.Modules != label->Grid.Modules) {
        return "the same label again gives other modules";
    }
    if (report.Shapes != nullptr) {
        std::vector<std::uint8_t> svg;
        if (!EncodeSvg(*report.Shapes, svg)) return "a drawn picture that the vector writer refused";
    }
    return nullptr;
}

}  // namespace kestrova::fuzzing
