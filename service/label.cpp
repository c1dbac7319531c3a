#include "service/label.h"

#include <algorithm>
#include <cstring>

#include "render/svg_writer.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {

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
    const FormatInfo* format = FormatByExtension(std::string_view(name).substr(dot + 1));
    if (format == nullptr || format->Vector) return std::nullopt;
    return OutputFile{std::move(name), format->Id};
}

EncodeReport EncodeLabel(LabelState& label, const std::optional<OutputFile>& output, SaveWhen when, int scale) {
    Workspace& workspace = label.Workspace;
    workspace.CharSet = label.CharSetText;
    workspace.Prefix = label.PrefixText;
    workspace.Surfix = label.SurfixText;

    EncodeReport report;
    // The returned picture, not the slots: a symbology that is never drawn
    // leaves the previous picture in the slots.
    report.Picture = RenderSymbol(workspace, label.Render, &report.Result, scale);
    if (report.Picture != nullptr) report.Shapes = &label.Render.Shapes;
    report.RowsShown = RowsKept(workspace.Notes);
    report.Message.assign(workspace.ErrorText, strnlen(workspace.ErrorText, TextCapacity));
    if (report.Picture != nullptr && output && (when == SaveWhen::Drawn || report.TextEncoded())) {
        report.Save = SaveImage(*report.Picture, output->Path, output->Format);
    }
    return report;
}

const char* PictureBytes(const EncodeReport& report, int format, std::uint32_t dotsPerInch,
                         std::vector<std::uint8_t>& bytes) {
    if (!report.Drawn()) return "no picture was drawn";
    const FormatInfo* info = FormatById(format);
    if (info == nullptr) return "unknown image format";
    if (info->Vector) {
        return EncodeSvg(*report.Shapes, bytes, dotsPerInch) ? nullptr : "empty picture";
    }
    return EncodeImage(*report.Picture, format, bytes,
                       dotsPerInch == 0 ? DefaultPixelsPerMetre : PixelsPerMetreOf(dotsPerInch));
}

const Bitmap* RenderSymbol(Workspace& workspace, RenderSlots& slots, int* encodeResult, int scale) {
    const int result = EncodeSymbol(workspace, workspace.CodedText);
    if (encodeResult != nullptr) *encodeResult = result;
    const SymbolView view = ViewOfRecord(workspace);
    if (!LayOutSymbol(workspace, view, result, slots.Shapes, scale, slots.MaxPixels)) return nullptr;
    return PaintDrawing(slots.Shapes, slots);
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
