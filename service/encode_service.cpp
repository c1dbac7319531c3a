#include "service/encode_service.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "render/renderer.h"
#include "service/module_state.h"
#include "symbologies/encode_symbol.h"

namespace kestrova {

namespace {

using Lock = std::lock_guard<std::mutex>;

// The 16-bit properties are stored sign-extended and read as their low 16 bits.
std::int16_t Low16(std::int32_t value) { return static_cast<std::int16_t>(value); }

// The property accessors, each under the module lock.
template <class T>
T Get(T Workspace::*field) {
    Lock lock(ModuleLock);
    return Module.Workspace.*field;
}

// A 16-bit value is stored sign-extended.
template <class T>
void Put(T Workspace::*field, std::type_identity_t<T> value) {
    Lock lock(ModuleLock);
    Module.Workspace.*field = value;
}

template <std::size_t N>
std::u16string ReadText(const char (&buffer)[N]) {
    Lock lock(ModuleLock);
    return FromAnsi(std::string_view(buffer, strnlen(buffer, N)));
}

template <std::size_t N>
void WriteText(char (&buffer)[N], std::u16string_view text) {
    Lock lock(ModuleLock);
    StoreAnsi(HostText(text), buffer, N);
}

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

// Encode2File's work after the file name is known; the caller holds the lock.
EncodeReport EncodeLocked(const std::optional<OutputFile>& output, SaveWhen when) {
    Workspace& workspace = Module.Workspace;
    workspace.CharSet = Module.CharSetText;
    workspace.Prefix = Module.PrefixText;
    workspace.Surfix = Module.SurfixText;

    const auto before = std::make_unique<Workspace>(workspace);
    EncodeReport report;
    // The returned picture, not the slots: symbology 57 draws none and leaves
    // the previous picture in the slots.
    const Bitmap* picture = RenderSymbol(workspace, Module.Render, &report.Result);
    report.Drawn = picture != nullptr;
    report.RowsShown = RowsShown(*before, workspace);
    report.Message.assign(workspace.ErrorText, strnlen(workspace.ErrorText, TextCapacity));
    if (picture != nullptr && output && (when == SaveWhen::Drawn || report.TextEncoded())) {
        report.Save = SaveImage(*picture, output->Path, output->Format);
    }
    return report;
}

}  // namespace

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

std::int32_t EncodeService::InitWorkspace() {
    Lock lock(ModuleLock);
    std::memset(Module.CharSetText, 0, sizeof Module.CharSetText);
    std::memset(Module.PrefixText, 0, sizeof Module.PrefixText);
    std::memset(Module.SurfixText, 0, sizeof Module.SurfixText);
    ResetWorkspace(Module.Workspace);
    return 1;
}

std::int32_t EncodeService::FreeWorkspace() {
    Lock lock(ModuleLock);
    ReleaseRender(Module.Render);
    return 1;
}

std::int32_t EncodeService::Encode2File(std::u16string_view strImageFile) {
    Lock lock(ModuleLock);
    try {
        const EncodeReport report =
            EncodeLocked(ChooseOutputFile(FileNameFromHost(HostText(strImageFile))), SaveWhen::Drawn);
        return report.TextEncoded() && report.Save.Saved ? 1 : 0;
    } catch (...) {
        // Only memory can run out here; for the host that is a file not written.
        return 0;
    }
}

EncodeReport EncodeService::EncodeToFile(const std::optional<OutputFile>& output, SaveWhen when) {
    Lock lock(ModuleLock);
    return EncodeLocked(output, when);
}

std::vector<std::string> EncodeService::ModuleRows() const {
    Lock lock(ModuleLock);
    const Workspace& workspace = Module.Workspace;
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

Workspace EncodeService::WorkspaceCopy() const {
    Lock lock(ModuleLock);
    return Module.Workspace;
}

std::int16_t EncodeService::get_Symbology() const { return Low16(Get(&Workspace::Symbology)); }
void EncodeService::put_Symbology(std::int16_t newVal) { Put(&Workspace::Symbology, newVal); }
std::int16_t EncodeService::get_WhiteSpaceWidth() const { return Low16(Get(&Workspace::WhiteSpaceWidth)); }
void EncodeService::put_WhiteSpaceWidth(std::int16_t newVal) { Put(&Workspace::WhiteSpaceWidth, newVal); }
std::int16_t EncodeService::get_BorderWidth() const { return Low16(Get(&Workspace::BorderWidth)); }
void EncodeService::put_BorderWidth(std::int16_t newVal) { Put(&Workspace::BorderWidth, newVal); }
std::int16_t EncodeService::get_OutputOptions() const { return Low16(Get(&Workspace::OutputOptions)); }
void EncodeService::put_OutputOptions(std::int16_t newVal) { Put(&Workspace::OutputOptions, newVal); }
std::int16_t EncodeService::get_RotateAngle() const { return Low16(Get(&Workspace::RotateAngle)); }
void EncodeService::put_RotateAngle(std::int16_t newVal) { Put(&Workspace::RotateAngle, newVal); }
std::int32_t EncodeService::get_TextAlign() const { return Get(&Workspace::TextAlign); }
void EncodeService::put_TextAlign(std::int32_t newVal) { Put(&Workspace::TextAlign, newVal); }
std::int16_t EncodeService::get_CharSize() const { return Low16(Get(&Workspace::CharSize)); }
void EncodeService::put_CharSize(std::int16_t newVal) { Put(&Workspace::CharSize, newVal); }
Colour EncodeService::get_ForeColor() const { return Get(&Workspace::ForeColor); }
void EncodeService::put_ForeColor(Colour newVal) { Put(&Workspace::ForeColor, newVal); }
Colour EncodeService::get_BackColor() const { return Get(&Workspace::BackColor); }
void EncodeService::put_BackColor(Colour newVal) { Put(&Workspace::BackColor, newVal); }

std::u16string EncodeService::get_CharSet() const { return ReadText(Module.CharSetText); }
void EncodeService::put_CharSet(std::u16string_view newVal) { WriteText(Module.CharSetText, newVal); }
std::u16string EncodeService::get_CodedText() const { return ReadText(Module.Workspace.CodedText); }
void EncodeService::put_CodedText(std::u16string_view newVal) { WriteText(Module.Workspace.CodedText, newVal); }
std::u16string EncodeService::get_Prefix() const { return ReadText(Module.PrefixText); }
void EncodeService::put_Prefix(std::u16string_view newVal) { WriteText(Module.PrefixText, newVal); }
std::u16string EncodeService::get_Surfix() const { return ReadText(Module.SurfixText); }
void EncodeService::put_Surfix(std::u16string_view newVal) { WriteText(Module.SurfixText, newVal); }

}  // namespace kestrova
