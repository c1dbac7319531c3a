#include "service/label.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "symbologies/encode_symbol.h"

namespace kestrova {

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the encoding that turned before into after left all of its rows in
// the record. Encoding a copy on an empty record gives those rows; they must
// be the last rows of after, either below the rows before (an encoder that
// adds its rows) or from row 0 (one that writes its rows directly). A row
// that did not fit the record, or a code that reaches no encoder, fails.
bool RowsShown(const Workspace& before, const Workspace& after) {
    auto own = std::make_unique<Workspace>(before);
    own->Rows = 0;
    own->Width = 0;
    std::memset(own->EncodedData, 0, sizeof own->EncodedData);
    EncodeSymbol(*own, own->CodedText);

    const int count = own->Rows;
    if (count <= 0 || count > MaxRows || (after.Rows != before.Rows + count && after.Rows != count)) return false;
    const auto columns = static_cast<std::size_t>(std::clamp(own->Width, 0, MaxRowModules));
    for (int r = 0; r < count; ++r) {
        if (std::memcmp(after.EncodedData[after.Rows - count + r], own->EncodedData[r], columns) != 0) return false;
    }
    return true;
}

}  // namespace

void InitLabel(LabelState& label) {
    std::memset(label.CharSetText, 0, sizeof label.CharSetText);
    std::memset(label.PrefixText, 0, sizeof label.PrefixText);
    std::memset(label.SurfixText, 0, sizeof label.SurfixText);
    ResetWorkspace(label.Workspace);
}

std::optional<OutputFile> ChooseOutputFile(std::string name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        name += ".PNG";
        return OutputFile{std::move(name), FormatPng};
    }
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), AsciiUpper);
    if (extension == "BMP") return OutputFile{std::move(name), FormatBmp};
    if (extension == "PNG") return OutputFile{std::move(name), FormatPng};
    if (extension == "GIF") return OutputFile{std::move(name), FormatGif};
    return std::nullopt;
}

EncodeReport EncodeLabel(LabelState& label, const std::optional<OutputFile>& output, SaveWhen when, int scale) {
    Workspace& workspace = label.Workspace;
    workspace.CharSet = label.CharSetText;
    workspace.Prefix = label.PrefixText;
    workspace.Surfix = label.SurfixText;

    const auto before = std::make_unique<Workspace>(workspace);
    EncodeReport report;
    // The returned picture, not the slots: symbology 57 draws none and leaves
    // the previous picture in the slots.
    report.Picture = RenderSymbol(workspace, label.Render, &report.Result, scale);
    if (report.Picture != nullptr) report.Shapes = &label.Render.Shapes;
    report.RowsShown = RowsShown(*before, workspace);
    report.Message.assign(workspace.ErrorText, strnlen(workspace.ErrorText, TextCapacity));
    if (report.Picture != nullptr && output && (when == SaveWhen::Drawn || report.TextEncoded())) {
        report.Save = SaveImage(*report.Picture, output->Path, output->Format);
    }
    return report;
}

std::vector<std::string> ModuleRows(const Workspace& workspace) {
    const int rows = std::clamp(workspace.Rows, 0, MaxRows);
    const int width = std::clamp(workspace.Width, 0, MaxRowModules);
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        std::string row(workspace.EncodedData[r], static_cast<std::size_t>(width));
        std::replace(row.begin(), row.end(), '\0', '0');
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace kestrova
