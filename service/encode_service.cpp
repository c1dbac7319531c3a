#include "service/encode_service.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "render/renderer.h"
#include "service/module_state.h"

namespace kestrova {

namespace {

using Lock = std::lock_guard<std::mutex>;

// The 16-bit properties are stored sign-extended and read as their low 16 bits.
std::int16_t Low16(std::int32_t value) { return static_cast<std::int16_t>(value); }

template <std::size_t N>
std::u16string ReadText(const char (&buffer)[N]) {
    return FromAnsi(std::string_view(buffer, strnlen(buffer, N)));
}

template <std::size_t N>
void WriteText(char (&buffer)[N], std::u16string_view text) {
    StoreAnsi(HostText(text), buffer, N);
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Encode2File's work after the file name is known; the caller holds the lock.
EncodeReport EncodeLocked(const std::optional<OutputFile>& output, SaveWhen when) {
    Workspace& workspace = Module.Workspace;
    workspace.CharSet = Module.CharSetText;
    workspace.Prefix = Module.PrefixText;
    workspace.Surfix = Module.SurfixText;

    EncodeReport report;
    // The returned picture, not the slots: symbology 57 draws none and leaves
    // the previous picture in the slots.
    const Bitmap* picture = RenderSymbol(workspace, Module.Render, &report.Result);
    report.Drawn = picture != nullptr;
    report.Message.assign(workspace.ErrorText, strnlen(workspace.ErrorText, TextCapacity));
    if (picture != nullptr && output && (when == SaveWhen::Drawn || report.TextEncoded())) {
        report.Saved = SaveImage(*picture, output->Path, output->Format);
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
        return report.TextEncoded() && report.Saved ? 1 : 0;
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

std::int16_t EncodeService::get_Symbology() const {
    Lock lock(ModuleLock);
    return Low16(Module.Workspace.Symbology);
}

void EncodeService::put_Symbology(std::int16_t newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.Symbology = newVal;
}

std::int16_t EncodeService::get_WhiteSpaceWidth() const {
    Lock lock(ModuleLock);
    return Low16(Module.Workspace.WhiteSpaceWidth);
}

void EncodeService::put_WhiteSpaceWidth(std::int16_t newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.WhiteSpaceWidth = newVal;
}

std::int16_t EncodeService::get_BorderWidth() const {
    Lock lock(ModuleLock);
    return Low16(Module.Workspace.BorderWidth);
}

void EncodeService::put_BorderWidth(std::int16_t newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.BorderWidth = newVal;
}

std::int16_t EncodeService::get_OutputOptions() const {
    Lock lock(ModuleLock);
    return Low16(Module.Workspace.OutputOptions);
}

void EncodeService::put_OutputOptions(std::int16_t newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.OutputOptions = newVal;
}

std::int16_t EncodeService::get_RotateAngle() const {
    Lock lock(ModuleLock);
    return Low16(Module.Workspace.RotateAngle);
}

void EncodeService::put_RotateAngle(std::int16_t newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.RotateAngle = newVal;
}

std::int32_t EncodeService::get_TextAlign() const {
    Lock lock(ModuleLock);
    return Module.Workspace.TextAlign;
}

void EncodeService::put_TextAlign(std::int32_t newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.TextAlign = newVal;
}

std::int16_t EncodeService::get_CharSize() const {
    Lock lock(ModuleLock);
    return Low16(Module.Workspace.CharSize);
}

void EncodeService::put_CharSize(std::int16_t newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.CharSize = newVal;
}

std::u16string EncodeService::get_CharSet() const {
    Lock lock(ModuleLock);
    return ReadText(Module.CharSetText);
}

void EncodeService::put_CharSet(std::u16string_view newVal) {
    Lock lock(ModuleLock);
    WriteText(Module.CharSetText, newVal);
}

std::u16string EncodeService::get_CodedText() const {
    Lock lock(ModuleLock);
    return ReadText(Module.Workspace.CodedText);
}

void EncodeService::put_CodedText(std::u16string_view newVal) {
    Lock lock(ModuleLock);
    WriteText(Module.Workspace.CodedText, newVal);
}

std::u16string EncodeService::get_Prefix() const {
    Lock lock(ModuleLock);
    return ReadText(Module.PrefixText);
}

void EncodeService::put_Prefix(std::u16string_view newVal) {
    Lock lock(ModuleLock);
    WriteText(Module.PrefixText, newVal);
}

std::u16string EncodeService::get_Surfix() const {
    Lock lock(ModuleLock);
    return ReadText(Module.SurfixText);
}

void EncodeService::put_Surfix(std::u16string_view newVal) {
    Lock lock(ModuleLock);
    WriteText(Module.SurfixText, newVal);
}

Colour EncodeService::get_ForeColor() const {
    Lock lock(ModuleLock);
    return Module.Workspace.ForeColor;
}

void EncodeService::put_ForeColor(Colour newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.ForeColor = newVal;
}

Colour EncodeService::get_BackColor() const {
    Lock lock(ModuleLock);
    return Module.Workspace.BackColor;
}

void EncodeService::put_BackColor(Colour newVal) {
    Lock lock(ModuleLock);
    Module.Workspace.BackColor = newVal;
}

}  // namespace kestrova
