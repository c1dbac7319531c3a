/*
 * Turns one label's settings and text into modules, a laid-out drawing, a painted picture and, on
 * request, a saved file or bytes in memory. EncodeLabel runs that chain on a LabelState, where a
 * symbology chosen by name goes before the Workspace's number. PictureBytes then writes out the
 * picture that the report points at, so it must run before that label's next rendering.
 * RenderSymbol is the shorter chain for a bare Workspace and its slots.
 */
#include "service/label.h"

#include <algorithm>
#include <cstring>

#include "core/text_conversion.h"
#include "render/eps_writer.h"
#include "render/pdf_writer.h"
#include "render/svg_writer.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {

void InitLabel(LabelState& label) {
    std::memset(label.CharSetText, 0, sizeof label.CharSetText);
    std::memset(label.PrefixText, 0, sizeof label.PrefixText);
    std::memset(label.SurfixText, 0, sizeof label.SurfixText);
    ResetWorkspace(label.Workspace);
    label.Named = nullptr;
    label.Options = {};
    label.Text.clear();
    label.Grid.Clear();
}

bool ChooseSymbology(LabelState& label, std::string_view name) {
    const SymbologyEntry* entry = FindSymbologyByName(name);
    if (entry == nullptr) return false;
    if (entry->Code != 0) {
        label.Workspace.Symbology = entry->Code;
        // EncodeLabel looks at Named first, so a name left from an earlier choice would override
        // the number just set.
        label.Named = nullptr;
    } else {
        label.Named = entry;
    }
    return true;
}

// For example, "label" becomes "label.PNG" and ".png" becomes ".png.PNG", while "a.bmp" keeps its
// name and is looked up as "bmp".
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
    // Linked again on each call, because a copied label would otherwise still point at the buffers
    // of its source.
    workspace.CharSet = label.CharSetText;
    workspace.Prefix = label.PrefixText;
    workspace.Surfix = label.SurfixText;

    EncodeReport report;
    if (label.Named != nullptr) {
        const SymbologyEntry& entry = *label.Named;
        // Bytes that are no UTF-8 go as they are, without the UTF-8 ECI.
        if (label.Options.Eci && !IsUtf8(label.Text)) {
            // Changed in a copy, so that the label's own Eci setting still holds for its next
            // text.
            SymbolOptions asBytes = label.Options;
            asBytes.Eci = false;
            report.Result = entry.EncodeMatrix(workspace, {label.Text, asBytes}, label.Grid);
        } else {
            report.Result = entry.EncodeMatrix(workspace, {label.Text, label.Options}, label.Grid);
        }
        // A negative QuietZone means the symbology's own; 0 is a real choice and is passed on as
        // it is.
        const int quiet = label.Options.QuietZone >= 0 ? label.Options.QuietZone : entry.QuietZone;
        report.View = ViewOfGrid(label.Grid, quiet);
        report.RowsShown = Encoded(report.Result) && !label.Grid.Empty();
    } else {
        report.Result = EncodeSymbol(workspace, workspace.CodedText);
        report.View = ViewOfRecord(workspace);
        report.RowsShown = RowsKept(workspace.Notes);
    }
    // The returned picture, not the slots: a symbology that is never drawn
    // leaves the previous picture in the slots.
    if (LayOutSymbol(workspace, report.View, report.Result, label.Render.Shapes, scale, label.Render.MaxPixels,
                     label.Render.CaptionBand, label.Render.ModulePixels, label.Render.RetailCaption)) {
        report.Picture = PaintDrawing(label.Render.Shapes, label.Render);
        report.Shapes = &label.Render.Shapes;
    }
    report.Message.assign(workspace.ErrorText, strnlen(workspace.ErrorText, TextCapacity));
    // With Drawn, a picture is saved even if its text was not encoded. With Encoded, TextEncoded
    // must hold too; it reads Picture, RowsShown and Result, so all three are set before this.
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
        // EncodeLabel sets Shapes whenever it sets Picture, so a drawn report has both. The last
        // arm takes every remaining vector format as SVG, so a new one needs an arm of its own.
        const bool encoded = format == FormatPdf   ? EncodePdf(*report.Shapes, bytes, dotsPerInch)
                             : format == FormatEps ? EncodeEps(*report.Shapes, bytes, dotsPerInch)
                                                   : EncodeSvg(*report.Shapes, bytes, dotsPerInch);
        return encoded ? nullptr : "empty picture";
    }
    const std::uint32_t pixelsPerMetre = dotsPerInch == 0 ? DefaultPixelsPerMetre : PixelsPerMetreOf(dotsPerInch);
    // A picture of few colours is one image on one table, which every reader
    // reads; only Encode2File keeps the mosaic of tiles.
    if (format == FormatGif && EncodeGifPalette(*report.Picture, bytes)) return nullptr;
    // A matrix symbol's PNG is a palette image too: a fraction of the bytes
    // to filter and compress. The linear symbols keep their 8-bit RGB.
    if (format == FormatPng && report.View.FromGrid && EncodePngPalette(*report.Picture, bytes, pixelsPerMetre)) {
        return nullptr;
    }
    // Also reached by a GIF or a matrix PNG whose palette encoder returned false.
    return EncodeImage(*report.Picture, format, bytes, pixelsPerMetre);
}

const Bitmap* RenderSymbol(Workspace& workspace, RenderSlots& slots, int* encodeResult, int scale) {
    const int result = EncodeSymbol(workspace, workspace.CodedText);
    // Stored before the layout, so the caller learns the result even when no picture comes back.
    if (encodeResult != nullptr) *encodeResult = result;
    const SymbolView view = ViewOfRecord(workspace);
    if (!LayOutSymbol(workspace, view, result, slots.Shapes, scale, slots.MaxPixels, slots.CaptionBand,
                      slots.ModulePixels, slots.RetailCaption)) {
        return nullptr;
    }
    return PaintDrawing(slots.Shapes, slots);
}

std::vector<std::string> ModuleRows(const SymbolView& view) {
    // The counts are held to what the view stores: 12 Rows with 10 StoredRows give 10, and a
    // negative count gives 0.
    const int rows = std::clamp(view.Rows, 0, view.StoredRows);
    const int width = std::clamp(view.Columns, 0, view.StoredColumns);
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        // Built with an explicit length, so zero bytes stay in the row until they are replaced:
        // '1', zero, '1' comes out as "101".
        std::string row(view.Row(r), static_cast<std::size_t>(width));
        std::replace(row.begin(), row.end(), '\0', '0');
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<std::string> ModuleRows(const Workspace& workspace) { return ModuleRows(ViewOfRecord(workspace)); }

}  // namespace kestrova
